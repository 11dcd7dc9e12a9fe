/*
 * Checks the console's output, windows, colours, text modes, sound and delays by reading back
 * video memory, the BIOS data area and the sound log. The CrtTest cases run once per output path,
 * straight into video memory and through INT 10h, and expect the same screen from both. The
 * CrtModeTest cases run once each and reboot where they need another adapter or a fresh start. Row
 * and AttrAt count from 1 as GotoXY does, while SetCursorPosition counts from 0 and ignores the
 * window.
 */
#include "platform/runtime/crt.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/hardware/sound.h"
#include "platform/hardware/video.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "platform/machine/memory.h"
#include "platform/testing/machine_fixture.h"
#include "platform/testing/stepped_host_clock.h"

namespace {

// Row text of the screen, 1-based, as video memory holds it.
std::string Row(int row) {
  std::string s;
  // A cell keeps its character in the low byte and its attribute in the high byte.
  for (int col = 0; col < ScreenColumns(); ++col) s += char(ReadCell(col, row - 1) & 0xFF);
  return s;
}

uint8_t AttrAt(int col, int row) { return uint8_t(ReadCell(col - 1, row - 1) >> 8); }

void Write(const std::string& text) {
  CrtWrite(reinterpret_cast<const uint8_t*>(text.data()), int(text.size()));
}

class CrtTest : public MachineTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // Set after the base set-up, so the parameter replaces whatever value start-up left.
    DirectVideo = GetParam();
  }
};

TEST_P(CrtTest, WritesAtCursorWithAttributeAndAdvances) {
  TextAttr = 0x1E;
  GotoXY(3, 2);
  Write("Hi");
  EXPECT_EQ(Row(2).substr(0, 6), "  Hi  ");
  EXPECT_EQ(AttrAt(3, 2), 0x1E);
  // Column 5 is where the cursor stopped; nothing was written there, so it keeps attribute 7.
  EXPECT_EQ(AttrAt(5, 2), 0x07);
  EXPECT_EQ(WhereX(), 5);
  EXPECT_EQ(WhereY(), 2);
}

TEST_P(CrtTest, WindowWrapsAndScrollsInsideItself) {
  for (int row = 1; row <= 25; ++row) {
    GotoXY(1, row);
    // The 80th x on row 25 wraps and scrolls the screen once, leaving row 25 blank; the rows
    // checked below still hold x throughout.
    Write(std::string(80, 'x'));
  }
  Window(11, 3, 15, 4);  // 5 columns, 2 rows
  TextAttr = 0x20;
  ClrScr();
  Write("abcdefgh");
  // Eight characters in is column 9, so the slice shows the window's five columns with two outside
  // cells on either side.
  EXPECT_EQ(Row(3).substr(8, 9), "xxabcdexx");
  EXPECT_EQ(Row(4).substr(8, 9), "xxfgh  xx");
  // The line feed on the window's bottom row scrolls once; the n fills column 5 and scrolls again
  // at once, before the d is written.
  Write("\r\nsecond");
  // Two scrolls inside the window: "abcde" and "fgh" went off its top.
  EXPECT_EQ(Row(3).substr(8, 9), "xxseconxx");
  EXPECT_EQ(Row(4).substr(10, 5), "d    ");
  EXPECT_EQ(Row(5).substr(8, 9), "xxxxxxxxx");
  EXPECT_EQ(Row(2).substr(8, 9), "xxxxxxxxx");
  // The second scroll blanked this cell, so it shows that new rows take the current attribute.
  EXPECT_EQ(AttrAt(15, 4), 0x20);
  EXPECT_EQ(WhereX(), 2);
  EXPECT_EQ(WhereY(), 2);
}

// A run of one character writes what its characters would one by one: on the row, over the
// window's right edge, and into a scroll at its bottom.
TEST_P(CrtTest, ARunIsItsCharactersOneByOne) {
  struct RunCase {
    int x, y, count;
    const char* row3;
    const char* row4;
    int cursorX, cursorY;
  };
  // The first run stays clear of the right edge and goes out as one fill. The second starts at
  // 0-based column 12, and 12 + 4 passes the edge at 14, so it goes singly: three z, a wrap, one
  // z. The third wraps on the bottom row, so the scroll lifts its first two z to row 3.
  const RunCase cases[] = {
      {1, 1, 3, "xxzzz  xx", "xx     xx", 4, 1},
      {3, 1, 4, "xx  zzzxx", "xxz    xx", 2, 2},
      {4, 2, 3, "xx   zzxx", "xxz    xx", 2, 2},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.count);
    // The window of the case before would confine the refill, so the whole screen is restored
    // first.
    Window(1, 1, 80, 25);
    for (int row = 1; row <= 25; ++row) {
      GotoXY(1, row);
      Write(std::string(80, 'x'));
    }
    Window(11, 3, 15, 4);
    ClrScr();
    GotoXY(c.x, c.y);
    CrtWriteRun('z', c.count);
    EXPECT_EQ(Row(3).substr(8, 9), c.row3);
    EXPECT_EQ(Row(4).substr(8, 9), c.row4);
    EXPECT_EQ(WhereX(), c.cursorX);
    EXPECT_EQ(WhereY(), c.cursorY);
  }
}

TEST_P(CrtTest, MovesOutsideTheWindowAreIgnored) {
  Window(10, 5, 20, 10);
  GotoXY(4, 3);
  // The window has 20 - 10 + 1 = 11 columns and 6 rows, so column 12 and row 7 are the first
  // positions past it.
  for (auto [x, y] : {std::pair{0, 1}, {1, 0}, {12, 1}, {1, 7}, {-1, 3}}) {
    GotoXY(x, y);
    EXPECT_EQ(WhereX(), 4) << x << "," << y;
    EXPECT_EQ(WhereY(), 3) << x << "," << y;
  }
  // The last position inside is accepted: column 10 + 11 - 1 = 20 and row 5 + 6 - 1 = 10, or 19
  // and 9 counted from 0.
  GotoXY(11, 6);
  EXPECT_EQ(CursorColumn(), 19);
  EXPECT_EQ(CursorRow(), 9);
}

TEST_P(CrtTest, ControlCharacters) {
  GotoXY(5, 5);
  // The backspace only moves, so X replaces b; the carriage return puts Y in column 1, and the
  // line feed keeps the column, so Z lands in column 2.
  Write("ab\bX\rY\nZ");
  EXPECT_EQ(Row(5).substr(0, 7), "Y   aX ");
  EXPECT_EQ(Row(6).substr(0, 3), " Z ");
  ClearSoundLog();
  Write("\a");
  ASSERT_EQ(SoundLog().size(), 1u);
  EXPECT_EQ(SoundLog()[0].kind, SoundKind::Beep);
  GotoXY(1, 7);
  // At the window's left edge a backspace stays put and does not climb to the row above.
  Write("\b");
  EXPECT_EQ(WhereX(), 1);
}

TEST_P(CrtTest, ClearToEndOfRowAndLineEditing) {
  GotoXY(1, 2);
  Write("0123456789");
  GotoXY(1, 3);
  Write("second");
  GotoXY(4, 2);
  TextAttr = 0x4F;
  ClrEol();
  EXPECT_EQ(Row(2).substr(0, 10), "012       ");
  EXPECT_EQ(AttrAt(80, 2), 0x4F);
  EXPECT_EQ(AttrAt(3, 2), 0x07);
  EXPECT_EQ(WhereX(), 4);
  GotoXY(1, 2);
  InsLine();
  EXPECT_EQ(Row(2).substr(0, 3), "   ");
  EXPECT_EQ(Row(3).substr(0, 3), "012");
  EXPECT_EQ(Row(4).substr(0, 6), "second");
  // The cursor's row stays the same through both calls: the first removes the blank row, the
  // second the row with 012.
  DelLine();
  DelLine();
  EXPECT_EQ(Row(2).substr(0, 6), "second");
}

TEST_P(CrtTest, OutputAtCursorPlacedOutsideWindowWraps) {
  Window(1, 3, 80, 25);
  SetCursorPosition(78, 0);  // on row 1, above the window, as an absolute BIOS move puts it
  // B fills the last column, and the wrap goes to the window's left column on the next screen row,
  // which is still above the window.
  Write("ABC");
  EXPECT_EQ(Row(1).substr(78, 2), "AB");
  EXPECT_EQ(Row(2)[0], 'C');
}

TEST_P(CrtTest, OutputAtCursorPlacedBelowTheWindowLeavesTheWindowUnscrolled) {
  Window(1, 1, 80, 10);
  GotoXY(1, 1);
  Write("first");
  GotoXY(1, 10);
  Write("last");
  SetCursorPosition(78, 19);  // on row 20, under the window
  Write("ABC");
  EXPECT_EQ(Row(1).substr(0, 5), "first");
  EXPECT_EQ(Row(10).substr(0, 4), "last");
  EXPECT_EQ(Row(20).substr(78, 2), "AB");
  EXPECT_EQ(Row(21)[0], 'C');
  SetCursorPosition(79, 24);  // the screen's last cell: nothing scrolls, the row stays
  // Y wraps past the last row, which is clamped to 0-based row 24, so Z lands on the same row; a
  // scroll would have lifted the C off row 21.
  Write("YZ");
  EXPECT_EQ(Row(25)[79], 'Y');
  EXPECT_EQ(Row(25)[0], 'Z');
  EXPECT_EQ(Row(1).substr(0, 5), "first");
  EXPECT_EQ(Row(21)[0], 'C');
}

TEST_P(CrtTest, OutputRightOfANarrowWindowDoesNotScrollIt) {
  Window(1, 1, 40, 25);
  GotoXY(1, 1);
  Write("first");
  // The row belongs to the window but column 60 lies past its right edge at 39, which is enough to
  // count as outside.
  SetCursorPosition(60, 24);
  Write("X");  // wraps into the window's last row; nothing scrolls
  EXPECT_EQ(Row(25)[60], 'X');
  EXPECT_EQ(Row(1).substr(0, 5), "first");
}

TEST_P(CrtTest, LastRowScrollsWholeScreen) {
  GotoXY(1, 1);
  Write("top");
  GotoXY(1, 25);
  Write("bottom\r\n");
  EXPECT_EQ(Row(24).substr(0, 6), "bottom");
  EXPECT_EQ(Row(1).substr(0, 3), "   ");
  EXPECT_EQ(WhereY(), 25);
}

// Bool() yields false and true, and the name generator turns them into readable test suffixes.
INSTANTIATE_TEST_SUITE_P(DirectAndBios, CrtTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Direct" : "Bios"; });

class CrtModeTest : public MachineTest {};

TEST_F(CrtModeTest, TextModes) {
  struct Case {
    const char* adapter;
    uint16_t mode;
    uint8_t biosMode;
    int columns, rows;
    uint16_t segment;
  };
  // The 8x8 font gives 50 rows on VGA and 43 on EGA; CGA stays at 25, and MDA answers a request
  // for mode 3 with mode 7 in the monochrome segment.
  const Case cases[] = {
      {"vga", ModeCO80, 3, 80, 25, SegColorVideo},
      {"vga", ModeCO40, 1, 40, 25, SegColorVideo},
      {"vga", ModeBW80, 2, 80, 25, SegColorVideo},
      {"vga", ModeMono, 7, 80, 25, SegMonoVideo},
      {"vga", ModeCO80 + ModeFont8x8, 3, 80, 50, SegColorVideo},
      {"ega", ModeCO80 + ModeFont8x8, 3, 80, 43, SegColorVideo},
      {"cga", ModeCO80 + ModeFont8x8, 3, 80, 25, SegColorVideo},
      {"mda", ModeCO80, 7, 80, 25, SegMonoVideo},
  };
  for (const Case& c : cases) {
    Reboot({}, {std::string("TELVIK_VIDEO=") + c.adapter});
    SCOPED_TRACE(std::string(c.adapter) + " mode " + std::to_string(c.mode));
    // The text and the changed attribute give the mode set something to clear and reset.
    Write("junk");
    TextAttr = 0x1F;
    TextMode(c.mode);
    EXPECT_EQ(PeekB(Linear(SegBiosData, BdaVideoMode)), c.biosMode);
    EXPECT_EQ(PeekW(Linear(SegBiosData, BdaVideoColumns)), c.columns);
    EXPECT_EQ(ScreenColumns(), c.columns);
    EXPECT_EQ(ScreenRows(), c.rows);
    EXPECT_EQ(VideoSegment(), c.segment);
    EXPECT_EQ(TextAttr, 0x07);
    EXPECT_EQ(WindMax, ((c.rows - 1) << 8) | (c.columns - 1));
    EXPECT_EQ(LastMode & ModeFont8x8, c.rows > 25 ? ModeFont8x8 : 0);
    EXPECT_EQ(PeekW(Linear(c.segment, 0)), 0x0720);  // the mode set cleared the screen
    GotoXY(1, c.rows);
    Write("end");
    // A cell takes two bytes, so the last of 50 rows of 80 columns starts at 49 * 80 * 2 = 7840.
    EXPECT_EQ(PeekB(Linear(c.segment, uint16_t((c.rows - 1) * c.columns * 2))), 'e');
  }
}

TEST_F(CrtModeTest, ColorAttributes) {
  TextAttr = 0x00;
  TextColor(14);
  TextBackground(1);
  EXPECT_EQ(TextAttr, 0x1E);
  // A colour above 15 becomes its low four bits plus blink: 30 gives 0x8E, and with background 1
  // kept that makes 0x9E.
  TextColor(14 + 16);
  EXPECT_EQ(TextAttr, 0x9E);
  LowVideo();
  EXPECT_EQ(TextAttr, 0x96);
  HighVideo();
  EXPECT_EQ(TextAttr, 0x9E);
  // Only three bits of the background count, so 15 acts as 7, and the blink bit survives.
  TextBackground(15);
  EXPECT_EQ(TextAttr, 0xFE);
  NormVideo();
  EXPECT_EQ(TextAttr, 0x07);
}

TEST_F(CrtModeTest, InvalidWindowIsIgnored) {
  Window(5, 5, 10, 10);
  // Each corner set breaks one rule: left below 1, right past 80, left beyond right, bottom past
  // 25.
  for (auto w : {std::array{0, 1, 10, 10}, {1, 1, 81, 10}, {6, 1, 5, 10}, {1, 1, 80, 26}}) {
    Window(w[0], w[1], w[2], w[3]);
    EXPECT_EQ(WindMin, (4 << 8) | 4);
    EXPECT_EQ(WindMax, (9 << 8) | 9);
  }
}

TEST_F(CrtModeTest, PlainLinesDoNotCountAsFullScreenUse) {
  Write("usage: door [-?]\r\n\ttext\r\n");
  EXPECT_FALSE(FullScreenUsed());
  TextAttr = 0x1F;
  Write("x");
  EXPECT_TRUE(FullScreenUsed());
  // Each call gets its own reboot, which clears the note, so no call passes on the strength of the
  // one before; the unary plus turns the lambdas into plain function pointers of one type.
  for (void (*use)() : {+[] { GotoXY(1, 1); }, +[] { ClrScr(); }, +[] { Window(1, 1, 80, 24); },
                        +[] { TextColor(2); }, +[] { ClrEol(); }}) {
    Reboot();
    EXPECT_FALSE(FullScreenUsed());
    use();
    EXPECT_TRUE(FullScreenUsed());
  }
}

TEST_F(CrtModeTest, SoundAndDelayFollowThePlatformClock) {
  ClearSoundLog();
  int64_t start = LocalNowMs();
  Sound(400);
  Delay(150);
  Sound(300);
  Delay(100);
  NoSound();
  NoSound();
  // On the manual clock Delay advances by exactly the time left, so the stamps are exact; the
  // second NoSound logs no event.
  std::vector<SoundEvent> expected = {{start, SoundKind::ToneOn, 400},
                                      {start + 150, SoundKind::ToneOn, 300},
                                      {start + 250, SoundKind::ToneOff, 0}};
  EXPECT_EQ(SoundLog(), expected);
}

// A program sets the clock back (DOS's set time) while a Delay runs.
class ClockSetDuringDelay final : public ServicedDevice {
 public:
  explicit ClockSetDuringDelay(int64_t stepMs) : stepMs_(stepMs) { AddServicedDevice(this); }
  ~ClockSetDuringDelay() override { RemoveServicedDevice(this); }
  void CatchUp() override {
    // Stepping back at every service would make each of Delay's readings earlier than the last,
    // and the time left would never shrink.
    if (done_) return;
    done_ = true;
    SetLocalDateTime(DateTimeFromMs(LocalNowMs() + stepMs_));
  }

 private:
  int64_t stepMs_;
  bool done_ = false;
};

TEST_F(CrtModeTest, DelayLastsAsAskedWhenTheClockIsSetBack) {
  SteppedHostClock host{DateTime{2026, 12, 21, 12, 0, 0, 0, 0}};
  // On the manual clock Delay would jump ahead without sleeping; the host clock sends it through
  // IdleWait.
  UseHostClock();
  // The step is one hour back, so a wait aiming at a fixed local time would last about an hour.
  ClockSetDuringDelay set(-3600000);
  // The steady clock does not follow changes to the local time, so it measures the real wait.
  auto start = std::chrono::steady_clock::now();
  Delay(100);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start)
                .count();
  EXPECT_GE(ms, 95);
  EXPECT_LT(ms, 1000);
}

}  // namespace
