// Telnet over any line. The door offers to echo, to suppress go-ahead and binary both ways,
// and refuses every other option; commands and subnegotiations from the peer never reach the
// door as data.
#include <cstring>
#include <vector>

#include "platform/host/serial_line.h"
#include "platform/text/control_chars.h"

namespace {

constexpr uint8_t Iac = 255, Dont = 254, Do = 253, Wont = 252, Will = 251, Sb = 250, Se = 240;
constexpr uint8_t OptBinary = 0, OptEcho = 1, OptSga = 3;
// Answers the peer has not taken, past which it is flooding, not negotiating: a client that
// means well reads its answers long before this many are owed.
constexpr size_t MostOwedBytes = 64 * 1024;
// Room kept back for the commands and half-sent escapes that go out before new bytes.
constexpr size_t PendingAllowance = 16;

class TelnetLine final : public SerialLine {
 public:
  explicit TelnetLine(std::unique_ptr<SerialLine> inner) : inner_(std::move(inner)) {
    pending_.reserve(512);
  }

  void Pump() override {
    if (hostile_) return;
    inner_->Pump();
    // The offer goes to the peer once there is one: a listener or a pty has nobody yet, and
    // what is written to a line without carrier goes nowhere.
    bool up = inner_->ModemInputs() & LineDcd;
    if (up && !connected_) Offer();
    connected_ = up;
    PushPending();
  }

  size_t Read(uint8_t* bytes, size_t count) override {
    size_t n = 0;
    uint8_t b;
    while (n < count && !hostile_ && inner_->Read(&b, 1) == 1) {
      if (Parse(b)) bytes[n++] = b;
    }
    return n;
  }

  size_t Write(const uint8_t* bytes, size_t count) override {
    if (hostile_) return count;  // no carrier: the bytes go nowhere
    size_t taken = 0;
    while (taken < count) {
      // Commands and the rest of an escaped byte go first, whole.
      if (!PushPending()) break;
      uint8_t b = bytes[taken];
      if (crPending_) {
        crPending_ = false;
        if (b != Lf) Queue(Nul);
      }
      Queue(b);
      if (b == Iac) Queue(Iac);
      if (b == Cr && !usOn_[OptBinary]) crPending_ = true;  // a bare CR is CR NUL in NVT
      ++taken;
    }
    PushPending();
    return taken;
  }

  // Each byte may go out doubled, after what is still pending; answers still owed come first.
  size_t Room() override {
    if (hostile_ || pendingStart_ < pending_.size()) return 0;
    size_t inner = inner_->Room();
    return inner > PendingAllowance ? (inner - PendingAllowance) / 2 : 0;
  }

  uint8_t ModemInputs() override { return hostile_ ? 0 : inner_->ModemInputs(); }
  void SetModemOutputs(bool dtr, bool rts) override {
    if (!hostile_) inner_->SetModemOutputs(dtr, rts);
  }
  void SetLineSettings(const LineSettings& s) override { inner_->SetLineSettings(s); }
  bool AwaitCaller() override { return inner_->AwaitCaller(); }
  void Flush() override {
    if (hostile_) return;
    PushPending();
    inner_->Flush();
  }
  void AddHostWaits(std::vector<ServicedDevice::HostWait>& waits) override {
    inner_->AddHostWaits(waits);
  }
  void HostReady(const std::vector<ServicedDevice::HostWait>& waits) override {
    inner_->HostReady(waits);
  }
  int64_t NextDeadlineMs() override { return inner_->NextDeadlineMs(); }

 private:
  enum class State { Data, Iac, Option, Sub, SubIac };

  // True when b is data for the door.
  bool Parse(uint8_t& b) {
    switch (state_) {
      case State::Data:
        if (b == Iac) {
          state_ = State::Iac;
          return false;
        }
        if (afterCr_) {
          afterCr_ = false;
          if (b == Nul || b == Lf) return false;  // Enter from an NVT is one CR
        }
        if (b == Cr && !himOn_[OptBinary]) afterCr_ = true;
        return true;
      case State::Iac:
        state_ = State::Data;
        if (b == Iac) return true;
        if (b == Will || b == Wont || b == Do || b == Dont) {
          verb_ = b;
          state_ = State::Option;
        } else if (b == Sb) {
          state_ = State::Sub;
        }
        return false;  // other commands (NOP, AYT, BRK, ...) are not data
      case State::Option:
        state_ = State::Data;
        Negotiate(verb_, b);
        return false;
      case State::Sub:
        if (b == Iac) state_ = State::SubIac;
        return false;
      case State::SubIac:
        state_ = b == Se ? State::Data : State::Sub;
        return false;
    }
    return false;
  }

  static bool Offered(uint8_t opt) { return opt == OptEcho || opt == OptSga || opt == OptBinary; }

  // The answers follow the rule that a request for the state already in force is not answered,
  // so two sides never loop.
  void Negotiate(uint8_t verb, uint8_t opt) {
    switch (verb) {
      case Do:
        if (!Offered(opt)) {
          Send(Wont, opt);
        } else if (!usOn_[opt]) {
          usOn_[opt] = true;
          if (!usAsked_[opt]) Send(Will, opt);
        }
        usAsked_[opt] = false;
        break;
      case Dont:
        if (usOn_[opt] && !usAsked_[opt]) Send(Wont, opt);
        usOn_[opt] = false;
        usAsked_[opt] = false;
        break;
      case Will:
        if (opt != OptBinary) {
          Send(Dont, opt);
        } else if (!himOn_[opt]) {
          himOn_[opt] = true;
          if (!himAsked_[opt]) Send(Do, opt);
        }
        himAsked_[opt] = false;
        break;
      case Wont:
        if (himOn_[opt] && !himAsked_[opt]) Send(Dont, opt);
        himOn_[opt] = false;
        himAsked_[opt] = false;
        break;
    }
  }

  // An answer is queued whole, however many are owed, so none is ever cut or lost; a peer that
  // lets more pile up than any client would is hung up on, and the door sees its carrier drop.
  void Send(uint8_t verb, uint8_t opt) {
    Queue(Iac);
    Queue(verb);
    Queue(opt);
    if (pending_.size() - pendingStart_ > MostOwedBytes) Flooded();
  }

  void Queue(uint8_t b) { pending_.push_back(b); }

  void Flooded() {
    hostile_ = true;
    pending_.clear();
    pendingStart_ = 0;
    inner_->SetModemOutputs(false, false);
  }

  void Offer() {
    for (uint8_t opt : {OptEcho, OptSga, OptBinary}) {
      Send(Will, opt);
      usAsked_[opt] = true;
    }
    Send(Do, OptBinary);
    himAsked_[OptBinary] = true;
  }

  bool PushPending() {
    if (pendingStart_ < pending_.size())
      pendingStart_ +=
          inner_->Write(pending_.data() + pendingStart_, pending_.size() - pendingStart_);
    if (pendingStart_ < pending_.size()) return false;
    pending_.clear();
    pendingStart_ = 0;
    return true;
  }

  std::unique_ptr<SerialLine> inner_;
  bool connected_ = false;
  State state_ = State::Data;
  uint8_t verb_ = 0;
  bool afterCr_ = false;
  bool crPending_ = false;
  bool usOn_[256] = {};
  bool usAsked_[256] = {};
  bool himOn_[256] = {};
  bool himAsked_[256] = {};
  bool hostile_ = false;
  std::vector<uint8_t> pending_;  // commands and escapes not yet taken by the line
  size_t pendingStart_ = 0;
};

}  // namespace

std::unique_ptr<SerialLine> WrapTelnet(std::unique_ptr<SerialLine> inner) {
  return std::make_unique<TelnetLine>(std::move(inner));
}
