#include "sysop/sysop_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/port_api.h"
#include "console/testing/video_cells.h"
#include "core/call_state.h"
#include "core/host_records.h"
#include "core/key_input.h"
#include "output/door_output.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_exec.h"
#include "platform/dos/drives.h"
#include "platform/dos/psp.h"
#include "platform/hardware/sound.h"
#include "platform/machine/clock.h"
#include "platform/machine/memory.h"
#include "platform/runtime/crt.h"
#include "support/env.h"
#include "sysop/testing/sysop_call.h"

namespace {

constexpr int64_t Second = 1000;

class SysopActionsTest : public SysopCallTest {
 protected:
  void SetUp() override {
    SysopCallTest::SetUp();
    // Short marker texts stand in for the screens, so the place where each one is sent can be read
    // straight from the line.
    home.Write("CHATSTART", "<start>");
    home.Write("CHATEND", "<end>");
    home.Write("LOCKOUT", "<locked out>");
  }
  // The chat colours, each recognisable on the line.
  static void SetChatColors() {
    HostConfig.SetText<10>(OffsetSysopChatColor, Str10("{S}"));
    HostConfig.SetText<10>(OffsetUserChatColor, Str10("{U}"));
  }
};

TEST_F(SysopActionsTest, ChatShowsBothSidesInTheirColours) {
  TypeLocalKeyAfterMs(100, ExtendedKey(key::AltC));
  line->ReceiveAfterMs(200, "h");
  TypeLocalKeyAfterMs(300, CharKey('i'));
  line->ReceiveAfterMs(400, "\b");
  TypeLocalKeyAfterMs(500, BiosKey{'\r', 0x1C, 0});
  TypeLocalKeyAfterMs(600, BiosKey{key::Escape, 0x01, 0});
  line->ReceiveAfterMs(2 * Second, "x");
  uint8_t key = 0;
  EXPECT_EQ(RunDoor([&] {
              SetChatColors();
              key = DoorGetChar();
            }),
            0);
  EXPECT_EQ(key, 'x');
  EXPECT_EQ(line->Sent(), "<start>\r\n{U}h{S}i\x1b[1D {U}\b\r\n{S}\r{S}\x1b<end>\r\n");
}

TEST_F(SysopActionsTest, EscAtOnceEndsTheChat) {
  TypeLocalKeyAfterMs(100, ExtendedKey(key::AltC));
  TypeLocalKeyAfterMs(200, BiosKey{key::Escape, 0x01, 0});
  line->ReceiveAfterMs(Second, "x");
  EXPECT_EQ(RunDoor([&] {
              SetChatColors();
              DoorGetChar();
            }),
            0);
  EXPECT_EQ(line->Sent(), "<start>\r\n{S}\x1b<end>\r\n");
}

TEST_F(SysopActionsTest, AltCInsideAChatStartsANestedOne) {
  TypeLocalKeyAfterMs(100, ExtendedKey(key::AltC));
  line->ReceiveAfterMs(200, "a");
  TypeLocalKeyAfterMs(300, ExtendedKey(key::AltC));
  line->ReceiveAfterMs(400, "b");
  // Apart by more than the wait for the rest of a cursor key after an Esc.
  TypeLocalKeyAfterMs(500, BiosKey{key::Escape, 0x01, 0});
  line->ReceiveAfterMs(1000, "c");
  TypeLocalKeyAfterMs(1500, BiosKey{key::Escape, 0x01, 0});
  line->ReceiveAfterMs(3 * Second, "x");
  EXPECT_EQ(RunDoor([&] {
              SetChatColors();
              DoorGetChar();
            }),
            0);
  EXPECT_EQ(line->Sent(), "<start>\r\n{U}a<start>\r\n{U}b{S}\x1b<end>\r\n{U}c{S}\x1b<end>\r\n");
}

// One setting of the caller's ANSI flag and the complete output expected for it.
struct ThrowOutCase {
  bool ansi;
  const char* expected;
};

class ThrowOutTest : public SysopActionsTest, public ::testing::WithParamInterface<ThrowOutCase> {};

TEST_P(ThrowOutTest, SendsTheTextsAndTheCountdownAndEndsWithCodeOne) {
  TypeLocalKeyAfterMs(100, ExtendedKey(key::AltQ));
  int64_t endMs = 0;
  bool returned = false;
  EXPECT_EQ(RunDoor([&] {
              Call.ansiEnabled = GetParam().ansi;
              DoorGetChar();
              returned = true;
            }),
            1);
  endMs = ElapsedMs();
  EXPECT_FALSE(returned);
  EXPECT_EQ(line->Sent(), GetParam().expected);
  EXPECT_GE(endMs, 1100) << "five 200 ms steps";
  EXPECT_FALSE(line->FirstDtrDrop()) << "the caller goes back to the board, not off the line";
}

// The two outputs differ only in the colour sequence ahead of the clear-screen code, which is left
// out without ANSI.
INSTANTIATE_TEST_SUITE_P(
    Ansi, ThrowOutTest,
    ::testing::Values(
        ThrowOutCase{true,
                     "\x1b[0;1;37;40m\x1b[2J\a\r\nThe Sysop is throwing you uut of the door!\r\n"
                     "Standby as control returns to BOARD NODE 0\r\n5 4 3 2 1 Poff!"},
        ThrowOutCase{false,
                     "\x1b[2J\a\r\nThe Sysop is throwing you uut of the door!\r\n"
                     "Standby as control returns to BOARD NODE 0\r\n5 4 3 2 1 Poff!"}));

// The countdown starts when the bell before the texts has rung (nothing else takes time on
// the way) and lasts five steps of 200 ms, up to the end of the program.
TEST_F(SysopActionsTest, ThrowOutCountsDownFiveStepsOf200Ms) {
  TypeLocalKeyAfterMs(100, ExtendedKey(key::AltQ));
  int64_t endMs = 0;
  EXPECT_EQ(RunDoor([&] {
              try {
                DoorGetChar();
              } catch (...) {  // the program's end: "Poff!" is out
                endMs = LocalNowMs();
                throw;
              }
            }),
            1);
  int64_t bellEndMs = 0;
  for (const SoundEvent& e : SoundLog())
    if (e.kind == SoundKind::ToneOff && e.timeMs <= endMs) bellEndMs = e.timeMs;
  ASSERT_NE(bellEndMs, 0) << "the bell rang";
  EXPECT_EQ(endMs - bellEndMs, 5 * 200);
}

TEST_F(SysopActionsTest, AltHHangsUpWithCodeZero) {
  TypeLocalKeyAfterMs(100, ExtendedKey(key::AltH));
  EXPECT_EQ(RunDoor([] { DoorGetChar(); }), 0);
  EXPECT_TRUE(line->FirstDtrDrop());
}

TEST_F(SysopActionsTest, AltLLocksTheCallerOutAndHangsUp) {
  TypeLocalKeyAfterMs(100, ExtendedKey(key::AltL));
  EXPECT_EQ(RunDoor([] {
              DoorInfo.SetU16(OffsetSecurityLevel, 110);
              DoorGetChar();
            }),
            0);
  EXPECT_EQ(line->Sent(), "<locked out>\r\n");
  const ScriptedLine::DtrChange* drop = line->FirstDtrDrop();
  ASSERT_TRUE(drop);
  EXPECT_EQ(drop->sentBefore, 14u) << "the screen went out before the line dropped";
  EXPECT_EQ(WrittenDoorInfo().U16(OffsetSecurityLevel), 0);
}

TEST_F(SysopActionsTest, GarbageFromTheGeneratorsFirstDraws) {
  TypeLocalKeyAfterMs(100, ExtendedKey(key::AltG));
  TypeLocalKeyAfterMs(200, ExtendedKey(key::AltG));
  line->ReceiveAfterMs(Second, "x");
  EXPECT_EQ(RunDoor([] { DoorGetChar(); }), 0);
  std::string sent = line->Sent();
  ASSERT_GE(sent.size(), 16u);
  EXPECT_EQ(sent.substr(0, 8), std::string("\x27\xE0\x4D\x5D\xB6\x67\x44\x73"));
  EXPECT_LE(sent.size(), 8u + 22u);
  for (char c : sent.substr(8)) {
    EXPECT_GE(uint8_t(c), 33);
    EXPECT_LE(uint8_t(c), 254);
  }
}

// The generator's seed is 0 at the start of a run: each Alt-G takes 8 + a number 0-14 and then
// one character 33 + a number 0-221 for each, from seed := seed * 134775813 + 1.
TEST_F(SysopActionsTest, EachAltGOfARunDrawsItsLengthAndCharacters) {
  const std::vector<std::vector<uint8_t>> runs = {
      {39, 224, 77, 93, 182, 103, 68, 115},
      {51, 138, 48, 219, 46, 98, 236, 114, 204, 105, 187, 220, 192, 101},
      {106, 136, 87, 216, 94, 139, 66, 227, 96, 204},
      {142, 230, 216, 37,  64, 64,  144, 37,  164, 35,  204,
       177, 204, 190, 156, 78, 184, 164, 245, 175, 254, 87},  // 8 + 14: the longest a run can be
  };
  for (int i = 0; i < 4; ++i) TypeLocalKeyAfterMs(100 * (i + 1), ExtendedKey(key::AltG));
  line->ReceiveAfterMs(Second, "x");
  EXPECT_EQ(RunDoor([] { DoorGetChar(); }), 0);
  std::string want;
  for (const auto& run : runs) want.append(run.begin(), run.end());
  // The runs one after the other: a run of another length would shift the next ones.
  EXPECT_EQ(line->Sent(), want);
}

TEST_F(SysopActionsTest, AltSClearsBothScreens) {
  TypeLocalKeyAfterMs(100, ExtendedKey(key::AltS));
  line->ReceiveAfterMs(Second, "x");
  std::string before;
  EXPECT_EQ(RunDoor([&] {
              DoorWrite("on the screen");
              before = RowText(1);
              PortDrainOutput(Call.port, 18);
              line->TakeSent();
              DoorGetChar();
            }),
            0);
  EXPECT_EQ(before, "on the screen");
  EXPECT_EQ(line->Sent(), "\x1b[2J");
  EXPECT_EQ(RowText(1), "");
}

// The command processor the sysop gets: it notes the PROMPT of the environment it was given.
int shellRuns = 0;
// The fake program takes no arguments and returns nothing, so its findings go into globals, which
// the test resets before the run.
std::string shellPrompt;
void FakeCommandProcessor() {
  ++shellRuns;
  uint16_t env = PeekW(Linear(CurrentPsp(), PspEnvironment));
  // The environment is a run of zero-terminated strings closed by an empty one. After each entry
  // the position moves past its zero; another zero there ends the loop.
  for (uint32_t at = Linear(env, 0); PeekB(at) != 0;) {
    std::string entry;
    while (PeekB(at) != 0) entry += char(PeekB(at++));
    ++at;
    // rfind from position 0 tests for a prefix, and 7 is the length of "PROMPT=".
    if (entry.rfind("PROMPT=", 0) == 0) shellPrompt = entry.substr(7);
  }
}

TEST_F(SysopActionsTest, AltJRunsTheShellWithTheKitsPromptAndDropsTypedAheadKeys) {
  home.Write("FAKESH.COM", "");
  std::string comspec = HostToDosPath(home.path()) + "\\FAKESH.COM";
  RegisterDosProgram(comspec, FakeCommandProcessor);
  shellRuns = 0;
  shellPrompt.clear();
  line->Receive("typed ahead");
  line->ReceiveAfterMs(Second, "x");
  uint8_t key = 0;
  EXPECT_EQ(RunDoor([&] {
              EnvPut(Str255("COMSPEC=") + Str255(comspec));
              PushBiosKey(ExtendedKey(key::AltJ));
              PushBiosKey(CharKey('q'));
              key = DoorGetChar();
            }),
            0);
  ClearDosPrograms();
  EXPECT_EQ(key, 'x');
  EXPECT_EQ(shellRuns, 1);
  EXPECT_EQ(shellPrompt, "Type \"EXIT\" to return to TELViK Version 2.66$_$p$g");
  EXPECT_EQ(line->Sent(), "SysOp has left the building...Thnx for waiting.");
}

}  // namespace
