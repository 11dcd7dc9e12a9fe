#include "comm/testing/scripted_line.h"

#include <algorithm>
#include <cassert>

#include "comm/com_port.h"
#include "platform/machine/clock.h"

namespace {

constexpr int ComIndexCount = 8;
constexpr uint8_t ModemLineBits = ModemStatusCts | ModemStatusDsr | ModemStatusRi | ModemStatusDcd;
constexpr uint8_t LineErrorBits = LineStatusOverrun | LineStatusParity | LineStatusFraming;

ScriptedLine* lines[ComIndexCount] = {};

}  // namespace

ScriptedLine::ScriptedLine(uint8_t comIndex, bool directAccess)
    : comIndex_(comIndex), directAccess_(directAccess) {
  assert(comIndex < ComIndexCount && !lines[comIndex]);
  lines[comIndex] = this;
  AddServicedDevice(this);
}

ScriptedLine::~ScriptedLine() {
  RemoveServicedDevice(this);
  lines[comIndex_] = nullptr;
}

ScriptedLine* ScriptedLine::OnComIndex(uint8_t comIndex) {
  return comIndex < ComIndexCount ? lines[comIndex] : nullptr;
}

void ScriptedLine::Receive(std::string_view bytes) { ReceiveAfterMs(0, bytes); }

void ScriptedLine::ReceiveAfterMs(int64_t delayMs, std::string_view bytes, int64_t gapMs) {
  int64_t at = LocalNowMs() + delayMs;
  if (!pending_.empty()) at = std::max(at, pending_.back().atMs);
  for (char c : bytes) {
    pending_.push_back(Arrival{at, static_cast<uint8_t>(c)});
    at += gapMs;
  }
  Deliver();
}

std::string ScriptedLine::TakeSent() {
  std::string out;
  out.swap(sent_);
  return out;
}

void ScriptedLine::HoldTransmit(bool hold) {
  holdForever_ = hold;
  holdUntilMs_ = 0;
  if (!hold) Transmit();
}

void ScriptedLine::HoldTransmitForMs(int64_t ms) {
  holdForever_ = false;
  holdUntilMs_ = LocalNowMs() + ms;
}

void ScriptedLine::SetModemLines(uint8_t lines) {
  uint8_t changed = (modemLines_ ^ lines) & ModemLineBits;
  modemLines_ = lines & ModemLineBits;
  if (port_.IsNil()) return;
  ComPort& rec = PortRecord(port_);
  uint8_t delta =
      rec.modemStatus & (ModemStatusDeltaCts | ModemStatusDeltaDsr | ModemStatusDeltaDcd);
  if (changed & ModemStatusCts) delta |= ModemStatusDeltaCts;
  if (changed & ModemStatusDsr) delta |= ModemStatusDeltaDsr;
  if (changed & ModemStatusDcd) delta |= ModemStatusDeltaDcd;
  rec.modemStatus = modemLines_ | delta;
  // A line that frees a transmitter held by hardware flow restarts it, as the handler does.
  Transmit();
}

void ScriptedLine::SetCarrier(bool on) {
  SetModemLines(on ? (modemLines_ | ModemStatusDcd) : (modemLines_ & ~ModemStatusDcd));
}

void ScriptedLine::DropCarrierAfterMs(int64_t ms) { carrierDropAtMs_ = LocalNowMs() + ms; }

void ScriptedLine::InjectLineErrors(uint8_t bits) {
  if (!port_.IsNil()) PortRecord(port_).lineStatus |= bits & LineErrorBits;
}

bool ScriptedLine::Dtr() const {
  uint8_t mcr = port_.IsNil() ? lastModemControl_ : PortRecord(port_).modemControl;
  return mcr & ModemControlDtr;
}

bool ScriptedLine::Rts() const {
  uint8_t mcr = port_.IsNil() ? lastModemControl_ : PortRecord(port_).modemControl;
  return mcr & ModemControlRts;
}

void ScriptedLine::NoteModemControl() {
  bool dtr = Dtr();
  if (dtr == lastDtr_) return;
  lastDtr_ = dtr;
  dtrChanges_.push_back(DtrChange{dtr, LocalNowMs(), sent_.size()});
}

const ScriptedLine::DtrChange* ScriptedLine::FirstDtrDrop() const {
  for (const DtrChange& c : dtrChanges_)
    if (!c.dtr) return &c;
  return nullptr;
}

void ScriptedLine::Attach(FarPtr port) {
  port_ = port;
  ComPort& rec = PortRecord(port);
  rec.modemStatus = modemLines_;
  rec.modemControl = lastModemControl_ | ModemControlOut2;
  Deliver();
}

void ScriptedLine::Detach() {
  if (!port_.IsNil()) lastModemControl_ = PortRecord(port_).modemControl;
  port_ = FarPtr();
}

void ScriptedLine::Transmit() {
  if (port_.IsNil()) return;
  ComPort& rec = PortRecord(port_);
  if (holdForever_ || LocalNowMs() < holdUntilMs_) return;
  if (rec.hwTxMask && ((rec.modemStatus ^ rec.hwExpected) & rec.hwTxMask)) {
    rec.txBlocked = TxBlockedHardware;
    return;
  }
  if ((rec.swFlowOptions & SwFlowObeyXoff) && rec.xoffReceived) {
    rec.txBlocked = TxBlockedXoff;
    return;
  }
  rec.txBlocked = TxNotBlocked;
  int64_t now = LocalNowMs();
  while (rec.outCount > 0) {
    if (msPerByte_ > 0) {
      if (now < nextByteAtMs_) break;
      nextByteAtMs_ = now + msPerByte_;
    }
    sent_.push_back(static_cast<char>(PeekB(rec.outTail)));
    rec.outTail = RingNext(rec.outTail, rec.outBuffer, rec.outEnd);
    --rec.outCount;
  }
  rec.txIdle = rec.outCount == 0;
}

void ScriptedLine::Store(uint8_t byte) {
  ComPort& rec = PortRecord(port_);
  if (rec.swFlowOptions & SwFlowObeyXoff) {
    if (byte == rec.xoffChar) {
      rec.xoffReceived = true;
      return;
    }
    if (byte == rec.xonChar) {
      rec.xoffReceived = false;
      Transmit();
      return;
    }
  }
  if (rec.inCount >= rec.inSize) {
    ++rec.overflowCount;
    return;
  }
  PokeB(rec.inHead, byte);
  rec.inHead = RingNext(rec.inHead, rec.inBuffer, rec.inEnd);
  ++rec.inCount;
}

void ScriptedLine::Deliver() {
  // A deactivated port takes nothing, as a UART with its interrupts off.
  if (port_.IsNil() || PortRecord(port_).ierShadow == 0) return;
  int64_t now = LocalNowMs();
  bool arrived = false;
  while (!pending_.empty() && pending_.front().atMs <= now) {
    Store(pending_.front().byte);
    pending_.pop_front();
    arrived = true;
  }
  // As a real line's bytes do: the next time-slice release returns at once.
  if (arrived) NoteInputArrived();
}

void ScriptedLine::CatchUp() {
  if (LocalNowMs() >= carrierDropAtMs_) {
    carrierDropAtMs_ = INT64_MAX;
    SetCarrier(false);
  }
  Deliver();
  if (!port_.IsNil() && PortRecord(port_).outCount > 0) Transmit();
}

int64_t ScriptedLine::NextDeadlineMs() {
  int64_t next = carrierDropAtMs_;
  if (!port_.IsNil() && !pending_.empty()) next = std::min(next, pending_.front().atMs);
  if (!holdForever_ && holdUntilMs_ > LocalNowMs()) next = std::min(next, holdUntilMs_);
  if (msPerByte_ > 0 && !port_.IsNil() && PortRecord(port_).outCount > 0)
    next = std::min(next, nextByteAtMs_);
  return next;
}
