// The two 8259A interrupt controllers of a PC/AT: the master at 20h/21h with vectors 08h-0Fh,
// the slave at A0h/A1h with vectors 70h-77h, cascaded on the master's IRQ 2.
#pragma once

#include <cstdint>

#include "platform/machine/interrupts.h"
#include "platform/machine/io_ports.h"

// Port offsets within one controller.
constexpr uint16_t PicCommand = 0;  // ICW1, OCW2, OCW3; reads IRR or ISR
constexpr uint16_t PicData = 1;     // ICW2-4, OCW1 (the mask); reads the mask

constexpr uint8_t Icw1Init = 0x10;
constexpr uint8_t Icw1NeedsIcw4 = 0x01;
constexpr uint8_t Icw1Single = 0x02;
constexpr uint8_t Ocw3Select = 0x08;  // with bit 4 clear: OCW3, else OCW2
constexpr uint8_t Ocw3ReadRegister = 0x02;
constexpr uint8_t Ocw3ReadIsr = 0x01;
constexpr uint8_t Ocw2Eoi = 0x20;
constexpr uint8_t Ocw2Specific = 0x40;
constexpr uint8_t Ocw2LevelMask = 0x07;

constexpr uint16_t MasterPicBase = 0x20;
constexpr uint16_t SlavePicBase = 0xA0;
constexpr int CascadeIrq = 2;

// One controller, edge triggered as on the ISA bus.
class Pic8259 final : public IoPortDevice {
 public:
  explicit Pic8259(uint8_t vectorBase, uint8_t mask);
  // Power-on state as the BIOS leaves it: initialised, vectors from vectorBase, the given mask.
  void Reset(uint8_t vectorBase, uint8_t mask);

  uint8_t ReadPort(uint16_t offset) override;
  void WritePort(uint16_t offset, uint8_t value) override;

  // An input line's level; a rising edge latches a request.
  void SetLine(int line, bool level) {
    uint8_t bit = uint8_t(1 << line);
    if (level && !(lineLevels_ & bit)) {
      irr_ |= bit;
      NoteInterruptRequest();
    }
    lineLevels_ = level ? (lineLevels_ | bit) : (lineLevels_ & ~bit);
  }
  // The highest-priority unmasked request above everything in service, or -1.
  int PendingLine() const;
  // INTA: moves line from request to in service; returns its vector.
  uint8_t Acknowledge(int line);

  uint8_t irr() const { return irr_; }
  uint8_t isr() const { return isr_; }
  uint8_t imr() const { return imr_; }

 private:
  void EndOfInterrupt(uint8_t ocw2);

  uint8_t irr_ = 0;
  uint8_t isr_ = 0;
  uint8_t imr_ = 0xFF;
  uint8_t lineLevels_ = 0;
  uint8_t vectorBase_ = 0;
  bool readIsr_ = false;
  int initStep_ = 0;  // 0 = ready; 2, 3, 4 = the ICW expected next
  bool needsIcw4_ = false;
  bool single_ = false;
};

// Both controllers; the source the machine asks for interrupts.
class PicPair final : public InterruptSource {
 public:
  PicPair();
  // Maps both controllers on the bus and becomes the machine's interrupt source.
  void Attach();
  void Detach();

  // IRQ 0-15.
  void SetIrq(int irq, bool level) {
    if (irq < 8) {
      master_.SetLine(irq, level);
    } else {
      slave_.SetLine(irq - 8, level);
      UpdateCascade();
    }
  }
  int AcknowledgePending() override;

  Pic8259& master() { return master_; }
  Pic8259& slave() { return slave_; }

 private:
  void UpdateCascade();

  Pic8259 master_;
  Pic8259 slave_;
};
