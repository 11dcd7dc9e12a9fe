/*
 * Checks that a save and restore bring back the cursor, the attribute and the page, and where they
 * stop: at the window's edge and at row 25. The call state is reset before each test because the
 * track takes its colours from it.
 */
#include "console/local_screen.h"

#include <gtest/gtest.h>

#include "console/testing/video_cells.h"
#include "core/call_state.h"
#include "platform/machine/memory.h"
#include "platform/runtime/crt.h"
#include "platform/testing/machine_fixture.h"

namespace {

class LocalScreenTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ResetCallState();
  }
};

TEST_F(LocalScreenTest, CursorSlotIsWindowRelativeAndIgnoresAPlaceOutsideTheWindow) {
  Window(1, 3, 80, 25);
  GotoXY(5, 8);
  TextAttr = 0x1E;
  SaveLocalCursor();
  EXPECT_EQ(localSavedX, 5);
  EXPECT_EQ(localSavedY, 8);
  GotoXY(1, 1);
  TextAttr = 0x07;
  RestoreLocalCursor();
  EXPECT_EQ(WhereX(), 5);
  EXPECT_EQ(WhereY(), 8);
  EXPECT_EQ(TextAttr, 0x1E);

  // The window is 23 rows high, so row 40 is ignored and the cursor stays on row 8 from the
  // restore before.
  localSavedY = 40;
  RestoreLocalCursor();
  EXPECT_EQ(WhereY(), 8);
}

TEST_F(LocalScreenTest, RestoreBringsBackTheSavedPageAndCursor) {
  for (int row = 1; row <= 25; ++row) {
    GotoXY(1, row);
    // Each row gets its own attribute and letter, so a misplaced row would show; row 12 holds 'M'
    // in attribute 0x0C.
    TextAttr = static_cast<uint8_t>(row);
    CrtWrite(static_cast<uint8_t>('A' + row));
  }
  GotoXY(7, 12);
  SaveLocalScreen();
  std::string before = ScreenText();
  uint8_t attr12 = CellAttr(1, 12);
  ClrScr();
  TextAttr = 0x4F;
  RestoreLocalScreen();
  EXPECT_EQ(ScreenText(), before);
  EXPECT_EQ(CellAttr(1, 12), attr12);
  EXPECT_EQ(WhereX(), 7);
  EXPECT_EQ(WhereY(), 12);
}

TEST_F(LocalScreenTest, TallModeSavesOnlyTheFirstTwentyFiveRows) {
  // The copy's 4000 bytes are 80 x 25 cells of two bytes, so in this taller mode they end with row
  // 25.
  TextMode(ModeCO80 | ModeFont8x8);
  ASSERT_GT(ScreenRows(), 25);
  GotoXY(1, 25);
  CrtWrite('x');
  GotoXY(1, 26);
  CrtWrite('y');
  SaveLocalScreen();
  ClrScr();
  RestoreLocalScreen();
  EXPECT_EQ(CellChar(1, 25), 'x');
  // Row 26 lies past the copy and keeps the blank that ClrScr left.
  EXPECT_EQ(PeekB(CellAddress(1, 26)), ' ');
}

TEST_F(LocalScreenTest, ProgressTrackIsSeventyFourShadesInTheBarColourAndLeavesTheHighlight) {
  Call.barTextColor = 3;
  Call.barHighlightColor = 14;
  // Background 1 with text colour 3 makes the attribute 0x13 expected below.
  TextBackground(1);
  Window(2, 2, 79, 20);
  DrawProgressTrack();
  // Window column 4 is screen column 5; window row 8 is screen row 9.
  EXPECT_EQ(CellChar(4, 9), ' ');
  for (int col = 5; col < 5 + 74; ++col) {
    ASSERT_EQ(CellChar(col, 9), 0xB1) << col;
    ASSERT_EQ(CellAttr(col, 9), 0x13) << col;
  }
  EXPECT_EQ(TextAttr & 0x0F, 14);
}

}  // namespace
