#include "core/key_input.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "comm/com_port.h"
#include "comm/port_api.h"
#include "comm/port_device_table.h"
#include "comm/timers.h"
#include "console/testing/video_cells.h"
#include "core/call_state.h"
#include "core/host_files.h"
#include "core/host_records.h"
#include "core/key_codes.h"
#include "core/sysop_key_hook.h"
#include "core/testing/remote_call_fixture.h"
#include "output/door_output.h"
#include "platform/bios/keyboard.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "platform/runtime/crt.h"
#include "platform/testing/stepped_host_clock.h"

namespace {

constexpr int64_t Second = 1000;
// The text goes one row up, then the cursor comes down again and moves left by the length of the
// text, 38 columns here and 53 in the two-minute warning. A change of wording must change that
// count too.
constexpr const char* InactivityWarning =
    "\x1b[1A\a\aWarning: Inactivity timeout in 60 sec.\x1b[1B\x1b[38D";
constexpr const char* TwoMinuteWarning =
    "\x1b[1A\a\aWarning: Less then 2 minutes remaining for this call.\x1b[1B\x1b[53D";
constexpr const char* TimeLimitMessage =
    "\x1b[0;37;40m\r\nYour time limit has expired, please call back tomorrow.";

using KeyInputTest = RemoteCallTest;

// The watch on time alone, with the inactivity watch out of the way.
void NoInactivityWatch() {
  // Two hours is longer than any wait in these tests. StartWait loads the timer from
  // inactivityTimeout, so this has to run before DoorGetChar; a wait already begun keeps its old
  // length.
  Call.inactivityWarning = 3600;
  Call.inactivityTimeout = 7200;
}

// An extended key reads as 0 and then its scan code, so LocalReadKey reads twice for it. The 'x'
// has a character of its own, and its scan code 0x2D plays no part.
TEST_F(KeyInputTest, LocalExtendedKeysAreFolded) {
  PushBiosKey(BiosKey{0, 0x48, 0});
  PushBiosKey(BiosKey{'x', 0x2D, 0});
  PushBiosKey(BiosKey{0, 0x3B, 0});
  EXPECT_EQ(LocalReadKey(), KeyUp);
  EXPECT_EQ(LocalReadKey(), 'x');
  EXPECT_EQ(LocalReadKey(), KeyF1);
}

struct CursorCase {
  std::string bytes;
  uint8_t key;
};

class CallerCursorKeyTest : public RemoteCallTest,
                            public ::testing::WithParamInterface<CursorCase> {};

TEST_P(CallerCursorKeyTest, FoldedLikeTheLocalKeys) {
  line->Receive(GetParam().bytes);
  uint8_t key = 0;
  EXPECT_EQ(RunDoor([&] { key = DoorReadKey(); }), 0);
  EXPECT_EQ(key, GetParam().key);
}

// The last four cases are the ways out of the folding. ESC [ Z has no cursor code and gives the
// letter, ESC X drops the ESC, and a plain q never enters the sequence. The NUL equals NoKey, so
// DoorGetChar passes over it and returns the z; the explicit length 2 keeps that NUL in the
// string.
INSTANTIATE_TEST_SUITE_P(
    Sequences, CallerCursorKeyTest,
    ::testing::Values(CursorCase{"\x1b[A", KeyUp}, CursorCase{"\x1b[B", KeyDown},
                      CursorCase{"\x1b[C", KeyRight}, CursorCase{"\x1b[D", KeyLeft},
                      CursorCase{"\x1b[H", KeyHome}, CursorCase{"\x1b[K", KeyEnd},
                      CursorCase{"\x1b[a", KeyUp}, CursorCase{"\x1b[Z", 'Z'},
                      CursorCase{"\x1bX", 'X'}, CursorCase{"q", 'q'},
                      CursorCase{std::string("\x00z", 2), 'z'}));

struct NulCase {
  const char* name;
  std::string bytes;
  std::string keys;  // what DoorReadKey returns, one call each
};

void PrintTo(const NulCase& c, std::ostream* os) { *os << c.name; }

class NulByteTest : public RemoteCallTest, public ::testing::WithParamInterface<NulCase> {};

// A byte 0 is no key and no reason to wait: what came with it is taken at once. The bytes come
// in one piece while the door waits; the sysop's key typed a second later must come after every
// key the caller sent before it.
TEST_P(NulByteTest, CostsNoWait) {
  line->ReceiveAfterMs(100, GetParam().bytes);
  TypeLocalKeyAfterMs(Second, BiosKey{'L', 0x26, 0});
  std::string keys;
  EXPECT_EQ(RunDoor([&] {
              for (size_t i = 0; i <= GetParam().keys.size(); ++i) keys += char(DoorReadKey());
            }),
            0);
  EXPECT_EQ(keys, GetParam().keys + "L");
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, NulByteTest,
    ::testing::Values(NulCase{"NulThenC", std::string("\0C", 2), "C"},
                      NulCase{"EnterAsCrNul", std::string("\r\0x\r\0\r\0y", 8), "\rx\r\ry"},
                      NulCase{"NulRun", std::string(4000, '\0') + "C", "C"},
                      NulCase{"NulBeforeCursorKey", std::string("\0\x1b[A", 4), "\xc8"}),
    [](const ::testing::TestParamInfo<NulCase>& info) { return std::string(info.param.name); });

// The delays add up: '[' comes 100 ms after the ESC and 'B' at 140 ms. Only the gap after the ESC
// is bound by EscapeWaitTicks; once '[' is there, DoorGetChar waits for the letter as for any
// other key.
TEST_F(KeyInputTest, CursorKeySplitAcrossReads) {
  line->Receive("\x1b");
  line->ReceiveAfterMs(100, "[");
  line->ReceiveAfterMs(40, "B");
  uint8_t key = 0;
  EXPECT_EQ(RunDoor([&] { key = DoorReadKey(); }), 0);
  EXPECT_EQ(key, KeyDown);
}

// The rest of the sequence comes two seconds late, when the ESC has already been returned.
// DoorReadKey keeps no memory of it, so '[' and 'A' arrive as two ordinary keys.
TEST_F(KeyInputTest, LoneEscStaysEscAfterAShortWait) {
  line->Receive("\x1b");
  line->ReceiveAfterMs(2 * Second, "[A");
  uint8_t keys[3] = {};
  int64_t escAfterMs = 0;
  EXPECT_EQ(RunDoor([&] {
              int64_t start = ElapsedMs();
              keys[0] = DoorReadKey();
              escAfterMs = ElapsedMs() - start;
              keys[1] = DoorReadKey();
              keys[2] = DoorReadKey();
            }),
            0);
  EXPECT_EQ(keys[0], KeyEsc);
  // The wait itself, plus the poll that took the ESC (two slices of at most a tick each).
  EXPECT_GE(escAfterMs, 50);
  EXPECT_LE(escAfterMs, 250 + 2 * 55);
  EXPECT_EQ(keys[1], '[');
  EXPECT_EQ(keys[2], 'A');
}

// Every look at the port for a received byte, with the tick it saw; each look moves the clock
// a few milliseconds, so a wait is counted in looks, whatever a time-slice release does.
std::vector<int32_t> charReadyTicks;
// The device table holds plain function pointers, which carry no state, so the saved entry and the
// list of ticks live outside the test.
bool (*realCharReady)(FarPtr) = nullptr;
bool CountedCharReady(FarPtr port) {
  charReadyTicks.push_back(CurrentTick());
  AdvanceMs(5);
  return realCharReady(port);
}

// The ESC wait is three whole ticks from its start: it gives up at the fourth change of the
// tick count, 165 to 220 ms.
TEST_F(KeyInputTest, LoneEscWaitsThreeTicksForTheRestOfACursorKey) {
  line->Receive("\x1b");
  uint8_t key = 0;
  EXPECT_EQ(RunDoor([&] {
              // With the idle advance off, only the 5 ms of each look move the clock. That is
              // about eleven looks to a tick, so no tick passes unseen.
              SetManualClockAdvancesWhenIdle(false);
              charReadyTicks.clear();
              realCharReady = portDeviceTable.portCharReady;
              portDeviceTable.portCharReady = CountedCharReady;
              key = DoorReadKey();
              portDeviceTable.portCharReady = realCharReady;
              SetManualClockAdvancesWhenIdle(true);
            }),
            0);
  EXPECT_EQ(key, KeyEsc);
  // The first look found the ESC; the wait's looks follow.
  ASSERT_GE(charReadyTicks.size(), 3u);
  // Entry 1 is the first look after the timer was started, and the last entry is the look
  // DoorReadKey makes once the loop has ended. A wait begun in tick 10 thus has to end in tick 14.
  EXPECT_EQ(charReadyTicks.back() - charReadyTicks[1], 4);
}

struct WarningCase {
  int64_t keyAtMs;
  bool warned;
};

class InactivityWarningTest : public RemoteCallTest,
                              public ::testing::WithParamInterface<WarningCase> {};

TEST_P(InactivityWarningTest, OnceAt120SecondsWithTheCursorPutBack) {
  line->ReceiveAfterMs(GetParam().keyAtMs, "y");
  uint8_t key = 0;
  int x = 0, y = 0;
  EXPECT_EQ(RunDoor([&] {
              // The position is sent row first, so column 10, row 5 becomes ESC [5;10H at the head
              // of the expected output.
              DoorGotoXY(10, 5);
              key = DoorGetChar();
              x = WhereX();
              y = WhereY();
            }),
            0);
  EXPECT_EQ(key, 'y');
  std::string expected = "\x1b[5;10H";
  if (GetParam().warned) expected += InactivityWarning;
  EXPECT_EQ(line->Sent(), expected);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 5);
  if (GetParam().warned) {
    // The warning stands on row 4, one above the cursor. Moving up keeps the column, so nine
    // blanks come before the text that starts in column 10.
    EXPECT_EQ(RowText(4), "         Warning: Inactivity timeout in 60 sec.");
  }
}

INSTANTIATE_TEST_SUITE_P(Times, InactivityWarningTest,
                         ::testing::Values(WarningCase{119 * Second, false},
                                           WarningCase{120 * Second, true},
                                           WarningCase{121 * Second, true},
                                           WarningCase{179 * Second, true}));

// Inactivity ends the door with exit code 0, unlike a lost carrier, which gives 99. The caller
// gets the warning first and the timeout screen a minute later.
TEST_F(KeyInputTest, InactivityEndsTheCallAt180Seconds) {
  std::string out;
  EXPECT_EQ(RunDoor([] { DoorGetChar(); }, &out), 0);
  std::string sent = line->Sent();
  std::string head = std::string(InactivityWarning) + TimeoutScreen + "\r\n" + "\x1b[0;37m";
  ASSERT_EQ(sent.substr(0, head.size()), head);
  // The time of the report may fall just before or on 10:18:00, so the pattern accepts both
  // seconds.
  EXPECT_TRUE(std::regex_match(sent.substr(head.size()),
                               std::regex("TELViK: Inactivity occured at 10:1(7:59|8:00) on "
                                          "Monday December 21, 2026\\.")))
      << sent.substr(head.size());
  EXPECT_TRUE(line->Dtr()) << "DTR raised again after the hang-up";
  EXPECT_EQ(out, "");
}

// The keys come at 90 s and 150 s of a three-minute call. The second one is read in a new wait,
// and StartWait clears the inactivity warning flag but not the two-minute one, so the text may
// appear only once.
TEST_F(KeyInputTest, TwoMinuteWarningOncePerCall) {
  Prepare(3);
  line->ReceiveAfterMs(90 * Second, "a");
  line->ReceiveAfterMs(60 * Second, "b");
  std::string keys;
  EXPECT_EQ(RunDoor([&] {
              NoInactivityWatch();
              keys += char(DoorGetChar());
              keys += char(DoorGetChar());
            }),
            0);
  EXPECT_EQ(keys, "ab");
  EXPECT_EQ(line->Sent(), TwoMinuteWarning);
}

struct TwoMinuteCase {
  int16_t minutesLeft;
  int64_t keyAtMs;
  bool warned;
};

class TwoMinuteWarningTest : public RemoteCallTest,
                             public ::testing::WithParamInterface<TwoMinuteCase> {};

// The call starts at 10:15:00: with 3 minutes the count falls to 2 at 10:16.
TEST_P(TwoMinuteWarningTest, AtTwoMinutesLeftAndNotBefore) {
  Prepare(GetParam().minutesLeft);
  line->ReceiveAfterMs(GetParam().keyAtMs, "k");
  uint8_t key = 0;
  EXPECT_EQ(RunDoor([&] {
              NoInactivityWatch();
              key = DoorGetChar();
            }),
            0);
  EXPECT_EQ(key, 'k');
  EXPECT_EQ(line->Sent(), GetParam().warned ? TwoMinuteWarning : "");
}

INSTANTIATE_TEST_SUITE_P(Minutes, TwoMinuteWarningTest,
                         ::testing::Values(TwoMinuteCase{3, 59 * Second, false},
                                           TwoMinuteCase{3, 61 * Second, true},
                                           TwoMinuteCase{2, 1 * Second, true}));

// Counts the machine's service points: each idle wake is one or more of them.
class ServicePointCounter final : public ServicedDevice {
 public:
  ServicePointCounter() { AddServicedDevice(this); }
  ~ServicePointCounter() override { RemoveServicedDevice(this); }
  void CatchUp() override { ++count; }
  int count = 0;
};

// An idle key wait sleeps until its watch has something to do, not a tick at a time, and still
// takes the key the moment it comes and ends an idle caller on time.
TEST_F(KeyInputTest, AnIdleKeyWaitWakesOnlyWhenItHasSomethingToDo) {
  Prepare(60);
  line->ReceiveAfterMs(100 * Second, "k");
  int64_t keyAtMs = 0;
  int wakes = 0;
  EXPECT_EQ(RunDoor([&] {
              ServicePointCounter counter;
              DoorGetChar();
              keyAtMs = ElapsedMs();
              wakes = counter.count;
            }),
            0);
  EXPECT_GE(keyAtMs, 100 * Second);
  EXPECT_LE(keyAtMs, 100 * Second + 10);
  // A tick at a time, 100 seconds are 1820 wakes.
  EXPECT_LT(wakes, 200);
}

struct TimeLimitCase {
  int16_t minutesLeft;
  int64_t endsAfterMs;
};

class TimeLimitTest : public RemoteCallTest, public ::testing::WithParamInterface<TimeLimitCase> {};

TEST_P(TimeLimitTest, EndsTheCallWhenNoMinutesAreLeft) {
  Prepare(GetParam().minutesLeft);
  int64_t endedAtMs = 0;
  EXPECT_EQ(RunDoor([&] {
              NoInactivityWatch();
              DoorGetChar();
            }),
            0);
  // DoorGetChar does not return in this test, so the time is taken after RunDoor has come back.
  endedAtMs = ElapsedMs();
  EXPECT_EQ(line->Sent(), std::string(TwoMinuteWarning) + TimeLimitMessage);
  EXPECT_GE(endedAtMs, GetParam().endsAfterMs);
  EXPECT_LE(endedAtMs, GetParam().endsAfterMs + 2 * Second);
}

// One minute left lasts 60 s. Zero and a negative count both end the call at once, yet the
// two-minute warning is still sent ahead of the farewell.
INSTANTIATE_TEST_SUITE_P(Minutes, TimeLimitTest,
                         ::testing::Values(TimeLimitCase{1, 60 * Second}, TimeLimitCase{0, 0},
                                           TimeLimitCase{-5, 0}));

// The key comes after 300 s with no minutes left, so the time limit would end the call long before
// it. The inactivity watch has to be out of the way as well, as its 180 s are shorter than this
// wait.
TEST_F(KeyInputTest, NoTimeWatchWithTheOverrideSwitch) {
  Prepare(0, {"-T"});
  line->ReceiveAfterMs(5 * 60 * Second, "k");
  uint8_t key = 0;
  EXPECT_EQ(RunDoor([&] {
              NoInactivityWatch();
              key = DoorGetChar();
            }),
            0);
  EXPECT_EQ(key, 'k');
  EXPECT_EQ(line->Sent(), "");
}

// The 'x' is already waiting, but each round of DoorGetChar checks the carrier before it looks at
// the keyboard or the port, so the byte is not delivered.
TEST_F(KeyInputTest, CarrierLossEndsWith99BeforeATypedKey) {
  line->Receive("x");
  line->SetCarrier(false);
  std::string out;
  bool returned = false;
  EXPECT_EQ(RunDoor(
                [&] {
                  DoorGetChar();
                  returned = true;
                },
                &out),
            99);
  EXPECT_FALSE(returned);
  EXPECT_EQ(out, "No carrier..., Exiting with error level 99.\r\n");
}

// Drops the carrier of a line at a set time.
class CarrierDrop final : public ServicedDevice {
 public:
  // The device is registered by its address for as long as it lives, and it keeps a reference to
  // the line, so the line must outlive it.
  CarrierDrop(ScriptedLine& line, int64_t atMs) : line_(line), atMs_(atMs) {
    AddServicedDevice(this);
  }
  ~CarrierDrop() override { RemoveServicedDevice(this); }
  void CatchUp() override {
    if (LocalNowMs() >= atMs_) line_.SetCarrier(false);
  }
  int64_t NextDeadlineMs() override { return atMs_; }

 private:
  ScriptedLine& line_;
  int64_t atMs_;
};

// Held by flow control: the caller's modem keeps CTS down, with the port set-up's RTS/CTS flow.
TEST_F(KeyInputTest, CarrierLossWhileTheTransmitterIsHeld) {
  line->SetModemLines(ModemStatusDcd);
  line->Receive("x");
  CarrierDrop drop(*line, LocalNowMs() + 5 * Second);
  bool returned = false;
  EXPECT_EQ(RunDoor([&] {
              PortHardwareFlowOn(Call.port, 4000, 500, 0x0A);
              FillTransmitRing();
              DoorGetChar();
              returned = true;
            }),
            99);
  EXPECT_FALSE(returned);
}

struct HeldLineCase {
  const char* name;
  bool carrierCheck;  // off as -C leaves it
  bool carrier;
  int16_t minutesLeft;  // with the two-minute warning given earlier in the call
  // When false, the inactivity limit is moved out of reach, which leaves the time limit as the
  // only thing that can end the wait.
  bool inactivityWatch;
  const char* farewell;  // on the local screen when the call has ended
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HeldLineCase. Failures then show the case name instead of raw bytes.
void PrintTo(const HeldLineCase& c, std::ostream* os) { *os << c.name; }

class HeldTransmitterTest : public RemoteCallTest,
                            public ::testing::WithParamInterface<HeldLineCase> {};

// The caller's byte waits behind a full transmit ring that flow control holds for half an hour:
// only the watch running in that wait ends the call while the line is still held.
TEST_P(HeldTransmitterTest, KeyReadEndsByTheWatchdog) {
  const HeldLineCase& c = GetParam();
  Prepare(c.minutesLeft);
  line->SetCarrier(c.carrier);
  line->HoldTransmitForMs(30 * 60 * Second);
  line->Receive("x");
  uint8_t key = 0;
  EXPECT_EQ(RunDoor([&] {
              Call.carrierCheck = c.carrierCheck;
              Call.twoMinuteWarningGiven = true;
              if (!c.inactivityWatch) NoInactivityWatch();
              DoorInfo.SetU16(OffsetSecurityLevel, 77);
              FillTransmitRing();
              key = DoorGetChar();
            }),
            0);
  EXPECT_EQ(key, 0);
  EXPECT_TRUE(line->Sent().empty()) << "ended while the line was held";
  EXPECT_NE(ScreenText().find(c.farewell), std::string::npos) << ScreenText();
  EXPECT_EQ(uint8_t(home.Read("ZVXDOOR.DA0")[OffsetSecurityLevel]), 77) << "records written";
  EXPECT_NE(line->FirstDtrDrop(), nullptr) << "hung up";
  if (c.inactivityWatch) {
    EXPECT_GE(ElapsedMs(), 180 * Second);
  }
}

// The first case has no carrier and no carrier check, so inactivity must end it. The second keeps
// the carrier up throughout, and the third starts with no minutes left.
INSTANTIATE_TEST_SUITE_P(Lines, HeldTransmitterTest,
                         ::testing::Values(HeldLineCase{"NoCarrierCheck", false, false, 60, true,
                                                        "TELViK: Inactivity occured at"},
                                           HeldLineCase{"CarrierUp", true, true, 60, true,
                                                        "TELViK: Inactivity occured at"},
                                           HeldLineCase{"TimeLimit", true, true, 0, false,
                                                        "Your time limit has expired"}));

uint8_t takenKey = 0;
// Takes only 'S' and leaves a trace in takenKey, so a test can tell a hook that took the key from
// one that was not asked.
bool TakeS(uint8_t& key) {
  if (key != 'S') return false;
  takenKey = key;
  return true;
}

class SysopKeyTest : public RemoteCallTest {
 protected:
  void TearDown() override {
    // The hook is a global, so without this reset TakeS would stay in force for later tests.
    SysopKeyHook = NoSysopKey;
    RemoteCallTest::TearDown();
  }
};

// The sysop's key at 100 s starts the wait anew, which puts the warning at 220 s and the timeout
// at 280 s, and 'y' at 250 s falls between them. Without the restart the call would have ended at
// 180 s.
TEST_F(SysopKeyTest, TakenLocalKeyRestartsTheInactivityTimer) {
  SysopKeyHook = TakeS;
  TypeLocalKeyAfterMs(100 * Second, BiosKey{'S', 0x1F, 0});
  line->ReceiveAfterMs(250 * Second, "y");
  uint8_t key = 0;
  bool fromCaller = false;
  EXPECT_EQ(RunDoor([&] {
              key = DoorGetChar();
              fromCaller = Call.lastKeyFromCaller;
            }),
            0);
  EXPECT_EQ(takenKey, 'S');
  EXPECT_EQ(key, 'y');
  // The sysop's key had set lastKeyFromCaller to false; the StartWait after a taken key sets it
  // back to true.
  EXPECT_TRUE(fromCaller);
  EXPECT_EQ(line->Sent(), InactivityWarning) << "warned once, 120 s after the sysop's key";
}

// A local key reaches the door in two ways: the hook declines it, or sysopKeysDisabled keeps the
// hook from being asked. In the second case TakeS would take the 'S', so takenKey staying 0 proves
// that it was not called.
TEST_F(SysopKeyTest, KeyNotTakenIsReturnedAsALocalKey) {
  const struct {
    bool disabled;
    SysopKeyHandler hook;
  } cases[] = {{false, NoSysopKey}, {true, TakeS}};
  for (const auto& c : cases) {
    Prepare(60);
    SysopKeyHook = c.hook;
    takenKey = 0;
    PushBiosKey(BiosKey{'S', 0x1F, 0});
    uint8_t key = 0;
    bool fromCaller = true;
    EXPECT_EQ(RunDoor([&] {
                Call.sysopKeysDisabled = c.disabled;
                key = DoorGetChar();
                fromCaller = Call.lastKeyFromCaller;
              }),
              0);
    EXPECT_EQ(key, 'S');
    EXPECT_FALSE(fromCaller);
    EXPECT_EQ(takenKey, 0);
  }
}

TEST_F(KeyInputTest, KeyPressedAndFlushSeeThePortOnlyOnARemoteCall) {
  line->Receive("abc");
  // Each flag starts at the opposite of the expected value, so door code that ends early cannot
  // pass.
  bool remoteSees = false, localSees = true, afterFlush = true;
  EXPECT_EQ(RunDoor([&] {
              remoteSees = DoorKeyPressed();
              Call.localMode = true;
              localSees = DoorKeyPressed();
              Call.localMode = false;
              PushBiosKey(BiosKey{'l', 0x26, 0});
              // An extended key takes two reads. FlushAllInput goes through LocalReadKey, which
              // takes both, so no lone scan code is left behind as a key.
              PushBiosKey(BiosKey{0, 0x48, 0});
              FlushAllInput();
              afterFlush = DoorKeyPressed();
            }),
            0);
  EXPECT_TRUE(remoteSees);
  EXPECT_FALSE(localSees);
  EXPECT_FALSE(afterFlush);
}

TEST_F(KeyInputTest, GivingUpTheTimeSliceIsAnIdleWait) {
  int64_t before = ElapsedMs();
  for (int i = 0; i < 10; ++i) GiveUpTimeSlice();
  EXPECT_GT(ElapsedMs(), before) << "the manual clock moves only while the machine idles";
}

// The time a key spends between the keyboard and the door is idle time the door waits through:
// on the manual clock it shows as the clock moving.
TEST_F(KeyInputTest, AKeyReachesTheDoorWithoutAnotherWait) {
  int64_t waitingMs = -1, typedMs = -1;
  uint8_t waiting = 0, typed = 0;
  RunDoor([&] {
    PushBiosKey(BiosKey{'w', 0x11, 0});
    int64_t start = ElapsedMs();
    waiting = DoorGetChar();
    waitingMs = ElapsedMs() - start;
    // The first round finds nothing and gives up its slice. The key comes 30 ms later, and the
    // next round returns it before another slice is given away.
    TypeLocalKeyAfterMs(30, BiosKey{'k', 0x25, 0});
    start = ElapsedMs();
    typed = DoorGetChar();
    typedMs = ElapsedMs() - start;
  });
  EXPECT_EQ(waiting, 'w');
  EXPECT_EQ(waitingMs, 0) << "a key already waiting is taken without a release";
  EXPECT_EQ(typed, 'k');
  EXPECT_EQ(typedMs, 30) << "a release after the key arrived waited again";
}

constexpr int64_t Hour = 3600 * Second;

// The host's side of a key wait: time passes, the host's clock is set, a key is typed. The events
// are far enough apart in service points that the wait looks at the clock between any two.
class HostEvents final : public ServicedDevice {
 public:
  explicit HostEvents(std::vector<std::function<void()>> events) : events_(std::move(events)) {
    AddServicedDevice(this);
  }
  ~HostEvents() override { RemoveServicedDevice(this); }
  void CatchUp() override {
    // Service points are counted only while events remain, and every fortieth one runs the next
    // event. The index moves on before the event is called, so a CatchUp caused by the event
    // itself cannot run it twice.
    if (next_ < events_.size() && ++servicePoints_ % ServicePointsApart == 0) events_[next_++]();
  }
  // While events remain, the deadline is always now, so service keeps coming; after the last one
  // the device asks for none.
  int64_t NextDeadlineMs() override { return next_ < events_.size() ? LocalNowMs() : INT64_MAX; }

 private:
  static constexpr int ServicePointsApart = 40;
  std::vector<std::function<void()>> events_;
  size_t next_ = 0;
  int servicePoints_ = 0;
};

struct HostStepCase {
  const char* name;
  int64_t firstStepMs, secondStepMs;
};

// A local call on the host's clock, set while the door waits for a key (daylight saving ends
// or begins, NTP steps it).
class HostClockStepTest : public HostDirTest, public ::testing::WithParamInterface<HostStepCase> {
 protected:
  // The start lies 30 seconds before midnight, so the wait also crosses a change of date.
  SteppedHostClock host{DateTime{2026, 10, 25, 23, 59, 30, 0, 0}};
};

// The door function takes no parameters, so its events and its result pass through these globals.
std::vector<std::function<void()>> eventsDuringTheWait;
uint8_t keyAfterTheSteps;

void WaitForAKeyThenWriteBack() {
  LoadDoorInfo();
  LoadHostConfig();
  // Created after the records are loaded, so no service point of the loading counts towards the
  // first event.
  HostEvents events(eventsDuringTheWait);
  keyAfterTheSteps = DoorGetChar();
  SaveHostFiles();
}

TEST_P(HostClockStepTest, EndsNothingEarlyAndChargesTheMinutesUsed) {
  WriteRecord("ZVXDOOR.DA0", LocalCaller(0, 60));
  WriteRecord("ZAVRIX.CF0", Config(0));
  Call.homeDirectory = Str79(home.path() + "\\");
  UseHostClock();
  // 23:59:30 to 00:01:00 on the door's clock: the minutes 23:59, 0:00 and 0:01 are two used.
  eventsDuringTheWait = {
      [&] { host.Run(30 * Second); }, [&] { host.StepWall(GetParam().firstStepMs); },
      [&] { host.Run(30 * Second); }, [&] { host.StepWall(GetParam().secondStepMs); },
      [&] { host.Run(30 * Second); }, [] { PushBiosKey(BiosKey{'x', 0x2D, 0}); },
  };
  keyAfterTheSteps = 0;
  EXPECT_EQ(RunCaptured(WaitForAKeyThenWriteBack, nullptr), 0);
  EXPECT_EQ(keyAfterTheSteps, 'x') << "the wait ended before the key";
  std::string after = home.Read("ZVXDOOR.DA0");
  // The size is checked before the copy, because the copy writes as many bytes into the record as
  // the file holds.
  ASSERT_EQ(after.size(), size_t(DoorInfoSize));
  DoorInfoRecord written;
  std::copy(after.begin(), after.end(), written.bytes);
  // The call began with 60 minutes and used two. The result is the same for every pair of steps,
  // since a set clock is not time spent.
  EXPECT_EQ(written.I16(OffsetMinutesLeft), 58);
}

// The first two cases leave the wall clock an hour off until the end, while the last two bring it
// back before the key is typed.
INSTANTIATE_TEST_SUITE_P(Steps, HostClockStepTest,
                         ::testing::Values(HostStepCase{"BackAnHour", -Hour, 0},
                                           HostStepCase{"ForwardAnHour", Hour, 0},
                                           HostStepCase{"BackThenForward", -Hour, Hour},
                                           HostStepCase{"ForwardThenBack", Hour, -Hour}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
