/*
 * Checks the output calls on a scripted line: the bytes the caller gets, what the local screen
 * shows, and how a call ends when the carrier drops or the line takes nothing. DoorOutputTest sets
 * the call state by hand and reads the line back with Sent; the table suites for sequences and
 * expansion switches build on it. HeldLineTest runs a door through RunDoor instead, with the
 * transmit ring filled and the line held, so that a write has to wait and the program's end can be
 * examined.
 */
#include "output/door_output.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "comm/com_port.h"
#include "comm/port_api.h"
#include "comm/testing/scripted_port_fixture.h"
#include "console/local_ansi.h"
#include "console/testing/video_cells.h"
#include "core/call_state.h"
#include "core/host_records.h"
#include "core/key_input.h"
#include "core/testing/remote_call_fixture.h"
#include "output/screen_file.h"
#include "platform/hardware/sound.h"
#include "platform/machine/clock.h"
#include "platform/runtime/crt.h"
#include "platform/testing/machine_fixture.h"

namespace {

// A remote call on the scripted line with the carrier up and ANSI on.
class DoorOutputTest : public ScriptedPortTest {
 protected:
  // ResetCallState has to come before the fields of Call are set, or it would undo them. The sound
  // log is cleared last, so Beeped sees only what a test itself causes.
  void SetUp() override {
    ScriptedPortTest::SetUp();
    ResetCallState();
    DoorInfo = DoorInfoRecord{};
    HostConfig = HostConfigRecord{};
    DoorInfo.SetText<30>(OffsetUserName, Str30("JOHN DOE"));
    Call.port = port;
    Call.localMode = false;
    Call.ansiEnabled = true;
    line->SetCarrier(true);
    line->Deliver();
    LocalAnsiStart();
    ClrScr();
    ClearSoundLog();
  }
  void TearDown() override {
    // Call outlives the fixture, so it must not keep the port of a finished test. With a nil port
    // CheckCarrier and SendChar return at once.
    Call.port = FarPtr();
    ScriptedPortTest::TearDown();
  }
  // Everything the caller has received so far (and forgets it).
  std::string Sent() {
    // The count bounds the loop, so a line that never drains makes the comparison fail instead of
    // hanging the test. Because TakeSent empties the record, each expectation covers only the
    // bytes since the previous call.
    for (int i = 0; i < 100 && PortOutCount(port) > 0; ++i) PortIdle();
    PortIdle();
    return line->TakeSent();
  }
  // Compares cursor and current attribute as well as the cells, so two byte streams that draw the
  // same picture but end in another state still differ.
  struct Screen {
    std::vector<uint16_t> cells;
    int x, y;
    uint8_t attr;
    bool operator==(const Screen&) const = default;
  };
  static Screen Snapshot() {
    Screen s{{}, WhereX(), WhereY(), TextAttr};
    // Each cell packs the character into the low byte and the attribute into the high one: 'A' in
    // 0x07 is 0x0741.
    for (int row = 1; row <= kVideoRows; ++row)
      for (int col = 1; col <= kVideoColumns; ++col)
        s.cells.push_back(CellChar(col, row) | CellAttr(col, row) << 8);
    return s;
  }
  static bool Beeped() { return !SoundLog().empty(); }
};

struct SequenceCase {
  const char* name;
  std::function<void()> call;
  std::string withAnsi;
  std::string withoutAnsi;
};

// GoogleTest finds this by its argument type and names the case in its messages instead of dumping
// the struct's bytes.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class DoorSequences : public DoorOutputTest, public ::testing::WithParamInterface<SequenceCase> {};

// The same call runs twice on one line; the first Sent empties it, so the second comparison sees
// only the bytes written without ANSI.
TEST_P(DoorSequences, SendTheirBytes) {
  GetParam().call();
  EXPECT_EQ(Sent(), GetParam().withAnsi);
  Call.ansiEnabled = false;
  GetParam().call();
  EXPECT_EQ(Sent(), GetParam().withoutAnsi);
}

// Only DoorSetColor depends on ansiEnabled; the other rows expect equal bytes both ways. In
// SetColorBlink 142 is 128 + 14: blink gives 5, the bright bit of 14 gives 1, its low bits (6)
// give 33, and background 2 gives 42.
const SequenceCase kSequences[] = {
    {"GotoXY", [] { DoorGotoXY(2, 22); }, "\x1b[22;2H", "\x1b[22;2H"},
    {"GotoXYWide", [] { DoorGotoXY(200, 1); }, "\x1b[1;200H", "\x1b[1;200H"},
    {"SaveCursor", [] { DoorSaveCursor(); }, "\x1b[s", "\x1b[s"},
    {"RestoreCursor", [] { DoorRestoreCursor(); }, "\x1b[u", "\x1b[u"},
    {"ClearScreen", [] { DoorClearScreen(); }, "\x1b[2J", "\x1b[2J"},
    {"NewLine", [] { DoorNewLine(); }, "\r\n", "\r\n"},
    {"WriteLnEmpty", [] { DoorWriteLn(""); }, "\r\n", "\r\n"},
    {"SetColorGrey", [] { DoorSetColor(7, 0); }, "\x1b[0;37;40m", ""},
    {"SetColorBright", [] { DoorSetColor(15, 1); }, "\x1b[0;1;37;44m", ""},
    {"SetColorRed", [] { DoorSetColor(4, 0); }, "\x1b[0;31;40m", ""},
    {"SetColorBlink", [] { DoorSetColor(142, 2); }, "\x1b[5;1;33;42m", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, DoorSequences, ::testing::ValuesIn(kSequences));

TEST_F(DoorOutputTest, SetColorWithoutAnsiChangesNothingLocally) {
  Call.ansiEnabled = false;
  // Had the sequence reached the local emulator, 14 on 1 would have left 0x1E here.
  TextAttr = 0x07;
  DoorSetColor(14, 1);
  EXPECT_EQ(TextAttr, 0x07);
  EXPECT_EQ(Sent(), "");
}

struct SwitchCase {
  const char* name;
  bool pipe, macros, at;
  std::string expected;
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class ExpansionSwitches : public DoorOutputTest,
                          public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(ExpansionSwitches, EachKindOnlyWhileOn) {
  Call.pipeCodesEnabled = GetParam().pipe;
  Call.macrosEnabled = GetParam().macros;
  Call.atColorsEnabled = GetParam().at;
  // One code of each kind, with nothing between them, so a pass that takes a character too many or
  // too few spoils its neighbour.
  DoorWrite("|14@USERNAME@@X1F");
  EXPECT_EQ(Sent(), GetParam().expected);
}

// In NoMacros the colour pass meets the '@' before USERNAME and the one after it, keeps both as
// plain characters, and then expands @X1F.
const SwitchCase kSwitches[] = {
    {"All", true, true, true, "\x1b[0;1;33mJOHN DOE\x1b[0;1;44m"},
    {"NoPipe", false, true, true, "|14JOHN DOE\x1b[0;1;44m"},
    {"NoMacros", true, false, true, "\x1b[0;1;33m@USERNAME@\x1b[0;1;44m"},
    {"NoAtColors", true, true, false, "\x1b[0;1;33mJOHN DOE@X1F"},
    {"None", false, false, false, "|14@USERNAME@@X1F"},
};

INSTANTIATE_TEST_SUITE_P(Table, ExpansionSwitches, ::testing::ValuesIn(kSwitches));

TEST_F(DoorOutputTest, MacroValueKeepsItsPipeCodesAndExpandsItsAtColors) {
  // The name enters the text only in the macro pass. Pipe codes have had their turn by then, so
  // |14 stays, while the @-colour pass is still to come and expands @X1F.
  DoorInfo.SetText<30>(OffsetUserName, Str30("|14@X1FBOB"));
  DoorWrite("@USERNAME@!");
  EXPECT_EQ(Sent(), "|14\x1b[0;1;44mBOB!");
}

TEST_F(DoorOutputTest, WriteLnKeepsAt255Characters) {
  // 253 characters leave room for both CR and LF, 254 for the CR alone, and 255 for neither.
  DoorWriteLn(Str255(std::string(253, 'a')));
  EXPECT_EQ(Sent(), std::string(253, 'a') + "\r\n");
  DoorWriteLn(Str255(std::string(254, 'b')));
  EXPECT_EQ(Sent(), std::string(254, 'b') + "\r");
  DoorWriteLn(Str255(std::string(255, 'c')));
  EXPECT_EQ(Sent(), std::string(255, 'c'));
}

// A door's own std::string goes through the same pipeline, cut at 255 characters as a Str255.
TEST_F(DoorOutputTest, AStdStringIsWrittenAsItsText) {
  DoorInfo.SetText<30>(OffsetUserName, Str30("BOB"));
  std::string greeting = "|14Hi @USERNAME@";
  DoorWrite(greeting);
  EXPECT_EQ(Sent(), "\x1b[0;1;33mHi BOB");
  DoorWriteLn(std::string("it ") + "works");
  EXPECT_EQ(Sent(), "it works\r\n");
  DoorWrite(std::string(300, 'z'));
  EXPECT_EQ(Sent(), std::string(255, 'z'));
  // A writable array reaches the const char* overload by pointer conversion alone, which ranks
  // above building a Str255 or a std::string, so the call is not ambiguous.
  char typed[] = "typed";
  DoorWriteLn(typed);
  EXPECT_EQ(Sent(), "typed\r\n");
}

TEST_F(DoorOutputTest, WriteLnAppendsAfterTheExpansion) {
  // 250 characters that shrink to 247 once the code is removed leave room for CR LF.
  Call.ansiEnabled = false;
  DoorWriteLn(Str255("|14" + std::string(247, 'x')));
  EXPECT_EQ(Sent(), std::string(247, 'x') + "\r\n");
}

TEST_F(DoorOutputTest, PortAndLocalScreenGetTheSameBytes) {
  DoorInfo.SetText<30>(OffsetUserName, Str30("JOHN DOE"));
  DoorClearScreen();
  DoorGotoXY(5, 3);
  DoorSetColor(14, 1);
  DoorWrite("Hello |12@USERNAME@@X1F, @X47call|20 me");
  DoorSaveCursor();
  DoorWriteLn(" on line 3");
  DoorRestoreCursor();
  DoorWrite("|41end");
  // Taken before the replay below, which draws on the same screen.
  Screen direct = Snapshot();
  std::string sent = Sent();

  LocalAnsiStart();
  // The attribute is set before ClrScr so that the blank cells get the same colour as in the first
  // run.
  TextAttr = 0x07;
  ClrScr();
  LocalWrite(reinterpret_cast<const uint8_t*>(sent.data()), static_cast<int>(sent.size()));
  EXPECT_EQ(Snapshot(), direct);
  EXPECT_EQ(RowText(3), "    Hello JOHN DOE, call meend line 3");
}

TEST_F(DoorOutputTest, ClearScreenBypassesTheExpansionsAndTheCarrier) {
  // Holds a trigger for each expansion; arriving unchanged shows that none of them ran.
  Call.remoteClearScreen = "|14@X1F@CL";
  DoorWrite("text");
  // carrierCheck stays on, so a DoorWrite from here on would end the program; only DoorClearScreen
  // can follow.
  line->SetCarrier(false);
  line->Deliver();
  DoorClearScreen();
  EXPECT_EQ(Sent(), "text|14@X1F@CL");
  EXPECT_EQ(RowText(1), "") << "the local window is cleared";
}

TEST_F(DoorOutputTest, ClsMacroClearsBothScreensFirst) {
  DoorWrite("old");
  // Discards "old", so the next comparison starts with the macro's output.
  Sent();
  DoorWrite("abc@CLS@def");
  // The macro clears while the text is still being expanded, before any of it is sent. That is why
  // the clear sequence comes ahead of "abc", which stands before the macro.
  EXPECT_EQ(Sent(), "\x1b[2Jabcdef");
  EXPECT_EQ(RowText(1), "abcdef");
}

TEST_F(DoorOutputTest, PipeWithCodesOffIsSentUnchanged) {
  Call.pipeCodesEnabled = false;
  DoorWrite("a|b||14");
  EXPECT_EQ(Sent(), "a|b||14");
}

TEST_F(DoorOutputTest, QuietModeStripsBellsLocallyOnly) {
  DoorWrite("\a\adi\ang\a");
  EXPECT_EQ(Sent(), "\a\adi\ang\a");
  EXPECT_TRUE(Beeped());
  EXPECT_EQ(RowText(1), "ding");

  ClearSoundLog();
  Call.quietMode = true;
  DoorWriteLn("\a\adi\ang\a");
  EXPECT_EQ(Sent(), "\a\adi\ang\a\r\n");
  EXPECT_FALSE(Beeped());
  // The first write ended without a line break, so the second "ding" continues on the same row.
  EXPECT_EQ(RowText(1), "dingding");
}

TEST_F(DoorOutputTest, LocalModeSendsNothingAndTestsNoCarrier) {
  Call.localMode = true;
  // CheckCarrier looks at carrierCheck and the port, not at localMode. The port here is not nil,
  // so with the switch on the dropped carrier would end the program.
  Call.carrierCheck = false;
  line->SetCarrier(false);
  line->Deliver();
  DoorWrite("local |14only");
  DoorClearScreen();
  DoorWriteLn("still here");
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(RowText(1), "still here");
}

TEST_F(DoorOutputTest, CarrierCheckOffKeepsWriting) {
  Call.carrierCheck = false;
  line->SetCarrier(false);
  line->Deliver();
  DoorWrite("x");
  EXPECT_EQ(Sent(), "x");
}

// The first write must already end the program; if it came back, "second" would show on the line
// or the screen.
void WriteTwice() {
  DoorWrite("first");
  DoorWriteLn("second");
}

TEST_F(DoorOutputTest, LostCarrierEndsWith99) {
  line->SetCarrier(false);
  line->Deliver();
  std::string output;
  EXPECT_EQ(RunCaptured(WriteTwice, &output), CarrierLostExitCode);
  EXPECT_EQ(output, "No carrier..., Exiting with error level 99.\r\n");
  // The port registry's exit handler has closed the port.
  port = FarPtr();
  // Reads the line directly, because Sent would ask the closed port for its count.
  EXPECT_EQ(line->TakeSent(), "");
  EXPECT_EQ(RowText(1), "") << "the local window gets nothing either";
}

TEST_F(DoorOutputTest, SendCharWaitsForRoomInAFullRing) {
  // Both sizes are below the 100 characters written, so the text cannot be queued whole. The port
  // is copied into Call again after reopening.
  Reopen(64, 16);
  Call.port = port;
  line->SetCarrier(true);
  line->Deliver();
  // Two seconds is far below the 60 s stall limit, so the wait ends with room in the ring and not
  // with the end of the call.
  line->HoldTransmitForMs(2000);
  int64_t start = LocalNowMs();
  std::string text;
  for (int i = 0; i < 100; ++i) text += static_cast<char>('A' + i % 26);
  DoorWrite(Str255(text));
  EXPECT_GE(LocalNowMs() - start, 2000) << "waited with the time slice given away";
  EXPECT_EQ(Sent(), text);
}

// A remote call whose transmit ring is full and held by flow control for half an hour, longer
// than any end of the call: an end that comes while it is held has not waited for the line.
class HeldLineTest : public RemoteCallTest {
 protected:
  static constexpr int64_t Second = 1000;
  static constexpr int64_t HoldMs = 30 * 60 * Second;
  void SetUp() override {
    RemoteCallTest::SetUp();
    home.Write("NEWS", "Today's news\r\n");
    line->HoldTransmitForMs(HoldMs);
  }
  // Runs write on the held line after marking the records; true when it came back. With
  // flowControl the port set-up's RTS/CTS flow holds the transmitter too (the caller's modem
  // keeps CTS down).
  int RunHeld(void (*write)(), bool* returned, std::string* out = nullptr,
              bool flowControl = false) {
    // The level 77 marks the records, and the filled ring makes the next byte wait. When write
    // ends the program through Halt, the last line is not reached and *returned keeps the caller's
    // false.
    return RunDoor(
        [=] {
          DoorInfo.SetU16(OffsetSecurityLevel, 77);
          if (flowControl) PortHardwareFlowOn(Call.port, 4000, 500, 0x0A);
          FillTransmitRing();
          write();
          *returned = true;
        },
        out);
  }
  bool RecordsWritten() const {
    // 77 fits in the low byte, which is stored first, so one byte is enough to recognise the mark
    // set in RunHeld.
    return uint8_t(home.Read("ZVXDOOR.DA0")[OffsetSecurityLevel]) == 77;
  }
};

struct HeldWriteCase {
  const char* name;
  void (*write)();
};

void PrintTo(const HeldWriteCase& c, std::ostream* os) { *os << c.name; }

// DoorClearScreen makes no carrier check before sending, so in that case only the wait inside
// SendChar can notice that the caller has gone.
const HeldWriteCase HeldWrites[] = {
    {"ClearScreen", [] { DoorClearScreen(); }},
    {"ScreenFile", [] { DisplayFile(HostConfig.OpenText(OffsetScreenDirectory) + "NEWS", false); }},
    {"Write", [] { DoorWrite("to a line that takes nothing"); }},
};

class HeldWriteTest : public HeldLineTest, public ::testing::WithParamInterface<HeldWriteCase> {};

// Held by flow control: on a line that only stops reading, the carrier's drop lets the handler
// move a byte on, and a screen file would end quietly in the room it made.
TEST_P(HeldWriteTest, CallerGoneEndsWith99) {
  // With only carrier detect raised, CTS is down and flow control holds the transmitter.
  line->SetModemLines(ModemStatusDcd);
  // Five seconds is well inside the 60 s stall limit, so the carrier test ends the wait first and
  // the exit code is 99, not 0.
  line->DropCarrierAfterMs(5 * Second);
  bool returned = false;
  std::string out;
  EXPECT_EQ(RunHeld(GetParam().write, &returned, &out, true), CarrierLostExitCode);
  EXPECT_FALSE(returned);
  EXPECT_EQ(out, "No carrier..., Exiting with error level 99.\r\n");
  EXPECT_TRUE(RecordsWritten());
  EXPECT_TRUE(line->Sent().empty()) << "ended while the line was held";
}

TEST_P(HeldWriteTest, LineThatTakesNothingEndsAsInactivity) {
  bool returned = false;
  // The carrier stays up here, so the wait runs to its limit, marks the line as stalled and starts
  // the inactivity end, which exits with 0.
  EXPECT_EQ(RunHeld(GetParam().write, &returned), 0);
  EXPECT_FALSE(returned);
  EXPECT_TRUE(line->Sent().empty()) << "ended, farewell and all, while the line was held";
  // Once the line is marked as stalled SendChar drops the farewell's bytes, but Send still passes
  // the text to the local console, where it can be read.
  EXPECT_NE(ScreenText().find("TIMEOUT SCREEN"), std::string::npos) << ScreenText();
  EXPECT_NE(ScreenText().find("TELViK: Inactivity occured at"), std::string::npos);
  EXPECT_TRUE(RecordsWritten());
  EXPECT_NE(line->FirstDtrDrop(), nullptr) << "hung up";
}

INSTANTIATE_TEST_SUITE_P(Writes, HeldWriteTest, ::testing::ValuesIn(HeldWrites));

// With -C the carrier is not watched, and the bound alone ends the wait.
TEST_F(HeldLineTest, WithoutCarrierCheckTheBoundEndsTheWait) {
  line->SetCarrier(false);
  bool returned = false;
  // The carrier is already down, so exit code 0 instead of 99 shows that the time limit ended the
  // wait and not a carrier test.
  EXPECT_EQ(RunHeld(
                [] {
                  Call.carrierCheck = false;
                  DoorClearScreen();
                },
                &returned),
            0);
  EXPECT_FALSE(returned);
  EXPECT_TRUE(line->Sent().empty());
  EXPECT_NE(ScreenText().find("TELViK: Inactivity occured at"), std::string::npos);
  EXPECT_TRUE(RecordsWritten());
}

// The farewell of an end already under way is not made to wait again, nor begun a second time.
TEST_F(HeldLineTest, StallDuringTheTimeLimitFarewellHangsUp) {
  Prepare(0);
  line->HoldTransmitForMs(HoldMs);
  bool returned = false;
  EXPECT_EQ(RunHeld(
                [] {
                  // Marks the warning as given, so the key wait goes on to the end of the time
                  // limit itself.
                  Call.twoMinuteWarningGiven = true;
                  DoorGetChar();
                },
                &returned),
            0);
  EXPECT_FALSE(returned);
  EXPECT_TRUE(line->Sent().empty());
  EXPECT_NE(ScreenText().find("Your time limit has expired"), std::string::npos);
  // callEnding is set by the time the farewell stalls, so WaitForTransmitRoom marks the line and
  // does not call EndCallForInactivity.
  EXPECT_EQ(ScreenText().find("Inactivity occured"), std::string::npos) << ScreenText();
  EXPECT_NE(line->FirstDtrDrop(), nullptr);
}

}  // namespace
