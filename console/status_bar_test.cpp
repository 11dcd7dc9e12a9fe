/*
 * Runs the status bar on an emulated machine and checks what it leaves in video memory, in the
 * text window and at the cursor. The fixture fills the door record and call state with known
 * values, a test draws a page or writes bar text, and the cells are read back as characters and
 * attributes. Parameterised suites cover the nine pages, the monochrome colour rules and four
 * display adapters. The bar's state lives in globals, so the fixture resets it before a test
 * begins.
 */
#include "console/status_bar.h"

#include <gtest/gtest.h>

#include <string>

#include "console/local_console.h"
#include "console/local_screen.h"
#include "console/testing/video_cells.h"
#include "core/call_state.h"
#include "core/host_records.h"
#include "platform/hardware/video.h"
#include "platform/machine/memory.h"
#include "platform/runtime/crt.h"
#include "platform/testing/machine_fixture.h"

namespace {

// An attribute holds the background in bits 4 to 6, so background 15 keeps only its low three bits
// and shows as 7.
constexpr uint8_t BarText = 0x70;       // colour 0 on background 15 & 7
constexpr uint8_t BarHighlight = 0x74;  // colour 4 on 7

class StatusBarTest : public MachineTest {
 protected:
  // The order matters: the machine is set up first, then the globals that outlive a single test
  // are reset, and only then are the sample values stored.
  void SetUp() override {
    MachineTest::SetUp();
    ResetCallState();
    ResetStatusBar();
    DoorInfo = DoorInfoRecord{};
    // The door information was read at the fixture's 10:15.
    Call.startHour = 10;
    Call.startMinute = 15;
    // No minutes have passed since the start time set above, so page 2 shows the full 42.
    Call.minutesLeftAtStart = 42;
    DoorInfo.SetText<30>(OffsetUserName, Str30("JOHN DOE"));
    DoorInfo.SetText<30>(OffsetUserLocation, Str30("Springfield"));
    DoorInfo.SetText<45>(OffsetComment, Str255("likes doors"));
    DoorInfo.SetU16(OffsetSecurityLevel, 20);
    DoorInfo.SetU16(OffsetUploadCount, 7);
    // Page 2 shows this count as 12 in its Mb field, and the negative download count below as -2.
    DoorInfo.SetI32(OffsetUploadBytes, 12999999);
    DoorInfo.SetU16(OffsetMessagesPosted, 33);
    DoorInfo.SetU16(OffsetCallCount, 101);
    DoorInfo.SetU16(OffsetDownloadCount, 9);
    DoorInfo.SetI32(OffsetDownloadBytes, -2500000);
    DoorInfo.SetU16(OffsetMessagesReceived, 4);
    DoorInfo.SetI32(OffsetUploadBytesWeek, 1000);
    DoorInfo.SetI32(OffsetDownloadBytesWeek, 2000);
    DoorInfo.SetI32(OffsetUploadBytesMonth, 30000);
    DoorInfo.SetI32(OffsetDownloadBytesMonth, 40000);
    DoorInfo.SetI32(OffsetByteCredit, -5);
    DoorInfo.SetI16(OffsetFileCredit, 12);
    DoorInfo.SetI32(OffsetBaudRate, 38400);
    DoorInfo.SetI32(OffsetLockedRate, 115200);
    DoorInfo.SetI16(OffsetTopUploadCps, -1);  // shown unsigned
    DoorInfo.SetI16(OffsetTopDownloadCps, 3400);
    DoorInfo.SetText<8>(OffsetLastCallDate, Str8("12-20-26"));
    DoorInfo.SetText<8>(OffsetFirstCallDate, Str8("01-02-95"));
    DoorInfo.SetText<8>(OffsetLastCallTime, Str8("21:04"));
    // The birth date is stored by hand as a length byte of 8 followed by its eight characters.
    DoorInfo.SetU8(OffsetBirthDate, 8);
    std::memcpy(DoorInfo.bytes + OffsetBirthDate + 1, "07-04-70", 8);
    doorAboutLine = Str79(" DROX, the account door");
  }

  // WhereY counts from the window's top, and the high byte of WindMin is that top row from 0:
  // window row 8 with the bar shown is 8 + 2 = screen row 10.
  static int ScreenRow() { return WhereY() + (WindMin >> 8); }
  static void Type(const std::string& text) {
    CrtWrite(reinterpret_cast<const uint8_t*>(text.data()), int(text.size()));
  }
};

// The expected rows are what RowText returns: the '^' markers are gone and trailing blanks are cut
// off.
struct PageCase {
  uint8_t page;
  const char* row1;
  const char* row2;
};

// Deriving from StatusBarTest gives each page the same sample values through SetUp.
class StatusPageTest : public StatusBarTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(StatusPageTest, DrawsThePageFromTheCurrentValues) {
  ShowStatusPage(GetParam().page);
  EXPECT_EQ(RowText(1), GetParam().row1);
  EXPECT_EQ(RowText(2), GetParam().row2);
  EXPECT_EQ(statusBarPage, GetParam().page);
  EXPECT_TRUE(statusBarShown);
}

// The hex escapes on page 6 are the PC's arrow glyphs. Each escape ends at the bracket, which is
// not a hex digit; a letter from A to F directly behind it would be read as part of the number.
INSTANTIATE_TEST_SUITE_P(
    Pages, StatusPageTest,
    ::testing::Values(
        PageCase{1,
                 " User [JOHN DOE                      ][Springfield                   ]  Vip [ ]",
                 " Comment [likes doors                                  ]  Help F5-F8   Chat [ ]"},
        PageCase{2, " LvL [ 20] UL(#/Mb) [    7/   12] Posted  [   33] Calls [  101]",
                 " Min [ 42] DL(#/Mb) [    9/   -2] Recived [    4] Kill User [ ]"},
        PageCase{3,
                 " UL Week [       1000]      UL Month [      30000]      Byte Cred [         -5]",
                 " DL Week [       2000]      DL Month [      40000]      File Cred [         12]"},
        PageCase{4,
                 " Baud rate  [38400] Top UL CPS [65535] Lastdate [12-20-26] First date [01-02-95]",
                 " Lock rate [115200] Top DL CPS [3400] Lasttime [21:04] Birthdate  [07-04-70]"},
        PageCase{5, " Alt: [C]hat    Send [G]arbage    [H]ang Up    [Q]uit Door    Clean [S]creen",
                 "      [T]ype File    [Z]end File  [J]ump 2 Dos [L]ockout"},
        PageCase{
            6, " Shift: [\x18] Inc Time 1 Min    [\x1a] Inc Time 5 Min    To Inc Acx 5 [Page Up]",
            "        [\x19] Dec Time 1 Min    [\x1b] Dec Time 5 Min    To Dec Acx 5 [Page Down]"},
        PageCase{7, " Shift: [Insert] Toggle Vip  User    [Home] Will Send Bell To Wpke User Up ;)",
                 "        [Delete] Toggle Kill User    [End]  Toggle 25/43/50 Screen Lines Mode"},
        PageCase{8, " [F1]..[F4] Information  [F5] Help: Alt Keys  [F6] Help: Arrow/PgUp/PgDn Keys",
                 " [F7] Help: Ins/Home/Del/End Keys  [F9] About Door  [F10] Removes The Bar"},
        PageCase{9, " DROX, the account door", " Built on the door kit [TELViK Version 2.66]"}));

// The label " LvL [" takes columns 1 to 6, so the three-character level stands in 7 to 9 and its
// closing bracket in 10. The page has an even number of markers, which leaves the toggle off at
// the end.
TEST_F(StatusBarTest, FieldsAreInTheHighlightColourAndTheRestInTheTextColour) {
  ShowStatusPage(2);
  EXPECT_EQ(CellAttr(1, 1), BarText);       // " LvL ["
  EXPECT_EQ(CellAttr(7, 1), BarHighlight);  // the level
  EXPECT_EQ(CellAttr(10, 1), BarText);      // "]"
  EXPECT_EQ(CellAttr(80, 1), BarText);      // the rest of the row, cleared in the bar colours
  EXPECT_EQ(CellAttr(80, 2), BarText);
  EXPECT_FALSE(barHighlightOn);
}

// The name starts in column 8 and its '^' takes no cell, so B is in column 9 and C in 10. That one
// extra marker makes the page's count odd, and barHighlightOn stays on for the next page.
TEST_F(StatusBarTest, AMarkInAFieldValueSwitchesTheColourAndCarriesOver) {
  DoorInfo.SetText<30>(OffsetUserName, Str30("AB^CD"));
  ShowStatusPage(1);
  EXPECT_EQ(RowText(1).substr(0, 20), " User [ABCD         ");
  EXPECT_EQ(CellAttr(9, 1), BarHighlight);  // B
  EXPECT_EQ(CellAttr(10, 1), BarText);      // C: the name's '^' switched back
  EXPECT_TRUE(barHighlightOn);              // an odd count over both rows
  ShowStatusPage(5);
  // Every row starts in the text colour, but the marks now switch the other way.
  EXPECT_EQ(CellAttr(8, 1), BarText);  // " Alt: [C"
  // The first marker on this page found the flag on, so it chose the text colour for the C; the
  // second chose the highlight colour for the bracket.
  EXPECT_EQ(CellAttr(9, 1), BarHighlight);
}

TEST_F(StatusBarTest, UserNameIsCutToThirtyCharacters) {
  DoorInfo.SetText<30>(OffsetUserName, Str30("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"));
  DoorInfo.SetText<30>(OffsetUserLocation, Str30("X"));
  ShowStatusPage(1);
  // A full thirty characters fill columns 8 to 37, so the closing bracket follows in column 38
  // without padding. The 41 characters compared end one blank after the X.
  EXPECT_EQ(RowText(1).substr(0, 41), " User [ABCDEFGHIJKLMNOPQRSTUVWXYZ0123][X ");
}

TEST_F(StatusBarTest, MarksOfVipChatAndKill) {
  DoorInfo.SetFlag(OffsetVipUser, true);
  DoorInfo.SetFlag(OffsetChatRequested, true);
  DoorInfo.SetFlag(OffsetKillUser, true);
  ShowStatusPage(1);
  EXPECT_EQ(CellChar(78, 1), 4);
  // Colour 138 is 128 for blinking plus 10, and the background 7 adds 0x70: together 0xFA. Chat
  // and kill use 140, blinking 12, which gives 0xFC.
  EXPECT_EQ(CellAttr(78, 1), 0xFA);  // blinking 10 on 7
  EXPECT_EQ(CellChar(78, 2), 4);
  EXPECT_EQ(CellAttr(78, 2), 0xFC);
  ShowStatusPage(2);
  EXPECT_EQ(CellChar(62, 2), 4);
  EXPECT_EQ(CellAttr(62, 2), 0xFC);
}

// The rows are filled through GotoXY without line ends, so nothing scrolls before the bar appears.
// Rows 1 and 2 are then overwritten by the bar, while row 3 keeps its text.
TEST_F(StatusBarTest, CursorKeepsItsScreenRowAndOutputRunsBelowTheBar) {
  for (int row = 1; row <= 25; ++row) {
    GotoXY(1, row);
    Type("line " + std::to_string(row));
  }
  GotoXY(5, 10);
  TextAttr = 0x1E;
  ShowStatusPage(2);
  EXPECT_EQ(ScreenRow(), 10);
  EXPECT_EQ(WhereY(), 8);
  EXPECT_EQ(WhereX(), 5);
  EXPECT_EQ(TextAttr, 0x1E);
  EXPECT_EQ(WindMin >> 8, 2);
  EXPECT_EQ(RowText(3), "line 3");
  GotoXY(1, 23);
  Type("\r\nbelow");
  EXPECT_EQ(RowText(25), "below");
  EXPECT_EQ(RowText(3), "line 4");  // the window scrolled, the bar stayed
  EXPECT_EQ(RowText(1).substr(0, 6), " LvL [");
  ShowStatusPage(10);  // F10's page: the bar goes
  EXPECT_FALSE(statusBarShown);
  EXPECT_EQ(statusBarPage, 2);
  // Hiding adds the two bar rows back to the saved cursor row: 23 becomes 25, so the cursor does
  // not move on the screen.
  EXPECT_EQ(ScreenRow(), 25);
  EXPECT_EQ(WindMin, 0);
  EXPECT_EQ(RowText(1), "");
  EXPECT_EQ(CellAttr(1, 1), 0x1E);  // cleared in the current colour, not the bar's
  EXPECT_EQ(RowText(3), "line 4");
}

// Row 1 less the two bar rows is no row of the new window, so the cursor stays where writing the
// second bar row left it. The column is 0-based, which makes it equal to the length of that row's
// text.
TEST_F(StatusBarTest, CursorOnABarRowStaysAtTheEndOfTheSecondRow) {
  GotoXY(10, 1);
  ShowStatusPage(5);
  EXPECT_EQ(CursorRow(), 1);  // 0-based: screen row 2, after its text
  EXPECT_EQ(CursorColumn(), int(RowText(2).size()));
  EXPECT_EQ(WindMin >> 8, 2);
}

// 0 and 11 fail the range test before any state changes. 10 does reach StatusBarHide, which
// returns at once because the bar is not shown.
TEST_F(StatusBarTest, OtherPageNumbersDoNothing) {
  ShowStatusPage(0);
  ShowStatusPage(11);
  EXPECT_FALSE(statusBarShown);
  EXPECT_EQ(statusBarPage, 0);
  EXPECT_EQ(RowText(1), "");
  ShowStatusPage(10);  // F10's page, hidden already: nothing
  EXPECT_EQ(WindMin, 0);
}

TEST_F(StatusBarTest, PutBarTextWritesOnlyItsCellsAndKeepsTheCursor) {
  ShowStatusPage(2);
  GotoXY(4, 6);
  TextAttr = 0x07;
  PutBarText(14, 1, 7, 1, "999");
  EXPECT_EQ(RowText(1).substr(0, 12), " LvL [999] U");
  // Colour 14 on background 1 is 1 * 16 + 14 = 0x1E. Column 10, just after the three digits, must
  // still have the bar's own attribute.
  EXPECT_EQ(CellAttr(7, 1), 0x1E);
  EXPECT_EQ(CellAttr(10, 1), BarText);
  EXPECT_EQ(WhereX(), 4);
  EXPECT_EQ(WhereY(), 6);
  EXPECT_EQ(TextAttr, 0x07);
  PutBarText(20, 0, 1, 1, "x");  // 16 or more: blink plus the low four bits
  EXPECT_EQ(CellAttr(1, 1), 0x84);
  // Each pair is one step past a limit: column 0, column 81, row 0 and row 3. The x written before
  // must survive, so none of them may land in the first cell either.
  for (auto [x, y] : {std::pair{0, 1}, {81, 1}, {1, 0}, {1, 3}}) PutBarText(14, 1, x, y, "Q");
  EXPECT_EQ(RowText(3).find('Q'), std::string::npos);
  EXPECT_EQ(CellChar(1, 1), 'x');
}

// The last column and row the bar takes are 80 and 2; past them nothing is written.
TEST_F(StatusBarTest, PutBarTextReachesColumn80OfBothRows) {
  ShowStatusPage(5);
  for (auto [x, y] : {std::pair{80, 1}, {80, 2}, {1, 2}}) PutBarText(14, 1, x, y, "Q");
  EXPECT_EQ(CellChar(80, 1), 'Q');
  EXPECT_EQ(CellChar(80, 2), 'Q');
  EXPECT_EQ(CellChar(1, 2), 'Q');
  EXPECT_EQ(CellAttr(80, 2), 0x1E);
}

// fg and bg go in by reference and come back changed; wantFg and wantBg are the values expected
// afterwards.
struct MonoCase {
  uint8_t fg, bg, wantFg, wantBg;
};

class MonoBarColorTest : public ::testing::TestWithParam<MonoCase> {};

TEST_P(MonoBarColorTest, BecomesAColourTheMonochromeDisplayShows) {
  uint8_t fg = GetParam().fg, bg = GetParam().bg;
  MonoBarColors(fg, bg);
  EXPECT_EQ(fg, GetParam().wantFg);
  EXPECT_EQ(bg, GetParam().wantBg);
}

// The cases take the edges of each colour group. On background 7, 140 becomes 128 while 128 itself
// becomes 0; on other backgrounds 0 to 6 become 7, 8 to 14 become 15, and the blinking groups
// follow the same pattern. 20 belongs to no group and stays, and only the background changes.
INSTANTIATE_TEST_SUITE_P(
    Colours, MonoBarColorTest,
    ::testing::Values(MonoCase{4, 7, 0, 7}, MonoCase{128, 7, 0, 7}, MonoCase{140, 7, 128, 7},
                      MonoCase{0, 1, 7, 0}, MonoCase{6, 3, 7, 0}, MonoCase{7, 1, 7, 0},
                      MonoCase{8, 1, 15, 0}, MonoCase{14, 1, 15, 0}, MonoCase{15, 1, 15, 0},
                      MonoCase{128, 2, 135, 0}, MonoCase{134, 2, 135, 0}, MonoCase{136, 2, 143, 0},
                      MonoCase{142, 2, 143, 0}, MonoCase{143, 2, 143, 0}, MonoCase{20, 2, 20, 0}));

TEST_F(StatusBarTest, PutBarTextAdjustsColoursOnMonochrome) {
  Call.monochrome = true;
  ShowStatusPage(1);
  PutBarText(138, 7, 78, 1, Str255::OfChar(4));
  // 138 is above 128 and the background is 7, so the colour becomes 128 and the cell 0x80 + 0x70.
  EXPECT_EQ(CellAttr(78, 1), 0xF0);  // blinking black on 7
}

// A tallRows of 25 marks an adapter without a tall mode, and the test derives its other
// expectations from that.
struct LinesCase {
  const char* adapter;
  int tallRows;
};

class ScreenLinesTest : public StatusBarTest, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(ScreenLinesTest, TogglesBetweenTwentyFiveAndTheAdaptersTallMode) {
  Reboot({}, {std::string("TELVIK_VIDEO=") + GetParam().adapter});
  ResetStatusBar();
  // The flag follows the mode found after the reboot, because ToggleScreenLines uses it to choose
  // between the monochrome and the colour 25-line mode.
  Call.monochrome = VideoMode() == VideoModeMono;
  EXPECT_EQ(HasEgaOrVga(), GetParam().tallRows != 25);
  TextAttr = 0x1F;
  ToggleScreenLines();
  EXPECT_EQ(ScreenRows(), GetParam().tallRows);
  EXPECT_EQ(tallTextMode, GetParam().tallRows != 25);
  EXPECT_EQ(TextAttr, 0x1F);
  EXPECT_EQ(WindMax >> 8, GetParam().tallRows - 1);
  // On VGA and EGA this second call goes back because tallTextMode is set. On the other two
  // adapters both calls take the 25-line branch.
  ToggleScreenLines();
  EXPECT_EQ(ScreenRows(), 25);
  EXPECT_FALSE(tallTextMode);
  EXPECT_EQ(VideoMode(), Call.monochrome ? VideoModeMono : VideoModeCO80);
}

// The lambda names each case after its adapter, so a failure shows which one it was.
INSTANTIATE_TEST_SUITE_P(Adapters, ScreenLinesTest,
                         ::testing::Values(LinesCase{"vga", 50}, LinesCase{"ega", 43},
                                           LinesCase{"cga", 25}, LinesCase{"mda", 25}),
                         [](const auto& info) { return std::string(info.param.adapter); });

TEST_F(StatusBarTest, ToggleWithTheBarShownDrawsThePageAgainAboveTheWindow) {
  ShowStatusPage(2);
  ToggleScreenLines();
  EXPECT_EQ(ScreenRows(), 50);
  EXPECT_EQ(WindMin >> 8, 2);
  EXPECT_EQ(WindMax >> 8, 49);
  EXPECT_EQ(RowText(1).substr(0, 10), " LvL [ 20]");
  // The mode change blanks the screen and the cursor goes to the top of the new window, which is
  // screen row 3 below the bar.
  EXPECT_EQ(ScreenRow(), 3);
  ToggleScreenLines();
  EXPECT_EQ(WindMax >> 8, 24);
  EXPECT_EQ(RowText(1).substr(0, 10), " LvL [ 20]");
}

// Rows 25 and 26 lie on either side of the copy's edge. Row 26 gets new text between saving and
// restoring, so its first letter tells which version remains: n from "new 26", not r from "row
// 26".
TEST_F(StatusBarTest, ScreenCopyCoversTheFirstTwentyFiveRowsInTheTallMode) {
  ToggleScreenLines();
  ASSERT_EQ(ScreenRows(), 50);
  GotoXY(1, 25);
  Type("row 25");
  GotoXY(1, 26);
  Type("row 26");
  GotoXY(3, 4);
  SaveLocalScreen();
  ClrScr();
  GotoXY(1, 26);
  Type("new 26");
  RestoreLocalScreen();
  EXPECT_EQ(RowText(25), "row 25");
  // ReadCell counts from 0, so row 25 here is the 26th, and the low byte of a cell is its
  // character.
  EXPECT_EQ(ReadCell(0, 25) & 0xFF, 'n');  // row 26 is not part of the copy
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(WhereY(), 4);
}

}  // namespace
