#include "platform/hardware/pic_8259.h"

namespace {

// What the BIOS leaves unmasked: timer, keyboard, the cascade and the floppy; nothing on the
// slave.
constexpr uint8_t BiosMasterMask = 0xB8;
constexpr uint8_t BiosSlaveMask = 0xFF;
constexpr uint8_t MasterVectors = 0x08;
constexpr uint8_t SlaveVectors = 0x70;

int HighestBit(uint8_t bits) {
  // Fixed priority: line 0 first.
  for (int i = 0; i < 8; ++i)
    if (bits & (1 << i)) return i;
  return -1;
}

}  // namespace

Pic8259::Pic8259(uint8_t vectorBase, uint8_t mask) { Reset(vectorBase, mask); }

void Pic8259::Reset(uint8_t vectorBase, uint8_t mask) {
  NoteInterruptRequest();
  irr_ = isr_ = 0;
  imr_ = mask;
  lineLevels_ = 0;
  vectorBase_ = vectorBase;
  readIsr_ = false;
  initStep_ = 0;
}

uint8_t Pic8259::ReadPort(uint16_t offset) {
  if (offset == PicData) return imr_;
  return readIsr_ ? isr_ : irr_;
}

void Pic8259::WritePort(uint16_t offset, uint8_t value) {
  // A new mask, an end of interrupt or a new start may let a request through.
  NoteInterruptRequest();
  if (offset == PicCommand) {
    if (value & Icw1Init) {
      // A new initialisation forgets requests, in-service bits and the mask.
      irr_ = isr_ = imr_ = 0;
      readIsr_ = false;
      needsIcw4_ = value & Icw1NeedsIcw4;
      single_ = value & Icw1Single;
      initStep_ = 2;
    } else if (value & Ocw3Select) {
      if (value & Ocw3ReadRegister) readIsr_ = value & Ocw3ReadIsr;
    } else {
      EndOfInterrupt(value);
    }
    return;
  }
  switch (initStep_) {
    case 2:
      vectorBase_ = value & 0xF8;
      initStep_ = single_ ? (needsIcw4_ ? 4 : 0) : 3;
      return;
    case 3:  // cascade wiring: fixed on the AT
      initStep_ = needsIcw4_ ? 4 : 0;
      return;
    case 4:  // 8086 mode, normal EOI: the only mode the AT uses
      initStep_ = 0;
      return;
    default:
      imr_ = value;
  }
}

void Pic8259::EndOfInterrupt(uint8_t ocw2) {
  if (!(ocw2 & Ocw2Eoi)) return;  // rotation and priority commands: fixed priority is kept
  if (ocw2 & Ocw2Specific) {
    isr_ &= ~(1 << (ocw2 & Ocw2LevelMask));
  } else {
    int line = HighestBit(isr_);
    if (line >= 0) isr_ &= ~(1 << line);
  }
}

int Pic8259::PendingLine() const {
  int line = HighestBit(irr_ & ~imr_);
  if (line < 0) return -1;
  int inService = HighestBit(isr_);
  if (inService >= 0 && inService <= line) return -1;
  return line;
}

uint8_t Pic8259::Acknowledge(int line) {
  uint8_t bit = 1 << line;
  irr_ &= ~bit;
  isr_ |= bit;
  return vectorBase_ + line;
}

PicPair::PicPair() : master_(MasterVectors, BiosMasterMask), slave_(SlaveVectors, BiosSlaveMask) {}

void PicPair::Attach() {
  master_.Reset(MasterVectors, BiosMasterMask);
  slave_.Reset(SlaveVectors, BiosSlaveMask);
  MapIoPorts(MasterPicBase, 2, &master_);
  MapIoPorts(SlavePicBase, 2, &slave_);
  SetInterruptSource(this);
}

void PicPair::Detach() {
  UnmapIoPorts(&master_);
  UnmapIoPorts(&slave_);
  SetInterruptSource(nullptr);
}

void PicPair::UpdateCascade() { master_.SetLine(CascadeIrq, slave_.PendingLine() >= 0); }

int PicPair::AcknowledgePending() {
  // The slave's output may have changed through its own registers since the last request.
  UpdateCascade();
  int line = master_.PendingLine();
  if (line < 0) return -1;
  if (line != CascadeIrq) return master_.Acknowledge(line);
  int slaveLine = slave_.PendingLine();
  master_.Acknowledge(CascadeIrq);
  UpdateCascade();
  if (slaveLine < 0) {
    // The slave's request went away between the edge and INTA. The 8259 would answer with a
    // spurious IRQ 7 that the BIOS ignores; here the request is simply dropped.
    master_.WritePort(PicCommand, Ocw2Eoi | Ocw2Specific | CascadeIrq);
    return -1;
  }
  int vector = slave_.Acknowledge(slaveLine);
  UpdateCascade();
  return vector;
}
