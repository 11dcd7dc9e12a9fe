// The 8250 family of UARTs: 8250B, 8250A/16450, 16550 and 16550A, as their datasheets describe
// the registers. One Read and one Write switch on the register offset and show every side
// effect; UpdateIrq computes the interrupt output after every change that can alter it.
#pragma once

#include <cstdint>

#include "platform/host/serial_line.h"
#include "platform/machine/io_ports.h"

enum class UartVariant : uint8_t {
  Uart8250B,   // no scratch register
  Uart16450,   // the 8250A is the same to software
  Uart16550,   // FIFO bits answer, but the FIFO is not usable
  Uart16550A,  // 16-byte FIFOs with trigger levels 1, 4, 8, 14
};

// How far a paced line's time may run behind the host's: what a late service point (a loaded
// host, a wake-up that came late) may still make up without the line losing time.
constexpr int64_t PacedLagUs = 40000;
// How long after the transmitter empties (or the FOSSIL driver has characters to send) a paced
// line next needs the machine: it then carries this much line time in one go, a few
// milliseconds' worth of characters for each write to the host. A wake-up costs the host far
// more than a character: a hundred a second is a sliver.
constexpr int64_t PacedBatchUs = 15000;

// Register offsets from the base address.
constexpr uint16_t UartRbr = 0;  // read; THR on write; DLL with LCR bit 7
constexpr uint16_t UartThr = 0;
constexpr uint16_t UartDll = 0;
constexpr uint16_t UartIer = 1;  // DLM with LCR bit 7
constexpr uint16_t UartDlm = 1;
constexpr uint16_t UartIir = 2;  // read
constexpr uint16_t UartFcr = 2;  // write
constexpr uint16_t UartLcr = 3;
constexpr uint16_t UartMcr = 4;
constexpr uint16_t UartLsr = 5;
constexpr uint16_t UartMsr = 6;
constexpr uint16_t UartScr = 7;
constexpr uint16_t UartPortCount = 8;

constexpr uint8_t IerReceivedData = 0x01;
constexpr uint8_t IerTxEmpty = 0x02;
constexpr uint8_t IerLineStatus = 0x04;
constexpr uint8_t IerModemStatus = 0x08;
constexpr uint8_t IerWritable = 0x0F;

constexpr uint8_t IirNoInterrupt = 0x01;
constexpr uint8_t IirModemStatus = 0x00;
constexpr uint8_t IirTxEmpty = 0x02;
constexpr uint8_t IirReceivedData = 0x04;
constexpr uint8_t IirLineStatus = 0x06;
constexpr uint8_t IirCharTimeout = 0x0C;
constexpr uint8_t IirSourceMask = 0x0F;
constexpr uint8_t IirFifoPresent = 0x80;
constexpr uint8_t IirFifoUsable = 0x40;

constexpr uint8_t FcrEnable = 0x01;
constexpr uint8_t FcrClearRx = 0x02;
constexpr uint8_t FcrClearTx = 0x04;
constexpr uint8_t FcrTriggerMask = 0xC0;

constexpr uint8_t LcrWordLength = 0x03;
constexpr uint8_t LcrTwoStop = 0x04;
constexpr uint8_t LcrParityEnable = 0x08;
constexpr uint8_t LcrEvenParity = 0x10;
constexpr uint8_t LcrStickParity = 0x20;
constexpr uint8_t LcrBreak = 0x40;
constexpr uint8_t LcrDlab = 0x80;

constexpr uint8_t McrDtr = 0x01;
constexpr uint8_t McrRts = 0x02;
constexpr uint8_t McrOut1 = 0x04;
constexpr uint8_t McrOut2 = 0x08;
constexpr uint8_t McrLoop = 0x10;
constexpr uint8_t McrWritable = 0x1F;

constexpr uint8_t LsrDataReady = 0x01;
constexpr uint8_t LsrOverrun = 0x02;
constexpr uint8_t LsrParity = 0x04;
constexpr uint8_t LsrFraming = 0x08;
constexpr uint8_t LsrBreak = 0x10;
constexpr uint8_t LsrThrEmpty = 0x20;
constexpr uint8_t LsrTxEmpty = 0x40;
constexpr uint8_t LsrFifoError = 0x80;
constexpr uint8_t LsrErrors = LsrOverrun | LsrParity | LsrFraming | LsrBreak;

constexpr uint8_t MsrDeltaCts = 0x01;
constexpr uint8_t MsrDeltaDsr = 0x02;
constexpr uint8_t MsrTrailingRi = 0x04;
constexpr uint8_t MsrDeltaDcd = 0x08;
constexpr uint8_t MsrDeltas = 0x0F;
constexpr uint8_t MsrCts = 0x10;
constexpr uint8_t MsrDsr = 0x20;
constexpr uint8_t MsrRi = 0x40;
constexpr uint8_t MsrDcd = 0x80;

constexpr int UartFifoDepth = 16;  // a power of two: positions wrap with a mask
constexpr int UartFifoMask = UartFifoDepth - 1;
constexpr int32_t UartClockRate = 115200;  // 1.8432 MHz / 16
// The chip's own clock: a bit lasts 16 x divisor of its cycles, so a character's time is a
// whole number of them at every rate and framing.
constexpr int64_t UartCyclesPerSecond = 1843200;

// The interrupt output's wire to the board: called with the wire's mask when the level changes.
using UartIrqWire = void (*)(uint32_t mask, bool level);

class Uart8250 final : public IoPortDevice {
 public:
  explicit Uart8250(UartVariant variant);
  ~Uart8250() override;
  // Power-on values (the divisor and the scratch register keep theirs, as on the chip).
  void Reset();

  uint8_t ReadPort(uint16_t offset) override;
  void WritePort(uint16_t offset, uint8_t value) override;

  // The far end; nullptr leaves the wires open (no carrier, sent bytes go nowhere).
  void SetLine(SerialLine* line);
  // Characters take their time on the wire (start, data, parity and stop bits at the divisor's
  // rate); otherwise they move as fast as the line takes them.
  //
  // A paced line's time runs behind the host's by up to 40 ms between service points:
  // what the wire would have carried meanwhile is carried when the machine is next served, each
  // character where the one before it ended, and the transmitter asks for its next character at
  // the moment it emptied, so a refill at the next service point leaves no gap on the wire. The
  // machine need not wake for every character: it wakes a batch (15 ms) later and the line stays
  // full.
  void SetPaced(bool paced);
  bool paced() const { return paced_; }
  // Moves characters between the FIFOs and the line and reads the modem inputs, at nowUs.
  void CatchUp(int64_t nowUs);
  // Hands the characters that have left the shift register to the line (CatchUp does too).
  void DeliverToLine();
  // The program is gone: what the FIFO and the shift register hold goes to the line now, as the
  // chip would go on sending it after the program ends.
  void FinishSending();
  // Microsecond at which CatchUp has something to do without outside help, or INT64_MAX. On a
  // paced line that is a batch of characters after the transmitter empties, not each character.
  int64_t NextDeadlineUs() const;

  // wire(mask, level) is called with the interrupt output (INTRPT gated by OUT2) when it changes.
  void SetIrqOutput(UartIrqWire wire, uint32_t mask) {
    irqWire_ = wire;
    irqMask_ = mask;
  }
  bool IrqLevel() const { return irqLevel_; }

  // A character arrives from the wire now, with framing, parity or break bits of LSR; the
  // overrun bit says that one before it was lost.
  void ReceiveCharacter(uint8_t byte, uint8_t errors = 0);
  // The receiver can take a character without an overrun.
  bool CanReceive() const;
  // CTS, DSR, RI and DCD (MSR bits 4-7) as the wires carry them; changes set the delta bits.
  void SetModemInputs(uint8_t lines);

  uint16_t Divisor() const { return uint16_t(dlm_ << 8 | dll_); }
  uint8_t Mcr() const { return mcr_; }
  // FCR as the FIFO took it: the enable bit and the trigger level (0 without a usable FIFO).
  uint8_t Fcr() const { return fcr_; }
  uint8_t Lcr() const { return lcr_; }
  // One character's time on the wire at the present divisor and framing, in the chip's cycles
  // (exact) and in whole microseconds.
  int64_t CharCycles() const;
  int64_t CharTimeUs() const;
  UartVariant variant() const { return variant_; }

 private:
  struct Fifo {
    uint8_t bytes[UartFifoDepth] = {};
    uint8_t errors[UartFifoDepth] = {};
    int head = 0;
    int count = 0;
    void Clear() { head = count = 0; }
    void Push(uint8_t byte, uint8_t error) {
      int at = (head + count) & UartFifoMask;
      bytes[at] = byte;
      errors[at] = error;
      ++count;
    }
    uint8_t Pop() {
      uint8_t b = bytes[head];
      head = (head + 1) & UartFifoMask;
      --count;
      return b;
    }
    uint8_t TopError() const { return count ? errors[head] : 0; }
    bool AnyError() const;
  };

  bool FifoMode() const { return fifoMode_; }
  int Capacity() const { return fifoMode_ ? UartFifoDepth : 1; }
  int TriggerLevel() const;
  // FCR's consequences, kept with it: the FIFO mode, the received-data threshold, IIR's bits.
  void FifoChanged();
  bool Loopback() const { return mcr_ & McrLoop; }
  uint8_t ReadRbr();
  uint8_t ReadIir();
  uint8_t ReadLsr();
  uint8_t ReadMsr();
  void WriteThr(uint8_t value);
  void WriteIer(uint8_t value);
  void WriteFcr(uint8_t value);
  void WriteLcr(uint8_t value);
  void WriteMcr(uint8_t value);
  // The divisor or LCR changed: the character's time follows.
  void FramingChanged();
  void Transmit();
  // A character leaves the shift register; false when the line takes no more.
  bool PutOnWire(uint8_t byte) {
    if (gathering_ && wireCount_ < wireRoom_) {
      wire_[wireCount_++] = byte;
      return true;
    }
    return PutOnWireSlowly(byte);
  }
  bool PutOnWireSlowly(uint8_t byte);
  void ReceiveFromLine();
  void ReceiveAt(uint8_t byte, uint8_t errors, int64_t atCycles);
  void UpdateModemInputs();
  void TellLineSettings();
  void UpdateIrq();
  // The earliest cycle a paced character may start or arrive at: the line runs behind the host
  // by at most the lag.
  int64_t Earliest() const;

  const UartVariant variant_;
  SerialLine* line_ = nullptr;
  bool paced_ = false;
  UartIrqWire irqWire_ = nullptr;
  uint32_t irqMask_ = 0;
  bool irqLevel_ = false;

  // Registers.
  uint8_t ier_ = 0;
  uint8_t iir_ = IirNoInterrupt;
  uint8_t fcr_ = 0;
  uint8_t lcr_ = 0;
  uint8_t mcr_ = 0;
  uint8_t lsr_ = LsrThrEmpty | LsrTxEmpty;
  uint8_t msr_ = 0;
  uint8_t scr_ = 0;
  uint8_t dll_ = 0;
  uint8_t dlm_ = 0;
  bool fifoEnabledBit_ = false;  // FCR bit 0 as the 16550 answers it in IIR
  bool fifoMode_ = false;
  int rxThreshold_ = 1;  // received characters that raise the received-data interrupt
  uint8_t iirFifoBits_ = 0;

  // Characters that have left the shift register, on their way to the line: handed over a
  // block at a time, not one call a character.
  static constexpr int WireBytes = 256;
  uint8_t wire_[WireBytes] = {};
  int wireCount_ = 0;
  int wireRoom_ = 0;  // what the line said it would take at the last delivery, at most WireBytes
  // The first character after a delivery went straight to the line; those after it gather.
  bool gathering_ = false;

  // Receiver and transmitter; times in the chip's cycles.
  Fifo rx_;
  Fifo tx_;
  int64_t txWrittenAt_[UartFifoDepth] = {};  // when each byte in the transmit FIFO came
  bool tsrBusy_ = false;
  uint8_t tsr_ = 0;
  uint8_t lastRbr_ = 0;
  bool thrInterrupt_ = false;
  bool timeoutInterrupt_ = false;
  int64_t txDoneAt_ = 0;         // the character in the shift register is on the wire until then
  int64_t txRequestAt_ = 0;      // the transmitter asked for a character (THR empty) then
  bool txAfterSilence_ = false;  // the character in the shift register began a burst
  bool txHeld_ = false;          // it was on the wire, but the line had no room for it
  int64_t rxFreeAt_ = 0;         // the next character can have arrived by then
  int64_t lastRxActivity_ = 0;
  int64_t now_ = 0;
  uint8_t lineInputs_ = 0;  // CTS, DSR, RI, DCD from the wires
  // The line may hold received bytes: reading it is tried only then, and again after the line
  // was pumped.
  bool lineHadMore_ = false;
  int64_t charCycles_ = 0;  // one character's time, kept with the divisor and LCR
};
