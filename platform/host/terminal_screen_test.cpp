/*
 * Checks the exact bytes and cells the screen code produces, without a terminal. Small blank
 * images are built, a few cells or cursor fields are changed, and the result is compared with
 * escape sequences written out by hand. The painter tests depend on the order of their calls,
 * because each Paint is measured against the image given to the one before.
 */
#include "platform/host/terminal_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

ScreenImage Blank(int columns, int rows) {
  ScreenImage image;
  image.columns = columns;
  image.rows = rows;
  // 0x0720 is a space in light grey on black, the background the other cells stand out from.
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
  // The cast prints a failing attribute as a number; a bare uint8_t would print as a character.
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
  // The same image again must cost no bytes, not even for the cursor.
  EXPECT_EQ(painter.Paint(image), "");

  // In a picture four columns wide, cell 6 is row 1, column 2 counted from 0, so the move reads
  // 2;3. The cursor then goes back to its own place at 1;1.
  image.cells[6] = 0x0741;
  std::string second = painter.Paint(image);
  EXPECT_EQ(second, "\x1b[?25l\x1b[2;3H\x1b[0;37;40mA\x1b[1;1H\x1b[?25h");

  image.cursorColumn = 3;
  image.cursorRow = 1;
  // With no cell changed there is no hiding first, just the move and the show.
  EXPECT_EQ(painter.Paint(image), "\x1b[2;4H\x1b[?25h");
  image.cursorShape = 0x2000;
  EXPECT_EQ(painter.Paint(image), "\x1b[?25l");
  image.cursorShape = 0x0007;
  EXPECT_EQ(painter.Paint(image), "\x1b[2;4H\x1b[1 q\x1b[?25h");
}

TEST(TerminalScreenTest, LeavingPutsCursorBelowTheDrawnScreen) {
  TerminalPainter painter;
  // Before anything is drawn there is no screen to go below, so no move may appear.
  EXPECT_EQ(painter.Leave().find("\x1b[25;1H"), std::string::npos);
  painter.Paint(Blank(80, 25));
  std::string leave = painter.Leave();
  EXPECT_NE(leave.find("\x1b[0m"), std::string::npos);
  EXPECT_NE(leave.find("\x1b[?25h"), std::string::npos);
  EXPECT_NE(leave.find("\x1b[25;1H\r\n"), std::string::npos);
}

TEST(TerminalScreenTest, ATallScreenIsCutToTheTerminalsRows) {
  ScreenImage tall = Blank(80, 50);
  tall.cells[size_t(23 * 80)] = 0x0741;  // 'A' on row 24
  tall.cells[size_t(24 * 80)] = 0x0742;  // 'B' on row 25
  // Counted from 0, this lies below the 24 rows that are kept.
  tall.cursorRow = 30;
  ScreenImage cut = CutToRows(tall, 24);
  EXPECT_EQ(cut.rows, 24);
  ASSERT_EQ(cut.cells.size(), 24u * 80u);
  EXPECT_EQ(cut.cells.back() & 0xFF, ' ');
  EXPECT_EQ(cut.cells[size_t(23 * 80)] & 0xFF, 'A');
  EXPECT_TRUE(cut.cursorShape & 0x2000) << "the cursor is on a row the terminal lacks";
  tall.cursorRow = 3;
  EXPECT_FALSE(CutToRows(tall, 24).cursorShape & 0x2000);
  EXPECT_EQ(CutToRows(tall, 50).cells.size(), tall.cells.size());
  EXPECT_EQ(CutToRows(tall, 60).rows, 50);
}

TEST(TerminalScreenTest, ANoteTakesAWholeRowInReverseVideo) {
  ScreenImage image = Blank(80, 25);
  // A character right of the note's text, to prove that the rest of the row is blanked.
  image.cells[size_t(24 * 80 + 70)] = 0x1E58;
  OverlayNote(image, 24, "note");
  EXPECT_EQ(image.cells[size_t(24 * 80)], 0x706E);
  EXPECT_EQ(image.cells[size_t(24 * 80 + 70)], 0x7020);
  EXPECT_EQ(image.cells[size_t(23 * 80)], 0x0720);
  EXPECT_EQ(ResizeRequest(50, 80), "\x1b[8;50;80t");
}

std::string RowText(const ScreenImage& image, int row) {
  std::string text;
  for (int col = 0; col < image.columns; ++col)
    text += char(image.cells[size_t(row * image.columns + col)] & 0xFF);
  // On a blank row the search returns npos, and npos + 1 wraps to 0, so the text comes out empty.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(TerminalScreenTest, NotesWrapAtTheWidthAndTheNewestThatFitShowWhole) {
  ScreenImage image = Blank(20, 6);
  // 24 characters: a row and a piece; the cafe's e-acute is 82h in the PC's set, the arrow has
  // no character there.
  std::vector<std::string> notes = {"first", "caf\u00e9 0123456789 abcdefgh", "third \u2192"};
  // The third note takes one row and the second two, which fills the limit of 3; they end at row 5
  // and so begin at row 3.
  EXPECT_EQ(OverlayNotes(image, 5, notes, 3), 3);
  EXPECT_EQ(RowText(image, 2), "") << "the first does not fit as well";
  EXPECT_EQ(RowText(image, 3), "caf\x82 0123456789 abcd");
  EXPECT_EQ(RowText(image, 4), "efgh");
  EXPECT_EQ(RowText(image, 5), "third ?");
  EXPECT_EQ(image.cells[size_t(4 * 20 + 19)], 0x7020) << "the whole row in reverse video";

  ScreenImage two = Blank(20, 6);
  // The second note would make three rows where two are allowed. The search stops there, so
  // "first" is not shown either, though it would fit.
  EXPECT_EQ(OverlayNotes(two, 5, notes, 2), 1) << "a note does not show without its start";
  EXPECT_EQ(RowText(two, 4), "");
  EXPECT_EQ(RowText(two, 5), "third ?");

  ScreenImage small = Blank(20, 6);
  // A bottom row of 0 leaves a single row whatever the limit of 4 says, so the note is cut after
  // its first 20 characters.
  EXPECT_EQ(OverlayNotes(small, 0, {"caf\u00e9 0123456789 abcdefgh"}, 4), 1)
      << "the start of the newest when it is all there is room for";
  EXPECT_EQ(RowText(small, 0), "caf\x82 0123456789 abcd");
}

}  // namespace
