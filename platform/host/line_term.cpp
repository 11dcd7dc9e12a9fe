// The caller's terminal on a line (term=utf8, term=auto): the door's PC stream turned into what
// a UTF-8 VT terminal draws the same way, the caller's UTF-8 back into PC characters, and a
// ZMODEM transfer passed through untouched both ways from its start to its end or cancel.
#include <algorithm>
#include <string>

#include "platform/host/serial_line.h"
#include "platform/host/term_probe.h"
#include "platform/host/vt_translator.h"
#include "platform/machine/clock.h"
#include "platform/text/control_chars.h"

namespace {

constexpr uint8_t ZPad = '*';
constexpr uint8_t ZDle = Can;
// A run of this many CAN is a ZMODEM cancel, from either side.
constexpr int CancelRun = 5;
// What the door writes while the probe waits is kept, up to this much.
constexpr size_t HoldLimit = 8192;
// An ESC that may begin a late position report waits this long for the rest.
constexpr int64_t LoneEscapeUs = 50'000;
// The most a door byte can grow to: the byte that ends an unknown sequence replays the ten held
// before it, each an absolute SGR, a glyph of three bytes and a wrap (CR, an SGR, LF).
constexpr size_t MostBytesOfOne = 320;
// A report that comes this long after its question was given up is the caller's keys.
constexpr int64_t LateAnswerUs = 3'000'000;

// Follows a ZMODEM sender's frames far enough to know when its stream is between frames. There a
// byte no frame begins with (the door's text after a transfer that timed out) ends the
// transfer, as does the sender's "OO" after ZFIN.
class SenderFrames {
 public:
  enum class Verdict { Transfer, LastOfTransfer, Screen };

  void Start() {
    at_ = At::AfterPadDle;
    escaped_ = false;
  }

  Verdict Take(uint8_t b) {
    switch (at_) {
      case At::Between:
        if (b == ZPad) {
          at_ = At::AfterPad;
        } else if (b == 'O') {
          at_ = At::Over;
        } else if (!(b == ZDle || b == Cr || b == Lf || b == (Lf | 0x80) || b == Xon ||
                     b == (Xon | 0x80) || b == Bs)) {
          return Verdict::Screen;
        }
        if (b == ZDle) at_ = At::AfterPadDle;
        return Verdict::Transfer;
      case At::AfterPad:
        if (b == ZDle)
          at_ = At::AfterPadDle;
        else if (b != ZPad)
          return Verdict::Screen;
        return Verdict::Transfer;
      case At::AfterPadDle:
        if (b == 'B') {
          at_ = At::HexHeader;
          count_ = 0;
        } else if (b == 'A' || b == 'C') {
          at_ = At::BinaryHeader;
          crc32_ = b == 'C';
          count_ = 0;
        } else if (b != ZDle) {
          at_ = At::Between;
        }
        return Verdict::Transfer;
      case At::HexHeader:
        if (count_ == 1) type_ = uint8_t(HexValue(type_) << 4 | HexValue(b));
        if (count_ == 0) type_ = b;
        if (++count_ == HexHeaderDigits) at_ = At::Between;
        return Verdict::Transfer;
      case At::Over:
        at_ = At::Between;
        return b == 'O' ? Verdict::LastOfTransfer : Take(b);
      default:
        break;
    }
    // Binary parts: ZDLE escapes a byte; in data it may instead end a subpacket.
    if (!escaped_ && b == ZDle) {
      escaped_ = true;
      return Verdict::Transfer;
    }
    bool wasEscaped = escaped_;
    escaped_ = false;
    switch (at_) {
      case At::BinaryHeader:
        if (count_ == 0) type_ = wasEscaped ? uint8_t(b ^ 0x40) : b;
        if (++count_ == (crc32_ ? 9 : 7)) at_ = HasData(type_) ? At::Data : At::Between;
        break;
      case At::Data:
        if (wasEscaped && b >= ZCrcE && b <= ZCrcW) {
          frameEnds_ = b == ZCrcE || b == ZCrcW;
          at_ = At::Crc;
          count_ = 0;
        }
        break;
      case At::Crc:
        if (++count_ == (crc32_ ? 4 : 2)) at_ = frameEnds_ ? At::Between : At::Data;
        break;
      default:
        break;
    }
    return Verdict::Transfer;
  }

 private:
  enum class At { Between, AfterPad, AfterPadDle, HexHeader, BinaryHeader, Data, Crc, Over };
  static constexpr int HexHeaderDigits = 14;  // type, four bytes, CRC-16
  static constexpr uint8_t ZCrcE = 'h', ZCrcW = 'k';

  static int HexValue(uint8_t c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
  // ZSINIT, ZFILE, ZDATA and ZCOMMAND are followed by data subpackets.
  static bool HasData(uint8_t type) { return type == 2 || type == 4 || type == 10 || type == 18; }

  At at_ = At::Between;
  bool escaped_ = false;
  bool crc32_ = false;
  bool frameEnds_ = false;
  uint8_t type_ = 0;
  int count_ = 0;
};

class TermLine final : public SerialLine {
 public:
  TermLine(std::unique_ptr<SerialLine> inner, bool probe)
      : inner_(std::move(inner)), probing_(probe) {}

  void Pump() override {
    inner_->Pump();
    bool up = inner_->ModemInputs() & LineDcd;
    if (!up) asked_ = false;
    if (probing_) Probe(up);
    int64_t now = HostSteadyUs();
    if (filter_.expected > 0 && now >= lateUntilUs_) filter_.expected = 0;
    if (filter_.Holding() && now - heldSinceUs_ >= LoneEscapeUs) filter_.Flush(in_);
    PushOut();
  }

  size_t Read(uint8_t* bytes, size_t count) override {
    if (!probing_ && inAt_ == in_.size()) TakeInput();
    size_t n = std::min(count, in_.size() - inAt_);
    std::copy_n(in_.data() + inAt_, n, bytes);
    inAt_ += n;
    if (inAt_ == in_.size()) in_.clear(), inAt_ = 0;
    return n;
  }

  size_t Write(const uint8_t* bytes, size_t count) override {
    size_t taken = 0;
    if (probing_) {
      taken = std::min(count, HoldLimit - std::min(HoldLimit, held_.size()));
      held_.append(reinterpret_cast<const char*>(bytes), taken);
      return taken;
    }
    while (taken < count && PushOut()) Out(bytes[taken++]);
    PushOut();
    return taken;
  }

  uint8_t ModemInputs() override { return inner_->ModemInputs(); }
  void SetModemOutputs(bool dtr, bool rts) override {
    ready_ = dtr && rts;
    inner_->SetModemOutputs(dtr, rts);
  }
  void SetBreak(bool on) override { inner_->SetBreak(on); }
  bool AwaitCaller() override { return inner_->AwaitCaller(); }
  void SetLineSettings(const LineSettings& s) override { inner_->SetLineSettings(s); }
  void Flush() override {
    PushOut();
    inner_->Flush();
  }
  void AddHostWaits(std::vector<ServicedDevice::HostWait>& waits) override {
    inner_->AddHostWaits(waits);
  }
  void HostReady(const std::vector<ServicedDevice::HostWait>& waits) override {
    inner_->HostReady(waits);
  }
  // A door byte may become a colour, a glyph in three bytes and a line's end: what surely fits
  // is the inner line's room over the most one byte can grow to. Passed through, it is one to one.
  size_t Room() override {
    if (probing_ || outAt_ < out_.size()) return 0;
    size_t inner = inner_->Room();
    return !utf8_ || passing_ ? inner : inner / MostBytesOfOne;
  }
  int64_t NextDeadlineMs() override {
    int64_t deadline = inner_->NextDeadlineMs();
    int64_t wakeUs = INT64_MAX;
    if (probing_ && asked_) wakeUs = answerByUs_;
    if (filter_.Holding()) wakeUs = std::min(wakeUs, heldSinceUs_ + LoneEscapeUs);
    if (wakeUs == INT64_MAX) return deadline;
    int64_t leftMs = std::max<int64_t>(0, (wakeUs - HostSteadyUs() + 999) / 1000);
    return std::min(deadline, LocalNowMs() + leftMs);
  }

 private:
  // The question goes out once the door has opened its port to a caller, so the answer can be
  // read at once; the door's first bytes wait for the verdict.
  void Probe(bool up) {
    if (!asked_) {
      if (!up || !ready_) return;
      asked_ = true;
      out_ += probe_.Start();
      answerByUs_ = HostSteadyUs() + TermProbe::AnswerWaitMs * 1000;
      return;
    }
    std::string send;
    uint8_t b;
    while (!probe_.Done() && inner_->Read(&b, 1) == 1) probe_.Feed(b, typed_, send);
    if (!probe_.Done() && HostSteadyUs() >= answerByUs_) {
      probe_.TimedOut(send);
    } else if (!send.empty()) {
      answerByUs_ = HostSteadyUs() + TermProbe::AnswerWaitMs * 1000;
    }
    out_ += send;
    if (!probe_.Done()) return;
    probing_ = false;
    utf8_ = probe_.Kind() == TermKind::Utf8;
    if (probe_.Column() > 0) vt_.SetCursor(probe_.Column(), probe_.Row());
    filter_.expected = probe_.Outstanding();
    lateUntilUs_ = HostSteadyUs() + LateAnswerUs;
    probe_.Flush(typed_);
    for (char c : typed_) Decode(uint8_t(c));
    typed_.clear();
    for (char c : held_) Out(uint8_t(c));
    held_.clear();
    held_.shrink_to_fit();
  }

  void TakeInput() {
    // One helping at a time: what the door is not ready for stays on the host side.
    uint8_t buffer[256];
    size_t n = inner_->Read(buffer, sizeof buffer);
    for (size_t i = 0; i < n; ++i) Decode(buffer[i]);
  }

  void Decode(uint8_t b) {
    if (passing_) {
      if (cancelled_ && b != Can) {
        EndPassing();
      } else {
        in_ += char(b);
        CountCancel(b, callerCans_);
        return;
      }
    }
    std::string kept;
    bool wasHolding = filter_.Holding();
    filter_.Feed(b, kept);
    if (filter_.Holding() && !wasHolding) heldSinceUs_ = HostSteadyUs();
    for (char c : kept) {
      if (utf8_)
        utf8In_.Feed(uint8_t(c), in_);
      else
        in_ += c;
    }
  }

  void Out(uint8_t b) {
    if (!utf8_) {
      out_ += char(b);
      return;
    }
    if (passing_) {
      // A cancel's CANs and the backspaces after them go as they are; what follows is text.
      SenderFrames::Verdict v = frames_.Take(b);
      if ((cancelled_ && b != Can && b != Bs) || v == SenderFrames::Verdict::Screen) {
        EndPassing();
      } else {
        out_ += char(b);
        CountCancel(b, doorCans_);
        if (v == SenderFrames::Verdict::LastOfTransfer) EndPassing();
        return;
      }
    }
    // A ZMODEM header begins ZPAD ZDLE; a screen has no reason to write a CAN after a '*'.
    if (b == ZDle && lastDoorByte_ == ZPad && !vt_.InSequence()) {
      passing_ = true;
      cancelled_ = false;
      doorCans_ = callerCans_ = 0;
      frames_.Start();
      out_ += char(b);
      return;
    }
    lastDoorByte_ = b;
    vt_.Feed(b, out_);
  }

  void CountCancel(uint8_t b, int& run) {
    run = b == Can ? run + 1 : 0;
    if (run >= CancelRun) cancelled_ = true;
  }

  void EndPassing() {
    passing_ = false;
    lastDoorByte_ = 0;
    // The receiver had the terminal: its colours are not known any more.
    vt_.ForgetTerminalAttribute();
  }

  bool PushOut() {
    if (outAt_ < out_.size())
      outAt_ += inner_->Write(reinterpret_cast<const uint8_t*>(out_.data()) + outAt_,
                              out_.size() - outAt_);
    if (outAt_ < out_.size()) return false;
    out_.clear();
    outAt_ = 0;
    return true;
  }

  std::unique_ptr<SerialLine> inner_;
  bool probing_;
  bool asked_ = false;
  bool ready_ = false;
  bool utf8_ = true;
  int64_t answerByUs_ = 0;
  TermProbe probe_;
  PositionReportFilter filter_;
  int64_t lateUntilUs_ = 0;
  int64_t heldSinceUs_ = 0;
  std::string typed_, held_;
  VtTranslator vt_;
  Utf8ToCp437 utf8In_;
  std::string in_, out_;
  size_t inAt_ = 0, outAt_ = 0;
  bool passing_ = false;
  bool cancelled_ = false;
  uint8_t lastDoorByte_ = 0;
  int doorCans_ = 0, callerCans_ = 0;
  SenderFrames frames_;
};

}  // namespace

std::unique_ptr<SerialLine> WrapTerm(std::unique_ptr<SerialLine> inner, bool probe) {
  return std::make_unique<TermLine>(std::move(inner), probe);
}
