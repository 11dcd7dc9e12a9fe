#include "sysop/sysop_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/status_bar.h"
#include "console/testing/video_cells.h"
#include "core/call_state.h"
#include "core/door_time.h"
#include "core/host_records.h"
#include "core/key_input.h"
#include "platform/hardware/sound.h"
#include "platform/runtime/crt.h"
#include "sysop/testing/sysop_call.h"

namespace {

constexpr int64_t Second = 1000;

using SysopKeysTest = SysopCallTest;

// The frequencies switched on, in order. Switch-off events are left out, so one click is a single
// entry of 200.
std::vector<uint16_t> TonesOn() {
  std::vector<uint16_t> hz;
  for (const SoundEvent& e : SoundLog())
    if (e.kind == SoundKind::ToneOn) hz.push_back(e.hz);
  return hz;
}

// The level before the key, the key pressed with Shift, and the level expected in the written
// record.
struct LevelCase {
  uint16_t level;
  uint8_t key;
  uint16_t want;
};

class LevelKeyTest : public SysopCallTest, public ::testing::WithParamInterface<LevelCase> {};

// The caller's byte is already waiting, yet the hot key is handled first and not returned. The
// click is expected in every case, even where the level stays at 255.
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

INSTANTIATE_TEST_SUITE_P(
    Levels, LevelKeyTest,
    ::testing::Values(LevelCase{253, key::PgUp, 255}, LevelCase{20, key::PgUp, 25},
                      LevelCase{255, key::PgUp, 255}, LevelCase{261, key::PgUp, 255},
                      LevelCase{3, key::PgDn, 0}, LevelCase{258, key::PgDn, 253},
                      LevelCase{5, key::PgDn, 0}, LevelCase{260, key::PgDn, 255},
                      LevelCase{261, key::PgDn, 0},
                      // Near the top of the 16-bit range no wrap.
                      LevelCase{65533, key::PgUp, 255}, LevelCase{65535, key::PgUp, 255},
                      LevelCase{65535, key::PgDn, 0}));

struct MinutesCase {
  int16_t minutes;
  uint8_t key;
  int16_t want;
};

class MinutesKeyTest : public SysopCallTest, public ::testing::WithParamInterface<MinutesCase> {};

TEST_P(MinutesKeyTest, ShiftArrowsChangeTheMinutesLeft) {
  // Sets the minutes the call starts with, so it has to come before RunDoor.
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
  // The adjusted starting value must also reach the record written at exit, not only the variable
  // in memory.
  EXPECT_EQ(WrittenDoorInfo().I16(OffsetMinutesLeft), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Minutes, MinutesKeyTest,
    ::testing::Values(MinutesCase{999, key::Up, 999}, MinutesCase{60, key::Up, 61},
                      MinutesCase{60, key::Down, 59}, MinutesCase{60, key::Right, 65},
                      MinutesCase{997, key::Right, 999}, MinutesCase{60, key::Left, 55},
                      MinutesCase{3, key::Left, 0}, MinutesCase{0, key::Down, 0},
                      // Each key has its one limit.
                      MinutesCase{1440, key::Down, 1439}, MinutesCase{1440, key::Left, 1435},
                      MinutesCase{2000, key::Up, 999}, MinutesCase{1000, key::Right, 999},
                      MinutesCase{-5, key::Up, -4}, MinutesCase{-7, key::Right, -2},
                      MinutesCase{-3, key::Down, 0}, MinutesCase{-3, key::Left, 0},
                      // Neither end of the 16-bit range wraps.
                      MinutesCase{32767, key::Up, 999}, MinutesCase{-32768, key::Down, 0}));

TEST_F(SysopKeysTest, KeysWithoutShiftReachTheDoor) {
  const uint8_t codes[] = {key::PgUp, key::PgDn, key::Insert, key::Delete, key::Home, key::End,
                           key::Up,   key::Down, key::Left,   key::Right,  'S'};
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

// Shift is held here, so the key does go through the Shift table, which refuses it, and then
// through the Alt keys, which refuse it too.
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
              for (uint8_t f = key::F1; f <= key::F1 + 8; ++f) {
                line->Receive("x");
                PushBiosKey(ExtendedKey(f));
                DoorGetChar();
                firstRows.push_back(RowText(1).substr(0, 6));
              }
              line->Receive("x");
              PushBiosKey(ExtendedKey(key::F10));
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
              PushBiosKey(ExtendedKey(key::F2));
              PushBiosKey(ShiftedKey(key::PgUp));
              PushBiosKey(ShiftedKey(key::Right));
              PushBiosKey(ShiftedKey(key::Up));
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
              PushBiosKey(ExtendedKey(key::F1));
              PushBiosKey(ShiftedKey(key::PgUp));
              PushBiosKey(ShiftedKey(key::Up));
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
              PushBiosKey(ExtendedKey(key::F1));
              PushBiosKey(ShiftedKey(key::Insert));
              DoorGetChar();
              marks.push_back(CellChar(78, 1));
              marks.push_back(CellAttr(78, 1));
              line->Receive("x");
              PushBiosKey(ShiftedKey(key::Insert));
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
              PushBiosKey(ExtendedKey(key::F2));
              PushBiosKey(ShiftedKey(key::Delete));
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
              PushBiosKey(ExtendedKey(key::F2));
              PushBiosKey(ShiftedKey(key::Delete));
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
              PushBiosKey(ShiftedKey(key::Home));
              DoorGetChar();
            }),
            0);
  EXPECT_EQ(line->Sent(), "\a");
}

TEST_F(SysopKeysTest, ShiftEndTogglesTheScreenLinesAndTheExitPutsTheModeBack) {
  line->Receive("x");
  int rows = 0;
  EXPECT_EQ(RunDoor([&] {
              PushBiosKey(ShiftedKey(key::End));
              DoorGetChar();
              rows = ScreenRows();
            }),
            0);
  EXPECT_EQ(rows, 50);
  EXPECT_EQ(ScreenRows(), 25) << "the exit handler restores the mode the door started in";
}

TEST_F(SysopKeysTest, AHotKeyRestartsTheInactivityTimer) {
  // Idle for 170 s, then a hot key: the caller has another 180 s from there.
  TypeLocalKeyAfterMs(170 * Second, ShiftedKey(key::Up));
  line->ReceiveAfterMs(340 * Second, "x");
  uint8_t key = 0;
  EXPECT_EQ(RunDoor([&] { key = DoorGetChar(); }), 0);
  EXPECT_EQ(key, 'x');
}

}  // namespace
