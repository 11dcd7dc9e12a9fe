#include "sysop/sysop_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/status_bar.h"
#include "console/testing/video_cells.h"
#include "core/call_state.h"
#include "core/door_time.h"
#include "core/host_records.h"
#include "core/key_codes.h"
#include "core/key_input.h"
#include "platform/hardware/sound.h"
#include "platform/runtime/crt.h"
#include "sysop/testing/sysop_call.h"

namespace {

constexpr int64_t Second = 1000;
constexpr uint8_t KeyF2 = KeyF1 + 1;

using SysopKeysTest = SysopCallTest;

std::vector<uint16_t> TonesOn() {
  std::vector<uint16_t> hz;
  for (const SoundEvent& e : SoundLog())
    if (e.kind == SoundKind::ToneOn) hz.push_back(e.hz);
  return hz;
}

struct LevelCase {
  uint16_t level;
  uint8_t key;
  uint16_t want;
};

class LevelKeyTest : public SysopCallTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelKeyTest, ShiftPageKeysChangeTheLevelByFive) {
  line->Receive("x");
  uint8_t key = 0;
  EXPECT_EQ(RunDoor([&] {
              DoorInfo.SetU16(OffsetSecurityLevel, GetParam().level);
              PushBiosKey(ShiftedKey(GetParam().key));
              key = DoorGetChar();
            }),
            0);
  EXPECT_EQ(key, 'x') << "the key was taken";
  EXPECT_EQ(WrittenDoorInfo().U16(OffsetSecurityLevel), GetParam().want);
  EXPECT_EQ(TonesOn(), std::vector<uint16_t>{200}) << "one click";
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelKeyTest,
                         ::testing::Values(LevelCase{253, KeyPgUp, 255}, LevelCase{20, KeyPgUp, 25},
                                           LevelCase{255, KeyPgUp, 255},
                                           LevelCase{261, KeyPgUp, 255}, LevelCase{3, KeyPgDn, 0},
                                           LevelCase{258, KeyPgDn, 253}, LevelCase{5, KeyPgDn, 0},
                                           LevelCase{260, KeyPgDn, 255},
                                           LevelCase{261, KeyPgDn, 0}));

struct MinutesCase {
  int16_t minutes;
  uint8_t key;
  int16_t want;
};

class MinutesKeyTest : public SysopCallTest, public ::testing::WithParamInterface<MinutesCase> {};

TEST_P(MinutesKeyTest, ShiftArrowsChangeTheMinutesLeft) {
  Prepare(GetParam().minutes);
  line->Receive("x");
  int16_t atStart = 0;
  EXPECT_EQ(RunDoor([&] {
              PushBiosKey(ShiftedKey(GetParam().key));
              DoorGetChar();
              atStart = Call.minutesLeftAtStart;
            }),
            0);
  EXPECT_EQ(atStart, GetParam().want);
  EXPECT_EQ(WrittenDoorInfo().I16(OffsetMinutesLeft), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Minutes, MinutesKeyTest,
                         ::testing::Values(MinutesCase{999, KeyUp, 999}, MinutesCase{60, KeyUp, 61},
                                           MinutesCase{60, KeyDown, 59},
                                           MinutesCase{60, KeyRight, 65},
                                           MinutesCase{997, KeyRight, 999},
                                           MinutesCase{60, KeyLeft, 55}, MinutesCase{3, KeyLeft, 0},
                                           MinutesCase{0, KeyDown, 0}));

TEST_F(SysopKeysTest, KeysWithoutShiftReachTheDoor) {
  const uint8_t codes[] = {KeyPgUp, KeyPgDn, KeyIns,  KeyDel,   KeyHome, KeyEnd,
                           KeyUp,   KeyDown, KeyLeft, KeyRight, 'S'};
  std::vector<uint8_t> keys;
  EXPECT_EQ(RunDoor([&] {
              DoorInfo.SetU16(OffsetSecurityLevel, 100);
              for (uint8_t code : codes) {
                PushBiosKey(code >= 128 ? ExtendedKey(code) : CharKey(code));
                keys.push_back(DoorGetChar());
              }
            }),
            0);
  EXPECT_EQ(keys, std::vector<uint8_t>(std::begin(codes), std::end(codes)));
  EXPECT_EQ(WrittenDoorInfo().U16(OffsetSecurityLevel), 100);
  EXPECT_EQ(WrittenDoorInfo().I16(OffsetMinutesLeft), 60);
  EXPECT_EQ(line->Sent(), "");
  EXPECT_TRUE(SoundLog().empty());
}

TEST_F(SysopKeysTest, ShiftedLettersAreNotHotKeys) {
  uint8_t key = 0;
  EXPECT_EQ(RunDoor([&] {
              PushBiosKey(BiosKey{'A', 0x1E, ShiftLeft});
              key = DoorGetChar();
            }),
            0);
  EXPECT_EQ(key, 'A');
}

TEST_F(SysopKeysTest, FunctionKeysDrawThePagesLocallyOnly) {
  std::vector<std::string> firstRows;
  EXPECT_EQ(RunDoor([&] {
              for (uint8_t f = KeyF1; f <= KeyF1 + 8; ++f) {
                line->Receive("x");
                PushBiosKey(ExtendedKey(f));
                DoorGetChar();
                firstRows.push_back(RowText(1).substr(0, 6));
              }
              line->Receive("x");
              PushBiosKey(ExtendedKey(KeyF10));
              DoorGetChar();
              firstRows.push_back(RowText(1));
            }),
            0);
  EXPECT_EQ(firstRows, (std::vector<std::string>{" User ", " LvL [", " UL We", " Baud ",
                                                 " Alt: ", " Shift", " Shift", " [F1].", "", ""}));
  EXPECT_EQ(line->Sent(), "") << "nothing of the bar reaches the caller";
  EXPECT_FALSE(statusBarShown);
  EXPECT_EQ(statusBarPage, 9);
}

TEST_F(SysopKeysTest, PageTwoFieldsUpdateInPlace) {
  line->ReceiveAfterMs(Second, "x");
  std::string levelRow, minutesRow, pageOneRow;
  EXPECT_EQ(RunDoor([&] {
              DoorInfo.SetU16(OffsetSecurityLevel, 40);
              PushBiosKey(ExtendedKey(KeyF2));
              PushBiosKey(ShiftedKey(KeyPgUp));
              PushBiosKey(ShiftedKey(KeyRight));
              PushBiosKey(ShiftedKey(KeyUp));
              DoorGetChar();
              levelRow = RowText(1);
              minutesRow = RowText(2);
            }),
            0);
  EXPECT_EQ(levelRow.substr(0, 10), " LvL [ 45]");
  EXPECT_EQ(minutesRow.substr(0, 10), " Min [ 66]");
  EXPECT_EQ(CellAttr(7, 1), 0x74);
  EXPECT_EQ(CellAttr(9, 2), 0x74);
  EXPECT_EQ(CellAttr(10, 2), 0x70) << "only the field was written";
}

TEST_F(SysopKeysTest, LevelKeysLeaveAnotherPageAlone) {
  line->Receive("x");
  EXPECT_EQ(RunDoor([&] {
              PushBiosKey(ExtendedKey(KeyF1));
              PushBiosKey(ShiftedKey(KeyPgUp));
              PushBiosKey(ShiftedKey(KeyUp));
              DoorGetChar();
            }),
            0);
  EXPECT_EQ(RowText(1).substr(0, 7), " User [");
  EXPECT_EQ(RowText(2).substr(0, 10), " Comment [");
}

TEST_F(SysopKeysTest, ShiftInsTwiceLeavesVipAsItWasAndClicksTwice) {
  line->Receive("x");
  std::vector<uint8_t> marks;
  bool vip = true;
  EXPECT_EQ(RunDoor([&] {
              PushBiosKey(ExtendedKey(KeyF1));
              PushBiosKey(ShiftedKey(KeyIns));
              DoorGetChar();
              marks.push_back(CellChar(78, 1));
              marks.push_back(CellAttr(78, 1));
              line->Receive("x");
              PushBiosKey(ShiftedKey(KeyIns));
              DoorGetChar();
              marks.push_back(CellChar(78, 1));
              marks.push_back(CellAttr(78, 1));
              vip = DoorInfo.Flag(OffsetVipUser);
            }),
            0);
  EXPECT_EQ(marks, (std::vector<uint8_t>{4, 0xFA, ' ', 0x70}));
  EXPECT_FALSE(vip);
  EXPECT_EQ(TonesOn(), (std::vector<uint16_t>{200, 200}));
}

TEST_F(SysopKeysTest, ShiftDelTogglesKillWithTheSiren) {
  line->Receive("x");
  uint8_t mark = 0;
  int64_t msAfterOn = 0;
  EXPECT_EQ(RunDoor([&] {
              PushBiosKey(ExtendedKey(KeyF2));
              PushBiosKey(ShiftedKey(KeyDel));
              int64_t before = ElapsedMs();
              DoorGetChar();
              msAfterOn = ElapsedMs() - before;
              mark = CellChar(62, 2);
            }),
            0);
  EXPECT_EQ(mark, 4);
  EXPECT_TRUE(WrittenDoorInfo().Flag(OffsetKillUser));
  std::vector<uint16_t> tones = TonesOn();
  ASSERT_EQ(tones.size(), 2001u);
  EXPECT_EQ(tones.front(), 4000);
  EXPECT_EQ(tones[1], 3999);
  EXPECT_EQ(tones.back(), 2000);
  EXPECT_EQ(SoundLog().back().kind, SoundKind::ToneOff);
  EXPECT_GE(msAfterOn, 2001);

  Prepare(60);
  ClearSoundLog();
  line->Receive("x");
  EXPECT_EQ(RunDoor([&] {
              DoorInfo.SetFlag(OffsetKillUser, true);
              PushBiosKey(ExtendedKey(KeyF2));
              PushBiosKey(ShiftedKey(KeyDel));
              DoorGetChar();
              mark = CellChar(62, 2);
            }),
            0);
  EXPECT_EQ(mark, ' ');
  EXPECT_FALSE(WrittenDoorInfo().Flag(OffsetKillUser));
  tones = TonesOn();
  ASSERT_EQ(tones.size(), 2001u);
  EXPECT_EQ(tones.front(), 2000);
  EXPECT_EQ(tones.back(), 4000);
}

TEST_F(SysopKeysTest, ShiftHomeRingsTheCallersBell) {
  line->Receive("x");
  EXPECT_EQ(RunDoor([&] {
              PushBiosKey(ShiftedKey(KeyHome));
              DoorGetChar();
            }),
            0);
  EXPECT_EQ(line->Sent(), "\a");
}

TEST_F(SysopKeysTest, ShiftEndTogglesTheScreenLinesAndTheExitPutsTheModeBack) {
  line->Receive("x");
  int rows = 0;
  EXPECT_EQ(RunDoor([&] {
              PushBiosKey(ShiftedKey(KeyEnd));
              DoorGetChar();
              rows = ScreenRows();
            }),
            0);
  EXPECT_EQ(rows, 50);
  EXPECT_EQ(ScreenRows(), 25) << "the exit handler restores the mode the door started in";
}

TEST_F(SysopKeysTest, AHotKeyRestartsTheInactivityTimer) {
  // Idle for 170 s, then a hot key: the caller has another 180 s from there.
  TypeLocalKeyAfterMs(170 * Second, ShiftedKey(KeyUp));
  line->ReceiveAfterMs(340 * Second, "x");
  uint8_t key = 0;
  EXPECT_EQ(RunDoor([&] { key = DoorGetChar(); }), 0);
  EXPECT_EQ(key, 'x');
}

}  // namespace
