/*
 * Runs modem commands against a scripted line that logs each sent byte with its time and plays
 * back prepared answers. A test prepares the script and fields of the modem record, calls a Modem
 * function, then compares the bytes sent, the code in LastPortError and the record. Waits are
 * checked in timer ticks as well as milliseconds, because they count whole ticks while the script
 * logs milliseconds.
 */
#include "comm/modem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/port_api.h"
#include "comm/testing/modem_script.h"
#include "comm/testing/scripted_line.h"
#include "platform/machine/clock.h"
#include "support/alloc.h"
#include "support/port_error.h"

namespace {

// One timer tick in milliseconds, about 54.93. The default time-outs of 182 and 1092 ticks are
// therefore about 10 and 60 seconds.
constexpr double MsPerTick = 92000.0 / 1675;

bool abortNow = false;
bool AbortWhenAsked() { return abortNow; }

class ModemTest : public ScriptedModemTest {
 protected:
  void SetUp() override {
    ScriptedModemTest::SetUp();
    // The flag outlives a test, so one that left it true would abort the waits of a later test
    // that installs AbortWhenAsked.
    abortNow = false;
  }
  ModemState& state() { return ModemRecord(modem); }
  // Gaps between the bytes sent, from the first on.
  std::vector<int64_t> Gaps() const {
    std::vector<int64_t> gaps;
    const auto& sent = script->sent();
    for (size_t i = 1; i < sent.size(); ++i) gaps.push_back(sent[i].atMs - sent[i - 1].atMs);
    return gaps;
  }
};

}  // namespace

TEST_F(ModemTest, EveryCommandOfTheTableIsBuiltFromItsRow) {
  struct Case {
    uint8_t id;
    int16_t numArg;
    const char* sent;
  };
  // A numArg of -1 leaves the number out, while 0 is sent as a digit: id 7 gives ATH0 for 0 and
  // ATH for -1. Ids 2 and 21 go out without the prefix and the closing carriage return.
  const Case cases[] = {
      {1, -1, "ATA\r"},          {2, -1, "A/"},      {3, 1, "ATC1\r"},
      {4, 5551, "ATD5551\r"},    {5, 0, "ATE0\r"},   {6, 1, "ATF1\r"},
      {7, 0, "ATH0\r"},          {7, -1, "ATH\r"},   {8, 2, "ATM2\r"},
      {9, -1, "ATO\r"},          {10, 0, "ATQ0\r"},  {11, 0, "ATS0\r"},
      {12, 7, "ATS7\r"},         {13, -1, "ATP\r"},  {14, 1, "ATV1\r"},
      {15, 4, "ATX4\r"},         {16, -1, "ATZ\r"},  {17, -1, "ATT\r"},
      {19, 1, "AT&C1\r"},        {20, 2, "AT&D2\r"}, {21, -1, "+++"},
      {16, 32767, "ATZ32767\r"},
  };
  // No answers are scripted here, so with waiting left on the commands would time out instead of
  // ending with 0.
  state().waitForResponse = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    script->ClearSent();
    ModemCommand(modem, c.id, c.numArg);
    EXPECT_EQ(GetLastPortError(), 0);
    EXPECT_EQ(script->SentText(), c.sent);
    EXPECT_EQ(state().commandFlags, 0);
  }
}

TEST_F(ModemTest, CommandNotInTheTableSendsNothing) {
  for (uint8_t id : {0, 18, 22, 255}) {
    SCOPED_TRACE(id);
    ModemCommand(modem, id, -1);
    EXPECT_EQ(GetLastPortError(), 12931);
  }
  EXPECT_TRUE(script->sent().empty());
}

TEST_F(ModemTest, CommandIsAnsweredAndTheOldInputDropped) {
  script->Answer("ATZ", "\r\nOK\r\n", 300);
  // Delivered before the command starts, RING is stale input; were it not dropped, it could be
  // taken as the answer to ATZ.
  line->Receive("\r\nRING\r\n");
  line->Deliver();
  ModemCommand(modem, ModemCmdReset, -1);
  EXPECT_EQ(GetLastPortError(), 0);
  EXPECT_EQ(state().responseText.ToStdString(), "OK");
}

TEST_F(ModemTest, EchoingModemIsAnsweredToo) {
  script->SetEcho(true);
  script->Answer("ATE1", "\r\nOK\r\n");
  script->Answer("ATV0", "0\r");
  script->Answer("ATD5551", "\r\nBUSY\r\n", 4000);
  ModemCommand(modem, ModemCmdEcho, 1);
  EXPECT_EQ(GetLastPortError(), 0);
  // The text answer has set verbose, which starts out false. The bare 0 that answers ATV0 is
  // numeric, so verbose goes back to false and the code is kept in numericCode.
  EXPECT_TRUE(state().verbose);
  ModemCommand(modem, ModemCmdVerbose, 0);
  EXPECT_EQ(GetLastPortError(), 0);
  EXPECT_FALSE(state().verbose);
  EXPECT_EQ(state().numericCode, 0);
  ModemCommand(modem, ModemCmdDial, 5551);
  EXPECT_EQ(GetLastPortError(), 9945);
}

TEST_F(ModemTest, BytesArePacedAfterTheGuardPause) {
  for (uint16_t guard : {0, 2, 5}) {
    SCOPED_TRACE(guard);
    state().guardTicks = guard;
    script->ClearSent();
    script->Answer("ATH0", "\r\nOK\r\n");
    int64_t start = LocalNowMs();
    ModemCommand(modem, ModemCmdHangUp, 0);
    EXPECT_EQ(GetLastPortError(), 0);
    ASSERT_EQ(script->SentText(), "ATH0\r");
    int64_t firstAfter = script->sent().front().atMs - start;
    // Another 10 ms follow the pause before the first byte. A guard of 2 ticks gives at least 2 *
    // 54.93 + 10, about 120 ms, and at most 5 * 54.93 + 10, about 285 ms.
    EXPECT_GE(firstAfter, guard * MsPerTick + 10);
    // The timer's own tick, and one pass of the wait: a time-slice release is two idle waits
    // (INT 15h, INT 2Fh) of at most a tick each.
    EXPECT_LE(firstAfter, (guard + 3) * MsPerTick + 10);
    for (int64_t gap : Gaps()) {
      EXPECT_GE(gap, 10);
      EXPECT_LT(gap, 15);
    }
  }
}

TEST_F(ModemTest, CommandEndIsAddedOnlyWhereItBelongs) {
  struct Case {
    uint16_t flags;
    const char* text;
    const char* sent;
  };
  // The end character is added when the flag is set and the text does not already hold one.
  const Case cases[] = {
      {CmdFlagAppendEnd, "ATZ", "ATZ\r"},
      {CmdFlagAppendEnd, "AT\rZ", "AT\rZ"},
      {0, "ATZ", "ATZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    script->ClearSent();
    state().commandFlags = c.flags;
    ModemSendCommand(modem, Str255(c.text));
    EXPECT_EQ(GetLastPortError(), 0);
    EXPECT_EQ(script->SentText(), c.sent);
  }
  script->ClearSent();
  state().commandFlags = CmdFlagAppendEnd;
  // 255 characters fill a Str255, so there is no room for the end character and the text goes out
  // without it.
  Str255 full(std::string(255, 'S'));
  ModemSendCommand(modem, full);
  EXPECT_EQ(script->sent().size(), 255u);
}

TEST_F(ModemTest, AbortDuringTheGuardPauseSendsNothing) {
  abortNow = true;
  PortSetAbortFunc(port, AbortWhenAsked);
  ModemCommand(modem, ModemCmdReset, -1);
  EXPECT_EQ(GetLastPortError(), 12926);
  EXPECT_TRUE(script->sent().empty());
}

TEST_F(ModemTest, ModemThatNeverAnswersTimesOut) {
  struct Case {
    uint8_t id;
    uint16_t shortTimeout;
    uint16_t ticks;
  };
  // Hang-up waits for shortTimeout, as the case with 40 shows; answer and dial wait for the long
  // time-out of 1092 ticks although shortTimeout is 182.
  const Case cases[] = {
      {ModemCmdHangUp, 182, 182},
      {ModemCmdHangUp, 40, 40},
      {ModemCmdAnswer, 182, 1092},
      {ModemCmdDial, 182, 1092},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    state().shortTimeout = c.shortTimeout;
    script->ClearSent();
    ModemCommand(modem, c.id, 0);
    // Counted from the last byte sent, so the guard pause and the pacing of the bytes do not enter
    // into it. The remainder by kMsPerDay turns the logged time into a time of day, which the tick
    // count is based on.
    int32_t waited = CurrentTick() - TicksForMsOfDay(script->sent().back().atMs % kMsPerDay);
    EXPECT_EQ(GetLastPortError(), 12923);
    EXPECT_GE(waited, c.ticks);
    EXPECT_LE(waited, c.ticks + 3);
  }
}

TEST_F(ModemTest, ConnectWithinTheLongWait) {
  state().reliableText = "ARQ";
  // 20000 ms is about 364 ticks: beyond the short time-out of 182, within the long one of 1092.
  // The rate ends at the slash, giving 2400, and the ARQ after it matches reliableText, which sets
  // reliable.
  script->Answer("ATA", "\r\nCONNECT 2400/ARQ\r\n", 20000);
  ModemCommand(modem, ModemCmdAnswer, -1);
  EXPECT_EQ(GetLastPortError(), 9941);
  EXPECT_EQ(state().connectRate, 2400);
  EXPECT_TRUE(state().reliable);
  EXPECT_TRUE(PortCarrierDetect(port));
}

TEST_F(ModemTest, EscapeKeepsSilenceOnBothSides) {
  struct Case {
    int64_t modemGuardMs;
    uint16_t commandPauseTicks;
  };
  auto ticks = [](int64_t ms) { return int32_t(TicksForMsOfDay(ms % kMsPerDay)); };
  // The escape's silence of 27 ticks lasts about 1483 ms, so a modem asking for 1450 ms still
  // recognises it. With a pause of 0, the escape's own guard is the sole silence before the first
  // byte.
  for (Case c : {Case{1000, 2}, Case{1450, 2}, Case{1000, 0}}) {
    SCOPED_TRACE(std::to_string(c.modemGuardMs) + " ms, pause " +
                 std::to_string(c.commandPauseTicks));
    state().guardTicks = c.commandPauseTicks;
    script->SetEscape(c.modemGuardMs, "+++", "\r\nOK\r\n");
    script->GoOnline();
    script->ClearSent();
    int escapes = script->escapesRecognised();
    int64_t start = LocalNowMs();
    ModemEscape(modem);
    int64_t end = LocalNowMs();
    EXPECT_EQ(GetLastPortError(), 0);
    EXPECT_EQ(script->escapesRecognised(), escapes + 1);
    EXPECT_FALSE(script->online());
    ASSERT_EQ(script->SentText(), "+++");
    EXPECT_GE(script->sent().front().atMs - start, 27 * MsPerTick);
    // The guard, then the command's own pause, each up to 2 ticks more to the tick.
    EXPECT_LE(script->sent().front().atMs - start,
              (27 + 2 + c.commandPauseTicks + 2) * MsPerTick + 10);
    EXPECT_GE(end - script->sent().back().atMs, 27 * MsPerTick);
    // 27 whole ticks on each side: the silence ends with the 28th change of the tick count.
    EXPECT_EQ(ticks(end) - ticks(script->sent().back().atMs), 28);
    if (c.commandPauseTicks == 0) {
      EXPECT_EQ(ticks(script->sent().front().atMs) - ticks(start), 28);
    }
    for (int64_t gap : Gaps()) EXPECT_EQ(gap, 10);
    // The flag starts out true and has to be true here too, or the next command would not wait for
    // its answer.
    EXPECT_TRUE(state().waitForResponse);
    EXPECT_EQ(state().responseText.ToStdString(), "OK");
  }
}

// The escape looks for its own three bytes coming back before the answer; a modem that does
// not echo them has its answer taken by that look.
TEST_F(ModemTest, EscapeWithoutItsEchoTimesOut) {
  script->SetEscape(1000, "", "\r\nOK\r\n");
  script->GoOnline();
  ModemEscape(modem);
  EXPECT_EQ(script->escapesRecognised(), 1);
  EXPECT_EQ(GetLastPortError(), 12923);
}

TEST_F(ModemTest, EscapeNeedsItsTableEntry) {
  // A table without the escape makes the lookup fail as for an unknown id, before a byte is sent
  // and with waitForResponse still true.
  static const uint8_t OnlyHangUp[] = {3, CmdFlagPrefix | CmdFlagAppendEnd, 'H', ModemCmdHangUp, 0};
  state().commandTable = OnlyHangUp;
  ModemEscape(modem);
  EXPECT_EQ(GetLastPortError(), 12931);
  EXPECT_TRUE(script->sent().empty());
  EXPECT_TRUE(state().waitForResponse);
}

TEST_F(ModemTest, HangUpByDtrHoldsItLowForEightTicks) {
  script->GoOnline();
  // A rate other than 0, so that the 0 checked at the end shows the hang-up cleared it.
  state().connectRate = 2400;
  ModemHangUp(modem, 0, true);
  EXPECT_EQ(GetLastPortError(), 0);
  const auto& changes = script->dtrChanges();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_FALSE(changes[0].dtr);
  EXPECT_TRUE(changes[1].dtr);
  // Eight whole ticks: DTR comes back with the ninth change of the tick count after the drop.
  int64_t lowMs = changes[1].atMs - changes[0].atMs;
  EXPECT_GE(lowMs, 8 * MsPerTick);
  EXPECT_LE(lowMs, 10 * MsPerTick);
  int32_t lowTicks = int32_t(TicksForMsOfDay(changes[1].atMs % kMsPerDay)) -
                     int32_t(TicksForMsOfDay(changes[0].atMs % kMsPerDay));
  EXPECT_EQ(lowTicks, 9) << lowMs << " ms";
  EXPECT_TRUE(line->Dtr());
  EXPECT_FALSE(PortCarrierDetect(port));
  EXPECT_EQ(state().connectRate, 0);
  EXPECT_TRUE(script->sent().empty());
}

// The number goes on to the hang-up command, where -1 again means none. The modem has to leave
// online mode first, so +++ goes out ahead of ATH, and DTR is not touched on this path.
TEST_F(ModemTest, HangUpByCommandEscapesThenSendsH) {
  struct Case {
    int16_t numArg;
    const char* command;
  };
  for (const Case& c : {Case{0, "ATH0"}, Case{-1, "ATH"}}) {
    SCOPED_TRACE(c.command);
    script->SetEscape(1000, "+++", "\r\nOK\r\n");
    script->Answer(c.command, "\r\nOK\r\n", 200);
    script->GoOnline();
    script->ClearSent();
    state().connectRate = 14400;
    ModemHangUp(modem, c.numArg, false);
    EXPECT_EQ(GetLastPortError(), 0);
    EXPECT_EQ(script->SentText(), std::string("+++") + c.command + "\r");
    EXPECT_FALSE(PortCarrierDetect(port));
    EXPECT_EQ(state().connectRate, 0);
    EXPECT_TRUE(script->dtrChanges().empty());
  }
}

TEST_F(ModemTest, HangUpCommandUnansweredTimesOut) {
  // The escape is answered but ATH0 is not. The rate is cleared all the same, so a failed hang-up
  // does not leave an old rate in the record.
  script->SetEscape(1000, "+++", "\r\nOK\r\n");
  script->GoOnline();
  state().connectRate = 2400;
  ModemHangUp(modem, 0, false);
  EXPECT_EQ(GetLastPortError(), 12923);
  EXPECT_EQ(script->SentText(), "+++ATH0\r");
  EXPECT_EQ(state().connectRate, 0);
}

TEST_F(ModemTest, CreateReportsShortMemory) {
  std::vector<std::pair<FarPtr, uint16_t>> taken;
  // Going down in size fills the gaps that the larger blocks leave, until not even 16 bytes can be
  // had and ModemCreate fails with 8.
  for (uint16_t size : {65000, 4096, 256, 16}) {
    FarPtr p;
    while (TryAlloc(p, size)) taken.emplace_back(p, size);
  }
  FarPtr another;
  ModemCreate(another, port);
  EXPECT_EQ(GetLastPortError(), 8);
  EXPECT_TRUE(another.IsNil());
  for (auto& [p, size] : taken) ReleaseBlock(p, size);
  ModemCreate(another, port);
  EXPECT_EQ(GetLastPortError(), 0);
  ASSERT_FALSE(another.IsNil());
  EXPECT_EQ(ModemRecord(another).shortTimeout, 182);
  EXPECT_EQ(ModemRecord(another).atPrefix.ToStdString(), "AT");
  ModemFree(another);
  EXPECT_TRUE(another.IsNil());
}

TEST_F(ModemTest, CreateFillsTheDefaults) {
  const ModemState& m = state();
  EXPECT_EQ(m.port, port);
  EXPECT_EQ(m.lineBuffer.Length(), 0);
  EXPECT_FALSE(m.verbose);
  EXPECT_TRUE(m.waitForResponse);
  EXPECT_EQ(m.crChar, 13);
  EXPECT_EQ(m.lfChar, 10);
  EXPECT_EQ(m.rateEndChar, '/');
  EXPECT_EQ(m.shortTimeout, 182);
  EXPECT_EQ(m.longTimeout, 1092);
  EXPECT_EQ(m.guardTicks, 2);
  EXPECT_EQ(m.atPrefix.ToStdString(), "AT");
  EXPECT_EQ(m.commandEnd, 13);
  EXPECT_EQ(m.commandFlags, 0);
  EXPECT_EQ(m.responseText.Length(), 0);
  // -1 stands for no numeric answer yet, since 0 is a code a modem can send.
  EXPECT_EQ(m.numericCode, -1);
  EXPECT_EQ(m.reliableText.Length(), 0);
  EXPECT_FALSE(m.reliable);
  EXPECT_EQ(m.connectRate, 0);
}
