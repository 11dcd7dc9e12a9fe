#include "platform/hardware/uart_8250.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t NoScratchRegister = 0xFF;
constexpr int TimeoutCharacters = 4;

// 1 843 200 cycles a second: 1152 / 625 of a cycle a microsecond, exactly.
constexpr int64_t CyclesFromUs(int64_t us) { return us * 1152 / 625; }
constexpr int64_t UsFromCycles(int64_t cycles) { return (cycles * 625 + 1151) / 1152; }
static_assert(CyclesFromUs(1000000) == UartCyclesPerSecond);

int TriggerFor(uint8_t fcr) {
  switch (fcr & FcrTriggerMask) {
    case 0x00:
      return 1;
    case 0x40:
      return 4;
    case 0x80:
      return 8;
    default:
      return 14;
  }
}

}  // namespace

bool Uart8250::Fifo::AnyError() const {
  for (int i = 0; i < count; ++i)
    if (errors[(head + i) & UartFifoMask]) return true;
  return false;
}

Uart8250::Uart8250(UartVariant variant) : variant_(variant) {
  FramingChanged();
  Reset();
}

Uart8250::~Uart8250() { DeliverToLine(); }

void Uart8250::DeliverToLine() {
  if (wireCount_ > 0 && line_) {
    size_t n = line_->Write(wire_, size_t(wireCount_));
    wireCount_ -= int(n);
    if (wireCount_ > 0) std::memmove(wire_, wire_ + n, size_t(wireCount_));
  } else if (!line_) {
    wireCount_ = 0;  // open wires: the characters go nowhere
  }
  // The wire gathers no more than the line will surely take, so a full line still holds the
  // transmitter back as it would a character at a time.
  wireRoom_ = line_ ? int(std::min<size_t>(line_->Room(), WireBytes)) : WireBytes;
  gathering_ = wireCount_ > 0;
}

void Uart8250::FinishSending() {
  if (!line_ || Loopback()) return;
  bool paced = paced_;
  paced_ = false;
  Transmit();
  DeliverToLine();
  paced_ = paced;
}

bool Uart8250::PutOnWireSlowly(uint8_t byte) {
  if (!gathering_) {
    // The first character since the last delivery goes to the line at once: the first byte of
    // an answer waits for no service point. Those after it gather until the next.
    DeliverToLine();
    if (wireCount_ == 0) {
      if (line_ && line_->Write(&byte, 1) == 0) return false;
      gathering_ = true;
      if (line_) wireRoom_ = int(std::min<size_t>(line_->Room(), WireBytes));
      return true;
    }
  }
  DeliverToLine();
  // A line that cannot tell its room takes its characters one at a time.
  if (wireCount_ == 0 && wireRoom_ == 0) return !line_ || line_->Write(&byte, 1) == 1;
  if (wireCount_ >= wireRoom_) return false;
  wire_[wireCount_++] = byte;
  gathering_ = true;
  return true;
}

void Uart8250::Reset() {
  ier_ = 0;
  fcr_ = 0;
  fifoEnabledBit_ = false;
  FifoChanged();
  lcr_ = 0;
  mcr_ = 0;
  lsr_ = LsrThrEmpty | LsrTxEmpty;
  msr_ = lineInputs_;
  rx_.Clear();
  tx_.Clear();
  tsrBusy_ = false;
  thrInterrupt_ = false;
  timeoutInterrupt_ = false;
  UpdateIrq();
}

void Uart8250::SetLine(SerialLine* line) {
  DeliverToLine();  // what the old line was sent is its own
  wireCount_ = 0;
  line_ = line;
  wireRoom_ = 0;
  lineInputs_ = 0;
  if (line_) {
    line_->SetModemOutputs(mcr_ & McrDtr, mcr_ & McrRts);
    TellLineSettings();
  }
  UpdateModemInputs();
  UpdateIrq();
}

void Uart8250::SetPaced(bool paced) {
  paced_ = paced;
  // The wire has been idle until now: nothing sent or received before counts as line time, and
  // a character sent now begins a burst.
  txDoneAt_ = std::max(txDoneAt_, now_ - 1);
  rxFreeAt_ = std::max(rxFreeAt_, now_);
}

int Uart8250::TriggerLevel() const { return TriggerFor(fcr_); }

void Uart8250::FifoChanged() {
  fifoMode_ = variant_ == UartVariant::Uart16550A && (fcr_ & FcrEnable);
  rxThreshold_ = fifoMode_ ? TriggerLevel() : 1;
  iirFifoBits_ = fifoMode_ ? IirFifoPresent | IirFifoUsable : 0;
  if (variant_ == UartVariant::Uart16550 && fifoEnabledBit_) iirFifoBits_ = IirFifoPresent;
}

bool Uart8250::CanReceive() const { return rx_.count < Capacity(); }

int64_t Uart8250::CharCycles() const { return charCycles_; }

void Uart8250::FramingChanged() {
  int64_t divisor = Divisor() ? Divisor() : 0x10000;
  int dataBits = 5 + (lcr_ & LcrWordLength);
  int halfBits = 2 * (1 + dataBits + ((lcr_ & LcrParityEnable) ? 1 : 0));
  // Two stop bits are one and a half with five data bits.
  halfBits += (lcr_ & LcrTwoStop) ? (dataBits == 5 ? 3 : 4) : 2;
  charCycles_ = halfBits * 8 * divisor;  // a bit is 16 cycles of the divisor's clock
}

int64_t Uart8250::CharTimeUs() const { return CharCycles() * 1000000 / UartCyclesPerSecond; }

int64_t Uart8250::Earliest() const { return now_ - CyclesFromUs(PacedLagUs); }

uint8_t Uart8250::ReadPort(uint16_t offset) {
  // What the line already holds fills the FIFO as the handler empties it, not only at the next
  // service point: at once when a character takes no time, up to the present when paced.
  auto receive = [this] {
    if (lineHadMore_ && !(lcr_ & LcrDlab) && !Loopback()) ReceiveFromLine();
  };
  switch (offset) {
    case UartRbr:
      receive();
      return (lcr_ & LcrDlab) ? dll_ : ReadRbr();
    case UartIer:
      return (lcr_ & LcrDlab) ? dlm_ : ier_;
    case UartIir:
      return ReadIir();
    case UartLcr:
      return lcr_;
    case UartMcr:
      return mcr_;
    case UartLsr:
      receive();
      return ReadLsr();
    case UartMsr:
      return ReadMsr();
    default:
      return variant_ == UartVariant::Uart8250B ? NoScratchRegister : scr_;
  }
}

void Uart8250::WritePort(uint16_t offset, uint8_t value) {
  switch (offset) {
    case UartThr:
      if (lcr_ & LcrDlab) {
        dll_ = value;
        FramingChanged();
      } else {
        WriteThr(value);
      }
      return;
    case UartIer:
      if (lcr_ & LcrDlab) {
        dlm_ = value;
        FramingChanged();
        return;
      }
      WriteIer(value);
      return;
    case UartFcr:
      WriteFcr(value);
      return;
    case UartLcr:
      WriteLcr(value);
      return;
    case UartMcr:
      WriteMcr(value);
      return;
    case UartLsr:  // factory test access: ignored
    case UartMsr:
      return;
    default:
      if (variant_ != UartVariant::Uart8250B) scr_ = value;
  }
}

uint8_t Uart8250::ReadRbr() {
  if (rx_.count == 0) return lastRbr_;
  uint8_t byte = rx_.Pop();
  lastRbr_ = byte;
  if (FifoMode()) {
    // The errors of a character show in LSR when it reaches the top of the FIFO.
    lsr_ |= rx_.TopError();
    timeoutInterrupt_ = false;
    lastRxActivity_ = std::max(lastRxActivity_, now_);
  }
  if (rx_.count == 0) lsr_ &= ~LsrDataReady;
  UpdateIrq();
  return byte;
}

uint8_t Uart8250::ReadIir() {
  uint8_t value = iir_;
  // Reading IIR is how the CPU acknowledges the transmitter's interrupt.
  if ((value & IirSourceMask) == IirTxEmpty) {
    thrInterrupt_ = false;
    UpdateIrq();
  }
  return value;
}

uint8_t Uart8250::ReadLsr() {
  uint8_t value = lsr_;
  // Only the error bits change, and with them the line-status interrupt.
  if (!(value & (LsrErrors | LsrFifoError))) return value;
  lsr_ &= ~(LsrErrors | LsrFifoError);
  if (FifoMode()) {
    // Bit 7 stays while characters with errors remain behind the top one.
    for (int i = 1; i < rx_.count; ++i)
      if (rx_.errors[(rx_.head + i) & UartFifoMask]) lsr_ |= LsrFifoError;
  }
  UpdateIrq();
  return value;
}

uint8_t Uart8250::ReadMsr() {
  uint8_t value = msr_;
  if (!(value & MsrDeltas)) return value;
  msr_ &= ~MsrDeltas;
  UpdateIrq();
  return value;
}

void Uart8250::WriteIer(uint8_t value) {
  value &= IerWritable;
  if (value == ier_) return;
  // Enabling the transmit interrupt with the holding register empty raises it at once.
  if (!(ier_ & IerTxEmpty) && (value & IerTxEmpty) && (lsr_ & LsrThrEmpty)) {
    thrInterrupt_ = true;
    txRequestAt_ = now_;
  }
  ier_ = value;
  UpdateIrq();
}

void Uart8250::WriteThr(uint8_t value) {
  // A character that answers the transmitter's request came when the request did: the refill
  // at a later service point leaves no gap on a paced wire.
  int64_t at = now_;
  if (paced_ && (lsr_ & LsrThrEmpty) && (ier_ & IerTxEmpty))
    at = std::max(txRequestAt_, Earliest());
  if (tx_.count < Capacity()) {
    if (paced_) txWrittenAt_[(tx_.head + tx_.count) & UartFifoMask] = at;
    tx_.Push(value, 0);
  } else if (!FifoMode()) {
    tx_.bytes[tx_.head] = value;  // the holding register is simply overwritten
  }
  // A full transmit FIFO drops the character, as the chip does.
  lsr_ &= ~(LsrThrEmpty | LsrTxEmpty);
  bool requested = thrInterrupt_;
  thrInterrupt_ = false;
  // The character goes to the line now, not at the next service point: unpaced it takes no
  // time, paced it takes the wire time that has already passed, so a handler filling the FIFO
  // byte by byte never waits for a service point.
  Transmit();
  if (requested != thrInterrupt_) UpdateIrq();
}

void Uart8250::WriteFcr(uint8_t value) {
  if (variant_ == UartVariant::Uart8250B || variant_ == UartVariant::Uart16450) return;
  bool enable = value & FcrEnable;
  if (variant_ == UartVariant::Uart16550) {
    // The early 16550 answers the enable bit but its FIFO must not be used: it keeps working
    // with one holding register each way.
    fifoEnabledBit_ = enable;
    FifoChanged();
    UpdateIrq();
    return;
  }
  if (enable != bool(fcr_ & FcrEnable)) {
    rx_.Clear();
    tx_.Clear();
  }
  if (enable) {
    if (value & FcrClearRx) rx_.Clear();
    if (value & FcrClearTx) tx_.Clear();
  }
  // The other bits are taken only together with the enable bit.
  fcr_ = enable ? (value & (FcrEnable | FcrTriggerMask)) : 0;
  FifoChanged();
  if (rx_.count == 0) {
    lsr_ &= ~(LsrDataReady | LsrFifoError);
    timeoutInterrupt_ = false;
  }
  if (tx_.count == 0 && !(lsr_ & LsrThrEmpty)) {
    lsr_ |= LsrThrEmpty;
    thrInterrupt_ = true;
    if (!tsrBusy_) lsr_ |= LsrTxEmpty;
  }
  UpdateIrq();
}

void Uart8250::WriteLcr(uint8_t value) {
  uint8_t old = lcr_;
  lcr_ = value;
  FramingChanged();
  if (((old ^ value) & LcrBreak) && line_ && !Loopback()) line_->SetBreak(value & LcrBreak);
  if (!(value & LcrDlab)) TellLineSettings();
}

void Uart8250::WriteMcr(uint8_t value) {
  uint8_t old = mcr_;
  mcr_ = value & McrWritable;
  // In loopback the chip forces its outputs inactive. The host line keeps the levels it had
  // instead: a line hangs up for good when DTR drops, and a loopback test must not do that.
  if (line_ && !Loopback() && ((old ^ mcr_) & (McrDtr | McrRts | McrLoop)))
    line_->SetModemOutputs(mcr_ & McrDtr, mcr_ & McrRts);
  UpdateModemInputs();
  UpdateIrq();
}

void Uart8250::TellLineSettings() {
  if (!line_) return;
  LineSettings s;
  uint16_t divisor = Divisor();
  s.bitRate = divisor ? UartClockRate / divisor : UartClockRate / 0x10000;
  s.dataBits = 5 + (lcr_ & LcrWordLength);
  s.stopBits = (lcr_ & LcrTwoStop) ? 2 : 1;
  if (!(lcr_ & LcrParityEnable))
    s.parity = 'N';
  else if (lcr_ & LcrStickParity)
    s.parity = (lcr_ & LcrEvenParity) ? 'S' : 'M';
  else
    s.parity = (lcr_ & LcrEvenParity) ? 'E' : 'O';
  line_->SetLineSettings(s);
}

void Uart8250::SetModemInputs(uint8_t lines) {
  lines &= MsrCts | MsrDsr | MsrRi | MsrDcd;
  if (lines != lineInputs_) NoteInputArrived();  // a carrier gone, a transmitter let go
  lineInputs_ = lines;
  UpdateModemInputs();
  UpdateIrq();
}

void Uart8250::UpdateModemInputs() {
  uint8_t in = lineInputs_;
  if (Loopback()) {
    in = ((mcr_ & McrRts) ? MsrCts : 0) | ((mcr_ & McrDtr) ? MsrDsr : 0) |
         ((mcr_ & McrOut1) ? MsrRi : 0) | ((mcr_ & McrOut2) ? MsrDcd : 0);
  }
  uint8_t changed = (msr_ ^ in) & 0xF0;
  if (changed & MsrCts) msr_ |= MsrDeltaCts;
  if (changed & MsrDsr) msr_ |= MsrDeltaDsr;
  if (changed & MsrDcd) msr_ |= MsrDeltaDcd;
  if ((changed & MsrRi) && !(in & MsrRi)) msr_ |= MsrTrailingRi;
  msr_ = (msr_ & MsrDeltas) | in;
}

void Uart8250::ReceiveCharacter(uint8_t byte, uint8_t errors) { ReceiveAt(byte, errors, now_); }

void Uart8250::ReceiveAt(uint8_t byte, uint8_t errors, int64_t atCycles) {
  // Input for the program: a release of the time slice must not sleep over it.
  NoteInputArrived();
  // A character lost on the way shows at once, as the chip's own overrun does: it belongs to no
  // character in the FIFO.
  if (errors & LsrOverrun) lsr_ |= LsrOverrun;
  errors &= LsrParity | LsrFraming | LsrBreak;
  lastRxActivity_ = atCycles;
  timeoutInterrupt_ = false;
  if (rx_.count == Capacity()) {
    lsr_ |= LsrOverrun;
    if (!FifoMode()) {
      // Without a FIFO the new character overwrites the one not yet read.
      rx_.bytes[rx_.head] = byte;
      rx_.errors[rx_.head] = errors;
      lsr_ |= errors;
    }
    UpdateIrq();
    return;
  }
  bool wasEmpty = rx_.count == 0;
  rx_.Push(byte, errors);
  if (!FifoMode() || wasEmpty) lsr_ |= errors;
  if (FifoMode() && errors) lsr_ |= LsrFifoError;
  lsr_ |= LsrDataReady;
  UpdateIrq();
}

void Uart8250::Transmit() {
  if (!paced_ && !Loopback()) {
    // A character takes no time: what the holding register has goes straight to the wire.
    if (tsrBusy_) {
      if (!PutOnWire(tsr_)) return;
      tsrBusy_ = false;
    }
    if (tx_.count > 0) {
      while (tx_.count > 0) {
        uint8_t byte = tx_.Pop();
        if (!PutOnWire(byte)) {
          tsr_ = byte;
          tsrBusy_ = true;
          break;
        }
      }
      if (tx_.count == 0) {
        lsr_ |= LsrThrEmpty;
        thrInterrupt_ = true;
        txRequestAt_ = now_;
        // The request is work for a program waiting for room: the ring empties at once and
        // nothing else would end its release. (Paced, the line's deadline wakes it instead, a
        // batch at a time rather than at every character.)
        NoteInputArrived();
      }
    }
    if (tx_.count == 0 && !tsrBusy_) lsr_ |= LsrTxEmpty;
    return;
  }
  int64_t charCycles = paced_ ? CharCycles() : 0;  // unpaced, a character takes no time
  for (;;) {
    if (tsrBusy_) {
      if (paced_ && now_ < txDoneAt_) break;
      if (Loopback()) {
        ReceiveCharacter(tsr_);
      } else if (line_ && !PutOnWire(tsr_)) {
        txHeld_ = true;  // the line is full: the character waits in the shift register
        break;
      }
      tsrBusy_ = false;
      // A character the line held back went now: the wire goes on from here, not from when
      // the line filled.
      if (txHeld_) txDoneAt_ = std::max(txDoneAt_, now_);
      txHeld_ = false;
    }
    if (tx_.count == 0) break;
    int64_t start = now_;
    if (paced_) start = std::max({txDoneAt_, txWrittenAt_[tx_.head], Earliest()});
    // A character after a silence on the wire begins a burst.
    txAfterSilence_ = start > txDoneAt_;
    tsr_ = tx_.Pop();
    tsrBusy_ = true;
    txDoneAt_ = start + charCycles;
    if (tx_.count == 0) {
      lsr_ |= LsrThrEmpty;
      thrInterrupt_ = true;
      txRequestAt_ = start;
      if (!paced_) NoteInputArrived();  // as above
    }
  }
  if (tx_.count == 0 && !tsrBusy_) lsr_ |= LsrTxEmpty;
}

void Uart8250::ReceiveFromLine() {
  int64_t charCycles = paced_ ? CharCycles() : 0;  // unpaced, a character takes no time
  lineHadMore_ = true;
  while (CanReceive()) {
    if (paced_ && rxFreeAt_ > now_) return;
    uint8_t byte, errors;
    if (line_->ReadWithErrors(&byte, &errors, 1) == 0) {
      // Nothing on the host side now: the next character ends on the wire after now.
      lineHadMore_ = false;
      rxFreeAt_ = std::max(rxFreeAt_, now_);
      return;
    }
    // A paced character has arrived when its time on the wire is over, one after another.
    int64_t arrived = paced_ ? std::max(rxFreeAt_, Earliest()) : now_;
    ReceiveAt(byte, errors, arrived);
    rxFreeAt_ = arrived + charCycles;
  }
}

void Uart8250::CatchUp(int64_t nowUs) {
  int64_t now = CyclesFromUs(nowUs);
  if (now < now_) {
    // The program set the clock back: the wire's times go back with it, or a paced line would
    // wait out the difference.
    int64_t by = now - now_;
    for (int64_t& at : txWrittenAt_) at += by;
    txDoneAt_ += by;
    txRequestAt_ += by;
    rxFreeAt_ += by;
    lastRxActivity_ += by;
  }
  now_ = now;
  if (line_ && !Loopback()) {
    line_->Pump();
    uint8_t inputs = line_->ModemInputs();
    if (inputs != lineInputs_) SetModemInputs(inputs);
  }
  Transmit();
  DeliverToLine();
  if (line_ && !Loopback())
    ReceiveFromLine();
  else
    lineHadMore_ = false;
  if (FifoMode() && rx_.count > 0 && !timeoutInterrupt_) {
    // Unpaced, a character time is no time: the FIFO times out as soon as the line has
    // nothing more to give.
    if (paced_ ? now_ - lastRxActivity_ >= TimeoutCharacters * CharCycles() : !lineHadMore_)
      timeoutInterrupt_ = true;
  }
  UpdateIrq();
}

int64_t Uart8250::NextDeadlineUs() const {
  if (!paced_) return INT64_MAX;
  int64_t deadline = INT64_MAX;
  int64_t charCycles = CharCycles();
  int64_t batch = CyclesFromUs(PacedBatchUs);
  // A character that has been on the wire but is still held has found the line full: the line's
  // own wait for room wakes the machine, not a deadline.
  bool held = tsrBusy_ && txDoneAt_ <= now_;
  if (tx_.count > 0 && !held) {
    // The holding register empties when the characters before its last one are on the wire;
    // the request it raises then may wait a batch.
    int64_t emptyAt = std::max(txDoneAt_, now_) + (tx_.count - 1) * charCycles;
    deadline = emptyAt + batch;
  }
  // The first character after a quiet spell, and the last of a burst, reach the host as soon as
  // they are on the wire.
  if (tsrBusy_ && !held && (txAfterSilence_ || tx_.count == 0))
    deadline = std::min(deadline, txDoneAt_);
  if (lineHadMore_ && CanReceive()) deadline = std::min(deadline, rxFreeAt_ + batch);
  if (FifoMode() && rx_.count > 0 && !timeoutInterrupt_)
    deadline = std::min(deadline, lastRxActivity_ + TimeoutCharacters * charCycles);
  return deadline == INT64_MAX ? deadline : UsFromCycles(deadline);
}

void Uart8250::UpdateIrq() {
  uint8_t ier = ier_;
  uint8_t id = IirNoInterrupt;
  if (ier) {
    // Datasheet priority: line status, received data (the FIFO's timeout first), transmitter
    // empty, modem status. Without a FIFO, data ready is one character waiting.
    if ((ier & IerLineStatus) && (lsr_ & LsrErrors))
      id = IirLineStatus;
    else if ((ier & IerReceivedData) && timeoutInterrupt_)
      id = IirCharTimeout;
    else if ((ier & IerReceivedData) && rx_.count >= rxThreshold_)
      id = IirReceivedData;
    else if ((ier & IerTxEmpty) && thrInterrupt_)
      id = IirTxEmpty;
    else if ((ier & IerModemStatus) && (msr_ & MsrDeltas))
      id = IirModemStatus;
  }
  iir_ = id | iirFifoBits_;
  // On the PC the interrupt output reaches the bus through a gate on OUT2, which loopback
  // forces inactive like the other outputs.
  bool level = id != IirNoInterrupt && (mcr_ & (McrOut2 | McrLoop)) == McrOut2;
  if (level != irqLevel_) {
    irqLevel_ = level;
    if (irqWire_) irqWire_(irqMask_, level);
  }
}
