/*
 * Compares the escape sequences that screen images produce: colours for an attribute byte, a full
 * first paint, later paints that send just the changes, and the ending sequence. A test keeps one
 * painter throughout, because what it sends depends on the image it painted before.
 */
#include "platform/terminal_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

ScreenImage Blank(int columns, int rows) {
  ScreenImage image;
  image.columns = columns;
  image.rows = rows;
  // A cell holds the attribute in its high byte and the character in its low byte: here a space in
  // attribute 07h.
  image.cells.assign(size_t(columns * rows), 0x0720);
  return image;
}

TEST(TerminalScreenTest, AttributesAsSgr) {
  struct Case {
    uint8_t attr;
    bool mono;
    const char* sgr;
  } cases[] = {
      {0x07, false, "\x1b[0;37;40m"}, {0x1E, false, "\x1b[0;93;44m"},
      {0x4F, false, "\x1b[0;97;41m"}, {0x8A, false, "\x1b[0;92;40;5m"},
      {0x63, false, "\x1b[0;36;43m"}, {0x07, true, "\x1b[0;37;40m"},
      {0x0F, true, "\x1b[0;97;40m"},  {0x01, true, "\x1b[0;37;40;4m"},
      {0x70, true, "\x1b[0;30;47m"},  {0x00, true, "\x1b[0;30;40m"},
  };
  // In colour, 0x8A splits into the blink bit (5), background 0 (40) and bright green (92); in
  // mono, 0x01 gives underline (4).
  for (const Case& c : cases) EXPECT_EQ(SgrForAttribute(c.attr, c.mono), c.sgr) << int(c.attr);
}

TEST(TerminalScreenTest, FirstPaintDrawsEverythingThenOnlyChanges) {
  TerminalPainter painter;
  ScreenImage image = Blank(4, 2);
  image.cells[1] = 0x1EC9;  // double box corner, yellow on blue
  std::string first = painter.Paint(image);
  EXPECT_NE(first.find("\x1b[1;1H\x1b[0;37;40m \x1b[0;93;44m\u2554\x1b[0;37;40m  "),
            std::string::npos);
  EXPECT_NE(first.find("\x1b[2;1H    "), std::string::npos);
  EXPECT_EQ(painter.Paint(image), "");

  // Cell 6 of a 4-column image is row 2, column 3, counted from 1.
  image.cells[6] = 0x0741;
  std::string second = painter.Paint(image);
  EXPECT_EQ(second, "\x1b[?25l\x1b[2;3H\x1b[0;37;40mA\x1b[1;1H\x1b[?25h");

  image.cursorColumn = 3;
  image.cursorRow = 1;
  EXPECT_EQ(painter.Paint(image), "\x1b[2;4H\x1b[?25h");
  image.cursorShape = 0x2000;
  EXPECT_EQ(painter.Paint(image), "\x1b[?25l");
  image.cursorShape = 0x0007;
  EXPECT_EQ(painter.Paint(image), "\x1b[2;4H\x1b[1 q\x1b[?25h");
}

TEST(TerminalScreenTest, LeavingPutsCursorBelowTheDrawnScreen) {
  TerminalPainter painter;
  EXPECT_EQ(painter.Leave().find("\x1b[25;1H"), std::string::npos);
  painter.Paint(Blank(80, 25));
  std::string leave = painter.Leave();
  EXPECT_NE(leave.find("\x1b[0m"), std::string::npos);
  EXPECT_NE(leave.find("\x1b[?25h"), std::string::npos);
  EXPECT_NE(leave.find("\x1b[25;1H\r\n"), std::string::npos);
}

}  // namespace
