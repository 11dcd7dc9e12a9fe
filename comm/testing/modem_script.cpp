/*
 * Plays a modem at the far end of a scripted line. The line hands over each byte the port sends,
 * and the online flag decides whether that byte extends a command line or is checked for the
 * escape sequence. Replies go back through the line's queue of arrivals. CatchUp completes an
 * escape once its guard has run out and detects waits that never move the clock.
 */
#include "comm/testing/modem_script.h"

#include <cassert>

#include "comm/modem_state.h"
#include "comm/testing/scripted_line.h"
#include "platform/machine/clock.h"
#include "support/port_error.h"

namespace {

constexpr uint16_t ModemRingSize = 1024;
// A legitimate loop serves the machine a few times per byte it moves; a busy wait does it
// without end. Past this count at one instant the script moves the clock itself.
constexpr int SpinLimit = 20000;
constexpr int SpinLimitOnceSeen = 10;
constexpr uint8_t EscapeChar = '+';
constexpr int EscapeLength = 3;
// Half the minimum, so subtracting it from a clock reading does not overflow and the first byte
// counts as following a long silence.
constexpr int64_t LongAgoMs = INT64_MIN / 2;

}  // namespace

ModemScript::ModemScript(uint8_t comIndex) : comIndex_(comIndex), lastByteMs_(LongAgoMs) {
  ScriptedLine* line = ScriptedLine::OnComIndex(comIndex_);
  assert(line && !line->listener());
  line->SetListener(this);
  AddServicedDevice(this);
}

ModemScript::~ModemScript() {
  RemoveServicedDevice(this);
  ScriptedLine* line = ScriptedLine::OnComIndex(comIndex_);
  // The line may already be gone, or have another listener that must stay.
  if (line && line->listener() == this) line->SetListener(nullptr);
}

void ModemScript::Answer(const std::string& command, const std::string& reply, int64_t delayMs) {
  answers_[command] = Reply{reply, delayMs};
}

void ModemScript::GoOnline() {
  online_ = true;
  plusCount_ = 0;
  if (ScriptedLine* line = ScriptedLine::OnComIndex(comIndex_)) line->SetCarrier(true);
}

void ModemScript::SetEscape(int64_t guardMs, const std::string& escapeEcho,
                            const std::string& escapeReply) {
  guardMs_ = guardMs;
  escapeEcho_ = escapeEcho;
  escapeReply_ = escapeReply;
}

std::string ModemScript::SentText() const {
  std::string text;
  for (const SentByte& b : sent_) text.push_back(static_cast<char>(b.byte));
  return text;
}

void ModemScript::Send(const std::string& bytes, int64_t delayMs) {
  if (bytes.empty()) return;
  if (ScriptedLine* line = ScriptedLine::OnComIndex(comIndex_))
    line->ReceiveAfterMs(delayMs, bytes);
}

void ModemScript::Took(uint8_t ch) {
  int64_t now = LocalNowMs();
  sent_.push_back(SentByte{now, ch});
  if (online_)
    SawInDataState(ch, now);
  else
    SawInCommandState(ch);
  // Updated last, because SawInDataState measures the silence before this byte from the old value.
  // Bytes sent in command state count too.
  lastByteMs_ = now;
}

void ModemScript::SawInCommandState(uint8_t ch) {
  if (echo_) Send(std::string(1, static_cast<char>(ch)));
  if (ch != '\r') {
    commandLine_.push_back(static_cast<char>(ch));
    return;
  }
  std::string command;
  command.swap(commandLine_);
  auto found = answers_.find(command);
  if (found != answers_.end()) {
    Send(found->second.bytes, found->second.delayMs);
    // Data state starts at the CR, even when the CONNECT text itself is delayed.
    if (found->second.bytes.find("CONNECT") != std::string::npos) GoOnline();
  }
  // A prefix test, so ATH0 drops the carrier too, with or without a scripted answer.
  if (command.rfind("ATH", 0) == 0)
    if (ScriptedLine* line = ScriptedLine::OnComIndex(comIndex_)) line->SetCarrier(false);
}

void ModemScript::SawInDataState(uint8_t ch, int64_t now) {
  // Anything during the guard after the third "+" spoils the escape.
  escapeAtMs_ = INT64_MAX;
  bool quietBefore = now - lastByteMs_ >= guardMs_;
  // With a 1000 ms guard, the first "+" needs 1000 ms of silence before it and the next two must
  // each follow sooner than that. A "+" after a longer pause starts again at 1; a fourth within
  // the guard, or any other byte, resets to 0.
  if (ch != EscapeChar || plusCount_ >= EscapeLength || (plusCount_ == 0 && !quietBefore) ||
      (plusCount_ > 0 && quietBefore)) {
    plusCount_ = (ch == EscapeChar && quietBefore) ? 1 : 0;
  } else {
    ++plusCount_;
  }
  if (plusCount_ > 0 && size_t(plusCount_) <= escapeEcho_.size())
    Send(escapeEcho_.substr(plusCount_ - 1, 1));
  if (plusCount_ == EscapeLength) escapeAtMs_ = now + guardMs_;
}

void ModemScript::DtrChanged(bool dtr) {
  dtrChanges_.push_back(DtrChange{LocalNowMs(), dtr});
  if (dtr) return;
  online_ = false;
  plusCount_ = 0;
  escapeAtMs_ = INT64_MAX;
  if (ScriptedLine* line = ScriptedLine::OnComIndex(comIndex_)) line->SetCarrier(false);
}

void ModemScript::CatchUp() {
  int64_t now = LocalNowMs();
  // The first call at an instant sets the count to 0, so the 20002nd moves the clock, or the 12th
  // once a spin has been seen.
  if (now != lastCatchUpMs_) {
    lastCatchUpMs_ = now;
    sameInstantCount_ = 0;
  } else if (++sameInstantCount_ > (spun_ ? SpinLimitOnceSeen : SpinLimit)) {
    // Moving the clock lets the busy wait end, so the test fails instead of hanging.
    spun_ = true;
    AdvanceMs(1);
  }
  if (now >= escapeAtMs_) {
    escapeAtMs_ = INT64_MAX;
    plusCount_ = 0;
    online_ = false;
    ++escapes_;
    Send(escapeReply_);
  }
}

int64_t ModemScript::NextDeadlineMs() { return escapeAtMs_; }

void ScriptedModemTest::SetUp() {
  ScriptedPortTest::SetUp();
  // Replaces the base fixture's line, so it must come before the script, which attaches to the
  // line it finds.
  Reopen(ModemRingSize, ModemRingSize);
  script = std::make_unique<ModemScript>();
  ModemCreate(modem, port);
  ASSERT_EQ(GetLastPortError(), 0);
  ASSERT_FALSE(modem.IsNil());
}

void ScriptedModemTest::TearDown() {
  EXPECT_FALSE(script->spunWithoutIdling()) << "a wait polled without giving the time slice away";
  ModemFree(modem);
  script.reset();
  ScriptedPortTest::TearDown();
}
