#include "comm/testing/scripted_line.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <memory>

#include "comm/com_port.h"
#include "comm/port_registry.h"
#include "platform/hardware/board.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"

namespace {

constexpr uint8_t ModemLineBits = LineCts | LineDsr | LineRi | LineDcd;
constexpr uint8_t LineErrorBits = LineOverrun | LineParity | LineFraming | LineBreak;
// Service points without progress after which the port has taken all it will.
constexpr int QuietServicePoints = 2;
// More than any delivery takes: a ring full, the UART's FIFO emptied one byte per service point.
constexpr int DeliverLimit = 100000;

ScriptedLine* lines[BoardComPorts] = {};

}  // namespace

// What the board owns: the wire from the UART to the scripted far end, which the test owns.
class ScriptedLine::Plug final : public SerialLine {
 public:
  explicit Plug(ScriptedLine* far) : far_(far) {}
  ~Plug() override {
    if (far_) far_->plug_ = nullptr;
  }
  void Cut() { far_ = nullptr; }

  void Pump() override {
    if (far_) far_->Pump();
  }
  size_t Read(uint8_t* bytes, size_t count) override { return far_ ? far_->Read(bytes, count) : 0; }
  size_t ReadWithErrors(uint8_t* bytes, uint8_t* errors, size_t count) override {
    return far_ ? far_->ReadWithErrors(bytes, errors, count) : 0;
  }
  size_t Write(const uint8_t* bytes, size_t count) override {
    return far_ ? far_->Write(bytes, count) : count;
  }
  uint8_t ModemInputs() override { return far_ ? far_->ModemInputs() : 0; }
  void SetModemOutputs(bool dtr, bool rts) override {
    if (far_) far_->SetModemOutputs(dtr, rts);
  }
  void SetBreak(bool on) override {
    if (far_) far_->SetBreak(on);
  }
  int64_t NextDeadlineMs() override { return far_ ? far_->NextDeadlineMs() : INT64_MAX; }

 private:
  ScriptedLine* far_;
};

ScriptedLine::ScriptedLine(uint8_t comIndex) : comIndex_(comIndex) {
  assert(comIndex < BoardComPorts && !lines[comIndex]);
  lines[comIndex] = this;
  auto plug = std::make_unique<Plug>(this);
  plug_ = plug.get();
  // Without a UART there the board drops the plug, and the line stays unconnected.
  AttachComLine(comIndex, std::move(plug), false);
}

ScriptedLine::~ScriptedLine() {
  lines[comIndex_] = nullptr;
  if (!plug_) return;  // the machine has shut down and taken the plug with it
  plug_->Cut();
  if (ComLine(comIndex_) == plug_) AttachComLine(comIndex_, nullptr, false);
}

ScriptedLine* ScriptedLine::OnComIndex(uint8_t comIndex) {
  return comIndex < BoardComPorts ? lines[comIndex] : nullptr;
}

void ScriptedLine::Receive(std::string_view bytes) { ReceiveAfterMs(0, bytes); }

void ScriptedLine::ReceiveAfterMs(int64_t delayMs, std::string_view bytes, int64_t gapMs) {
  int64_t at = LocalNowMs() + delayMs;
  if (!pending_.empty()) at = std::max(at, pending_.back().atMs);
  for (char c : bytes) {
    pending_.push_back(Arrival{at, static_cast<uint8_t>(c), nextErrors_});
    nextErrors_ = 0;
    at += gapMs;
  }
}

void ScriptedLine::Deliver() {
  // Progress: bytes the UART or the driver took from the line, and what the UART's handler did
  // with them (stored in the ring, or dropped on a full one).
  struct Progress {
    size_t taken;
    uint32_t handled;
    bool operator==(const Progress&) const = default;
  };
  auto progress = [this] {
    FarPtr open = port();
    uint32_t handled = 0;
    if (!open.IsNil() && PortRecord(open).directAccess)
      handled = uint32_t(PortRecord(open).inCount) + PortRecord(open).overflowCount;
    return Progress{taken_, handled};
  };
  Progress before = progress();
  int quiet = 0;
  for (int i = 0; i < DeliverLimit && quiet < QuietServicePoints; ++i) {
    ServiceMachine();
    Progress now = progress();
    quiet = now == before ? quiet + 1 : 0;
    before = now;
  }
  if (quiet < QuietServicePoints)
    std::fprintf(stderr, "ScriptedLine: the port still took bytes after %d service points\n",
                 DeliverLimit);
}

std::string ScriptedLine::TakeSent() {
  std::string out;
  out.swap(sent_);
  return out;
}

void ScriptedLine::HoldTransmit(bool hold) {
  holdForever_ = hold;
  holdUntilMs_ = 0;
}

void ScriptedLine::HoldTransmitForMs(int64_t ms) {
  holdForever_ = false;
  holdUntilMs_ = LocalNowMs() + ms;
}

void ScriptedLine::SetModemLines(uint8_t lines) { modemLines_ = lines & ModemLineBits; }

void ScriptedLine::SetCarrier(bool on) {
  SetModemLines(on ? (modemLines_ | LineDcd) : (modemLines_ & ~LineDcd));
}

void ScriptedLine::DropCarrierAfterMs(int64_t ms) { carrierDropAtMs_ = LocalNowMs() + ms; }

// The pointer leads into dtrChanges_ and can dangle once another DTR change is recorded.
const ScriptedLine::DtrChange* ScriptedLine::FirstDtrDrop() const {
  for (const DtrChange& c : dtrChanges_)
    if (!c.dtr) return &c;
  return nullptr;
}

FarPtr ScriptedLine::port() const {
  for (int i = PortRegistryFirst; i <= PortRegistryLast; ++i)
    if (!PortRegistry[i].IsNil() && PortRecord(PortRegistry[i]).comIndex == comIndex_)
      return PortRegistry[i];
  return FarPtr();
}

bool ScriptedLine::Holding() const { return holdForever_ || LocalNowMs() < holdUntilMs_; }

void ScriptedLine::Pump() {
  if (LocalNowMs() >= carrierDropAtMs_) {
    carrierDropAtMs_ = INT64_MAX;
    modemLines_ &= ~LineDcd;
  }
}

size_t ScriptedLine::Read(uint8_t* bytes, size_t count) { return Take(bytes, nullptr, count); }

size_t ScriptedLine::ReadWithErrors(uint8_t* bytes, uint8_t* errors, size_t count) {
  return Take(bytes, errors, count);
}

size_t ScriptedLine::Take(uint8_t* bytes, uint8_t* errors, size_t count) {
  // Told to wait by RTS, the far end holds its bytes.
  if (!rts_ || holdReceive_) return 0;
  int64_t now = LocalNowMs();
  size_t n = 0;
  for (; n < count && !pending_.empty() && pending_.front().atMs <= now; ++n) {
    bytes[n] = pending_.front().byte;
    if (errors) errors[n] = pending_.front().errors & LineErrorBits;
    pending_.pop_front();
  }
  taken_ += n;
  return n;
}

size_t ScriptedLine::Write(const uint8_t* bytes, size_t count) {
  int64_t now = LocalNowMs();
  size_t n = 0;
  if (!Holding()) {
    for (; n < count; ++n) {
      if (msPerByte_ > 0) {
        if (now < nextByteAtMs_) break;
        nextByteAtMs_ = now + msPerByte_;
      }
      sent_.push_back(static_cast<char>(bytes[n]));
      if (listener_) listener_->Took(bytes[n]);
    }
  }
  refused_ = n < count;
  return n;
}

uint8_t ScriptedLine::ModemInputs() {
  Pump();
  return modemLines_;
}

void ScriptedLine::SetModemOutputs(bool dtr, bool rts) {
  // The levels the line finds when it is plugged in are where it starts, not changes.
  bool changed = outputsKnown_ && dtr != dtr_;
  if (changed) dtrChanges_.push_back(DtrChange{dtr, LocalNowMs(), sent_.size()});
  outputsKnown_ = true;
  dtr_ = dtr;
  rts_ = rts;
  if (changed && listener_) listener_->DtrChanged(dtr);
}

void ScriptedLine::SetBreak(bool on) {
  if (on && !breakOn_) ++breaksSent_;
  breakOn_ = on;
}

int64_t ScriptedLine::NextDeadlineMs() {
  int64_t now = LocalNowMs();
  int64_t next = carrierDropAtMs_;
  if (rts_ && !holdReceive_ && !pending_.empty() && pending_.front().atMs > now)
    next = std::min(next, pending_.front().atMs);
  if (refused_) {
    // When the far end takes the byte that waits.
    if (!holdForever_ && holdUntilMs_ > now) next = std::min(next, holdUntilMs_);
    if (!holdForever_ && msPerByte_ > 0 && nextByteAtMs_ > now)
      next = std::min(next, nextByteAtMs_);
  }
  return next;
}
