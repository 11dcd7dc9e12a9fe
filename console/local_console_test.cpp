/*
 * Checks the cursor and clearing calls by what they leave in the machine's memory: the shape and
 * position in the BIOS data area, and the characters and attributes of the video cells.
 */
#include "console/local_console.h"

#include <gtest/gtest.h>

#include "console/testing/video_cells.h"
#include "platform/machine/memory.h"
#include "platform/runtime/crt.h"
#include "platform/testing/machine_fixture.h"

namespace {

class LocalConsoleTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // The remembered letter is a global that outlives a test, so it goes back to its initial value
    // here.
    cursorShapeLetter = 'U';
  }
  static uint16_t BiosCursorShape() { return PeekW(Linear(SegBiosData, BdaCursorShape)); }
};

struct ShapeCase {
  char letter;
  uint16_t shape;  // CH in the high byte, CL in the low byte
  char remembered;
};

class CursorShapeTest : public LocalConsoleTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(CursorShapeTest, SetsTheShapeThroughTheVideoBios) {
  // Starting from 'H' gives the last cases something to preserve: 'n' must leave 'H' remembered,
  // and 'x' must leave the shape at 0x0407 as well.
  SetCursorShape('H');
  SetCursorShape(GetParam().letter);
  EXPECT_EQ(BiosCursorShape(), GetParam().shape);
  EXPECT_EQ(cursorShapeLetter, GetParam().remembered);
}

INSTANTIATE_TEST_SUITE_P(Letters, CursorShapeTest,
                         ::testing::Values(ShapeCase{'B', 0x0007, 'B'}, ShapeCase{'b', 0x0007, 'b'},
                                           ShapeCase{'U', 0x0607, 'U'}, ShapeCase{'h', 0x0407, 'h'},
                                           ShapeCase{'N', 0x2000, 'H'}, ShapeCase{'n', 0x2000, 'H'},
                                           ShapeCase{'x', 0x0407, 'H'}));

TEST_F(LocalConsoleTest, CursorOffAndRestoreComeBackToTheLastShape) {
  SetCursorShape('b');
  CursorOff();
  EXPECT_EQ(BiosCursorShape(), 0x2000);
  CursorRestore();
  EXPECT_EQ(BiosCursorShape(), 0x0007);
  EXPECT_EQ(cursorShapeLetter, 'b');
}

TEST_F(LocalConsoleTest, SetCursorPosIsAbsoluteAndMayLeaveTheWindow) {
  // With the window's corner at 11,6 a window-relative move to 3,2 would land on screen position
  // 13,7.
  Window(11, 6, 30, 10);
  SetCursorPos(3, 2);
  EXPECT_EQ(PeekB(Linear(SegBiosData, BdaCursorPos)), 2);  // column, 0-based
  EXPECT_EQ(PeekB(Linear(SegBiosData, BdaCursorPos + 1)), 1);
  CrtWrite('Z');
  EXPECT_EQ(CellChar(3, 2), 'Z');
}

TEST_F(LocalConsoleTest, LocalClearScreenClearsTheWindowInTheCurrentColour) {
  for (int row = 1; row <= kVideoRows; ++row) {
    GotoXY(1, row);
    // The last column stays unwritten, since filling it would wrap the line and scroll the screen
    // on the bottom row.
    for (int col = 1; col < kVideoColumns; ++col) CrtWrite('#');
  }
  Window(11, 6, 30, 10);
  GotoXY(4, 4);
  TextAttr = 0x1F;
  LocalClearScreen();
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  // Two opposite corners of the window show the clear; the cells just left of, below and right of
  // it must be untouched.
  EXPECT_EQ(CellChar(11, 6), ' ');
  EXPECT_EQ(CellAttr(30, 10), 0x1F);
  EXPECT_EQ(CellChar(10, 6), '#');
  EXPECT_EQ(CellChar(11, 11), '#');
  EXPECT_EQ(CellAttr(31, 10), 0x07);
}

}  // namespace
