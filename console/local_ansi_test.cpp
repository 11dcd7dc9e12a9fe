/*
 * Feeds byte streams to the local emulator and reads back the screen cells, cursor, attribute and
 * sound log. Most expectations are rows of one table run by a single test body; separate tests
 * cover streams split between calls, mode sets, a small window, heap use and bells. The last test
 * sends random streams both through LocalWrite in pieces and through LocalPutChar byte by byte,
 * and compares snapshots of everything the two may change. The emulator's state is global, so the
 * fixture restarts it and clears the screen before each test.
 */
#include "console/local_ansi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "console/testing/video_cells.h"
#include "platform/hardware/sound.h"
#include "platform/runtime/crt.h"
#include "platform/testing/machine_fixture.h"

// GCC 12 inlines the replaced operators below into gtest's code and then takes the free() for a
// mismatch with operator new; they are a matched pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts the allocations of the whole test program, so a test can see that a path has none.
std::atomic<long> allocationCount{0};

// Counts each request before trying it. A size of 0 asks malloc for 1 byte, since malloc(0) may
// return null, which would read as failure here. The default array form calls this one, so arrays
// count too.
void* operator new(std::size_t size) {
  ++allocationCount;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct Cell {
  int col = 0;  // 0: no cell to check
  int row = 0;
  int ch = -1;  // -1: any character
  // -1: any attribute, so a case can check the character alone.
  int attr = -1;
};

// One row of the table below. The rows are filled by position, so a new field belongs at the end,
// with a default, or the existing rows shift.
struct EmulatorCase {
  const char* name;
  std::string setup;  // fed first, not checked
  std::string input;
  int row;  // the row whose text is checked
  std::string text;
  int cursorX, cursorY;
  int textAttr = -1;  // -1: not checked
  Cell cell = {};
  uint8_t startAttr = 0x07;  // set before the setup bytes
  LocalAnsiSettings settings = {};
};

// Found by GoogleTest through the argument's type, so it must stay in that type's namespace;
// failures then print the case name.
void PrintTo(const EmulatorCase& c, std::ostream* os) { *os << c.name; }

class LocalAnsiTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // Also drops attribute flags, saved cursor and settings an earlier test left behind.
    LocalAnsiStart();
    ClrScr();
  }
  // Passes pointer and length, so a stream may be longer than a Str255 can hold.
  static void Feed(const std::string& bytes) {
    LocalWrite(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  }
};

class EmulatorTableTest : public LocalAnsiTest,
                          public ::testing::WithParamInterface<EmulatorCase> {};

TEST_P(EmulatorTableTest, ShowsTheStreamOnTheScreen) {
  const EmulatorCase& c = GetParam();
  // Must follow SetUp, whose LocalAnsiStart puts the default settings back, and come before the
  // setup bytes, which already run under these settings.
  LocalAnsiConfig = c.settings;
  TextAttr = c.startAttr;
  Feed(c.setup);
  Feed(c.input);
  // The expected text has no trailing blanks; a blank row is the empty string.
  EXPECT_EQ(RowText(c.row), c.text);
  EXPECT_EQ(WhereX(), c.cursorX);
  EXPECT_EQ(WhereY(), c.cursorY);
  if (c.textAttr >= 0) {
    EXPECT_EQ(TextAttr, c.textAttr);
  }
  if (c.cell.col > 0 && c.cell.ch >= 0) {
    EXPECT_EQ(CellChar(c.cell.col, c.cell.row), c.cell.ch);
  }
  if (c.cell.col > 0 && c.cell.attr >= 0) {
    EXPECT_EQ(CellAttr(c.cell.col, c.cell.row), c.cell.attr);
  }
}

const std::string kEsc = "\x1b";
// "ABCDEF" on row 1, "GHI" on row 2, the cursor back at column 3 of row 1.
const std::string kTwoRows = "ABCDEF\r\nGHI\x1b[1;3H";

// Makes a bare ESC[J act as ESC[0J: with the cursor on column 3, "ABCDEF" keeps "AB".
LocalAnsiSettings EraseToCursor() {
  LocalAnsiSettings s;
  s.eraseDefaultToCursor = true;
  return s;
}
LocalAnsiSettings MasksBlink() {
  LocalAnsiSettings s;
  s.reverseMasksBlink = true;
  return s;
}
LocalAnsiSettings HoldsMargin() {
  LocalAnsiSettings s;
  s.holdAtRightMargin = true;
  return s;
}
LocalAnsiSettings ModeSets() {
  LocalAnsiSettings s;
  s.ignoreModeSet = false;
  return s;
}

// Fields run name, setup, input, row, text, cursor column, cursor row, then the optional
// attribute, cell, start attribute and settings. kTwoRows must stay above the table, because
// objects in one file are initialised in order. Two rows worked through: in
// BackgroundKeepsBlinkWhileOn, 5 makes 0x07 into 0x87, 44 gives 0x17 and the blink flag makes it
// 0x97. In SixthDigitDropped only 00000 of 0000012 is kept, a zero count moves one, and the cursor
// ends in column 2.
const EmulatorCase kCases[] = {
    // Colours
    {"EmptySgrTurnsBoldOn", "", "\x1b[mX", 1, "X", 2, 1, 0x0F, {1, 1, 'X', 0x0F}},
    {"SgrZeroResets", "\x1b[1;5;31m", "\x1b[0mX", 1, "X", 2, 1, 0x07, {1, 1, 'X', 0x07}},
    {"BoldSurvivesColour", "\x1b[1;31m", "\x1b[34mX", 1, "X", 2, 1, 0x09, {1, 1, 'X', 0x09}},
    {"ColourDigitsMapToPc", "", "\x1b[33;44mX", 1, "X", 2, 1, 0x16},
    {"BackgroundKeepsBlinkWhileOn", "\x1b[5m", "\x1b[44m", 1, "", 1, 1, 0x97},
    {"BackgroundClearsBlinkBit", "", "\x1b[42m", 1, "", 1, 1, 0x27, {}, 0x87},
    {"ConcealIsBlackOnBlack", "", "\x1b[8m", 1, "", 1, 1, 0x00},
    {"ReverseBrightBecomesBlink", "", "\x1b[7m", 1, "", 1, 1, 0xE1, {}, 0x1E},
    {"ReverseMasksBlinkWhenAsked", "", "\x1b[7m", 1, "", 1, 1, 0x61, {}, 0x1E, MasksBlink()},
    {"ReverseOffUndoes", "", "\x1b[7;27m", 1, "", 1, 1, 0x1E, {}, 0x1E},
    {"ColourUnderReverse", "\x1b[7m", "\x1b[31m", 1, "", 1, 1, 0x40},
    {"UnknownSgrKeeps", "", "\x1b[39;49;22m", 1, "", 1, 1, 0x1E, {}, 0x1E},
    // Erasing
    {"BareJClearsHome", kTwoRows, "\x1b[J", 1, "", 1, 1},
    {"BareJLeavesNoRow", kTwoRows, "\x1b[J", 2, "", 1, 1},
    {"ZeroJErasesFromCursor", kTwoRows, "\x1b[0J", 1, "AB", 3, 1},
    {"ZeroJErasesRowsBelow", kTwoRows, "\x1b[0J", 2, "", 3, 1},
    {"OneJErasesToCursor", kTwoRows, "\x1b[1J", 1, "   DEF", 3, 1},
    {"OneJKeepsRowsBelow", kTwoRows, "\x1b[1J", 2, "GHI", 3, 1},
    {"OtherJDoesNothing", kTwoRows, "\x1b[3J", 1, "ABCDEF", 3, 1},
    {"BareJToCursorWhenAsked", kTwoRows, "\x1b[J", 1, "AB", 3, 1, -1, {}, 7, EraseToCursor()},
    {"BareKClearsRow", kTwoRows, "\x1b[K", 1, "", 3, 1},
    {"ZeroKToEnd", kTwoRows, "\x1b[0K", 1, "AB", 3, 1},
    {"OneKToCursor", kTwoRows, "\x1b[1K", 1, "   DEF", 3, 1},
    {"TwoKWholeRow", kTwoRows, "\x1b[2K", 2, "GHI", 3, 1},
    {"EraseUsesCurrentColour",
     "AB\x1b[44m\x1b[1;1H",
     "\x1b[1K",
     1,
     " B",
     1,
     1,
     -1,
     {1, 1, ' ', 0x17}},
    {"FormFeedClears", "ABC", "\f", 1, "", 1, 1},
    // Cursor moves
    {"BareUpMovesOne", "\x1b[5;5H", "\x1b[A", 1, "", 5, 4},
    {"ZeroUpMovesOne", "\x1b[5;5H", "\x1b[0A", 1, "", 5, 4},
    {"UpStopsAtTop", "\x1b[2;5H", "\x1b[9A", 1, "", 5, 1},
    {"DownMoves", "\x1b[5;5H", "\x1b[3B", 1, "", 5, 8},
    {"DownPastBottomStays", "\x1b[5;5H", "\x1b[30B", 1, "", 5, 5},
    {"LeftStopsAtColumnOne", "\x1b[5;5H", "\x1b[9D", 1, "", 1, 5},
    {"RightPastEdgeStays", "\x1b[1;10H", "\x1b[300C", 1, "", 10, 1},
    {"HugeCountStays", "\x1b[1;10H", "\x1b[99999C", 1, "", 10, 1},
    {"ZeroZeroIsHome", "\x1b[9;9H", "\x1b[0;0H", 1, "", 1, 1},
    {"BareHIsHome", "\x1b[9;9H", "\x1b[H", 1, "", 1, 1},
    {"RowOnly", "\x1b[9;9H", "\x1b[5H", 1, "", 1, 5},
    {"FAlsoPositions", "", "\x1b[3;7f", 1, "", 7, 3},
    {"RowPastWindowStays", "\x1b[9;9H", "\x1b[99;1H", 1, "", 9, 9},
    {"SixthDigitDropped", "", "\x1b[0000012C", 1, "", 2, 1},
    {"SaveAndRestore", "\x1b[3;7H\x1b[s\x1b[H", "\x1b[u", 1, "", 7, 3},
    {"RestoreWithoutSaveGoesHome", "\x1b[3;7H", "\x1b[u", 1, "", 1, 1},
    // Abandoned and unknown sequences show as text, without their ESC
    {"EscThenLetter", "", "\x1bx", 1, "x", 2, 1},
    {"EscEscShowsOneEscGlyph", "",
     "\x1b\x1b"
     "A",
     1,
     "\x1b"
     "A",
     3, 1},
    {"UnknownFinalReplays", "", "\x1b[5n", 1, "[5n", 4, 1},
    {"TwoSeparatorsReplay", "", "\x1b[;;H", 1, "[;;H", 5, 1},
    {"SeparatorAfterBracketIsEmptyParam", "", "\x1b[;5H", 1, "", 5, 1},
    // The sixth ';' is the eleventh byte after ESC: it is not held, so the replay lacks it.
    {"SixthParameterReplaysHeldBytes", "", "\x1b[1;2;3;4;5;6m", 1, "[1;2;3;4;56m", 13, 1, 0x07},
    {"TenByteHoldLosesTail", "", "\x1b[?=?=?=?=?=?z", 1, "[?=?=?=?=?", 11, 1},
    {"PrivateModeSwallowed", "\x1b[1;4H", "\x1b[?25h", 1, "", 4, 1},
    {"EscInsideSequenceEndsIt", "", "\x1b[12\x1b[0m", 1, "[12\x1b[0m", 8, 1, 0x07},
    {"ModeSetIgnored", "AB", "\x1b[1h", 1, "AB", 3, 1},
    // Ground bytes
    {"WrapsAtColumn80", std::string(79, '.'), "XY", 2, "Y", 2, 2, -1, {80, 1, 'X', 0x07}},
    {"CrLf", "", "AB\r\nC", 2, "C", 2, 2},
    {"BackspaceOverwrites", "", "AB\bC", 1, "AC", 3, 1},
    {"LastRowLfScrollsInBlackRow",
     "\x1b[25;1H\x1b[1;33;44mX",
     "\n",
     24,
     "X",
     2,
     25,
     0x1E,
     {1, 25, ' ', 0x0E}},
    {"LfKeepsColourAfterwards", "\x1b[44m", "\nX", 2, "X", 2, 2, 0x17, {1, 2, 'X', 0x17}},
    {"HoldAtMarginStaysInColumn",
     std::string(79, '.'),
     "XY",
     1,
     std::string(79, '.') + "Y",
     80,
     1,
     -1,
     {},
     7,
     HoldsMargin()},
    {"HoldAtMarginLetsCrThrough",
     std::string(79, '.'),
     "X\r",
     1,
     std::string(79, '.') + "X",
     1,
     1,
     -1,
     {},
     7,
     HoldsMargin()},
};

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Sequences, EmulatorTableTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The cut falls inside the parameter 31, so its digits reach the parser through different
// functions. 1 then 31 on 0x07 gives 0x0F, then 0x0C.
TEST_F(LocalAnsiTest, LocalWriteAndPutCharShareTheParser) {
  LocalWrite(Str255("\x1b[1;3"));
  LocalPutChar('1');
  LocalWrite(Str255("mX"));
  EXPECT_EQ(RowText(1), "X");
  EXPECT_EQ(CellAttr(1, 1), 0x0C);
}

TEST_F(LocalAnsiTest, AllowedModeSetChangesModeAndEraseWidth) {
  LocalAnsiConfig = ModeSets();
  Feed("\x1b[1h");
  EXPECT_EQ(ScreenColumns(), 40);
  EXPECT_EQ(LocalAnsiConfig.screenWidth, 40);
  // l sets a mode just as h does; it does not switch one off.
  Feed("\x1b[3l");
  EXPECT_EQ(ScreenColumns(), 80);
  EXPECT_EQ(LocalAnsiConfig.screenWidth, 80);
  // 7 is above the last text mode, so nothing changes.
  Feed("\x1b[7h");
  EXPECT_EQ(ScreenColumns(), 80);
}

TEST_F(LocalAnsiTest, EraseStaysInsideASmallWindow) {
  for (int row = 1; row <= kVideoRows; ++row) {
    GotoXY(1, row);
    // Stops at column 79, because a character in column 80 wraps and would scroll the screen on
    // the last row. The check below leaves column 80 out for the same reason.
    Feed(std::string(79, '#'));
  }
  // 20 columns by 5 rows, much smaller than the screenWidth and screenHeight the erases are given.
  Window(11, 6, 30, 10);
  // The cursor goes to window column 5, row 3, which is screen column 15, row 8. 0J clears from
  // there to the window's end, then 1K clears columns 11 to 15 of that row.
  Feed("\x1b[3;5H\x1b[0J\x1b[1K");
  for (int row = 1; row <= kVideoRows; ++row) {
    for (int col = 1; col < 80; ++col) {
      bool inside = col >= 11 && col <= 30 && row >= 6 && row <= 10;
      bool erased = inside && (row > 8 || (row == 8 && col >= 11));
      EXPECT_EQ(CellChar(col, row), erased ? ' ' : '#') << col << "," << row;
    }
  }
  EXPECT_EQ(WhereX(), 5);
  EXPECT_EQ(WhereY(), 3);
}

TEST_F(LocalAnsiTest, TheBytePathAllocatesNothing) {
  // Goes through moves, erases, colours, replays, an abandoned sequence, wrapping and scrolling,
  // so each of these paths is counted.
  const std::string stream =
      "\x1b[2J\x1b[1;33;44mtext\x1b[0m\r\n\x1b[5;5H\x1b[K\x1b[1K\x1b[0J\x1b[s\x1b[u\x1b[3A"
      "\x1b[99C\x1b[5n\x1bx\x1b[1;2;3;4;5;6m\x1b[?25h\f" +
      std::string(300, '#') + std::string(30, '\n');
  Feed(stream);  // anything the platform sets up once happens here
  // Read once the stream is built, so the string's own memory does not count.
  long before = allocationCount;
  Feed(stream);
  LocalWrite(Str255("\x1b[7mreversed\x1b[m"));
  EXPECT_EQ(allocationCount - before, 0);
}

struct SoundCase {
  const char* name;
  std::string input;
  std::vector<SoundEvent> expected;  // times relative to the first event
};

void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

class SoundTest : public LocalAnsiTest, public ::testing::WithParamInterface<SoundCase> {};

// 400 Hz for 150 ms, then 300 Hz for 100 ms, then off.
const std::vector<SoundEvent> kLocalBeep = {
    {0, SoundKind::ToneOn, 400}, {150, SoundKind::ToneOn, 300}, {250, SoundKind::ToneOff, 0}};

TEST_P(SoundTest, BeepsAsTheStreamAsks) {
  ClearSoundLog();
  Feed(GetParam().input);
  std::vector<SoundEvent> log = SoundLog();
  // front() needs an event, and a stream without bells leaves the log empty.
  if (!log.empty()) {
    int64_t start = log.front().timeMs;
    for (SoundEvent& e : log) e.timeMs -= start;
  }
  EXPECT_EQ(log, GetParam().expected);
}

// A BEL that ends a CSI sequence is an unknown final, and that replay calls LocalBeep. A BEL
// straight after ESC is abandoned text, written to the console as it is, which logs a single Beep
// event.
INSTANTIATE_TEST_SUITE_P(
    Bells, SoundTest,
    ::testing::Values(SoundCase{"GroundBelIsTheLocalBeep", "\a", kLocalBeep},
                      SoundCase{"BelAsFinalIsTheLocalBeep", "\x1b[2\a", kLocalBeep},
                      SoundCase{"BelAfterEscIsTheConsoleBell", "\x1b\a", {{0, SoundKind::Beep, 0}}},
                      SoundCase{"NoBellInPlainText", "AB\r\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Whole texts take a shorter way through complete sequences than bytes fed one at a time; both
// must leave the same screen, cursor, colour, flags and parser, however the text is cut.
namespace {

// What must match after both ways of feeding. paramValue is left out on purpose: the parser fills
// it, while RunWholeSequence keeps its values in a local array.
struct EmulatorSnapshot {
  std::vector<uint8_t> video;
  int col, row;
  uint8_t attr;
  uint16_t windMin, windMax;
  LocalAnsiModes flags;
  uint8_t screenWidth;
  uint8_t state, paramIndex;
  std::string held, params;
  std::vector<std::pair<SoundKind, uint16_t>> sounds;
};

EmulatorSnapshot TakeSnapshot() {
  EmulatorSnapshot s;
  // Read from video memory, so cells outside a small window are compared too.
  const uint8_t* video = MemoryBase() + Linear(SegColorVideo, 0);
  s.video.assign(video, video + 2 * kVideoColumns * kVideoRows);
  s.col = CursorColumn();
  s.row = CursorRow();
  s.attr = TextAttr;
  s.windMin = WindMin;
  s.windMax = WindMax;
  s.flags = LocalAnsiFlags;
  s.screenWidth = LocalAnsiConfig.screenWidth;
  const LocalAnsiState& a = LocalAnsi;
  s.state = a.state;
  s.paramIndex = a.paramIndex;
  // The held bytes start at index 1. Bytes past rawCount are leftovers and are not compared.
  s.held.assign(a.rawChars + 1, a.rawChars + 1 + a.rawCount);
  // The bar keeps neighbouring texts apart, so "1" and "2" do not look like "12"; the star marks a
  // defaulted parameter.
  for (int i = 1; i <= AnsiMaxParams; ++i)
    s.params += std::string(a.paramText[i].chars, a.paramText[i].chars + a.paramText[i].length) +
                (a.paramDefaulted[i] ? "*" : "") + "|";
  // Times are dropped, as the two runs take place one after the other; kind, pitch and order
  // remain.
  for (const SoundEvent& e : SoundLog()) s.sounds.emplace_back(e.kind, e.hz);
  return s;
}

// Names the first mismatch, or returns an empty string. Each cell is two bytes, character then
// attribute: with 80 columns, byte 163 is the attribute of column 2, row 2.
std::string FirstDifference(const EmulatorSnapshot& a, const EmulatorSnapshot& b) {
  for (size_t i = 0; i < a.video.size(); ++i)
    if (a.video[i] != b.video[i])
      return "cell " + std::to_string(i / 2 % kVideoColumns + 1) + "," +
             std::to_string(i / 2 / kVideoColumns + 1) + (i % 2 ? " attribute" : " character");
  if (a.col != b.col || a.row != b.row) return "cursor";
  if (a.attr != b.attr) return "attribute";
  if (a.windMin != b.windMin || a.windMax != b.windMax) return "window";
  const LocalAnsiModes &f = a.flags, &g = b.flags;
  if (f.reverseOn != g.reverseOn || f.boldOn != g.boldOn || f.blinkOn != g.blinkOn ||
      f.savedX != g.savedX || f.savedY != g.savedY)
    return "flags or saved cursor";
  if (a.screenWidth != b.screenWidth) return "screen width";
  if (a.state != b.state || a.paramIndex != b.paramIndex || a.held != b.held ||
      a.params != b.params)
    return "parser";
  if (a.sounds != b.sounds) return "sounds";
  return "";
}

// Streams made mostly of sequences, the odd ones among them, with text and controls between.
std::string RandomStream(std::mt19937& random) {
  static const char* const kParams[] = {"",   "0",  "1",        "2",     "3",     "5", "12", "25",
                                        "80", "99", "00000012", "32767", "99999", "?", "="};
  // Not only real finals: digits, separators, markers, ESC and controls here leave a sequence open
  // or break it off.
  static const char kFinals[] = "HfABCDJKhlmsumHABCDJK37nz?=;\x1b\r\n\x07\x0c";
  static const std::string kText[] = {
      "X",    "word ", "\r\n",     "\r", "\n", "\b", "\x07",
      "\x0c", "\x1b",  "\x1b\x1b", "[",  ";",  "7",  std::string(80, '#')};
  auto pick = [&](int n) { return int(random() % unsigned(n)); };
  std::string out;
  int pieces = 1 + pick(40);
  for (int p = 0; p < pieces; ++p) {
    if (pick(3) == 0) {
      out += kText[pick(std::size(kText))];
      continue;
    }
    out += "\x1b[";
    // 0 to 6 parameters, one more than the parser accepts, so some sequences are abandoned.
    int params = pick(7);
    for (int i = 0; i < params; ++i) {
      if (i > 0) out += pick(12) == 0 ? ";;" : ";";
      out += kParams[pick(std::size(kParams))];
    }
    // One in twenty gets no final and runs into the next piece. The - 1 keeps the string's closing
    // NUL out of the choice.
    if (pick(20) != 0) out += kFinals[pick(sizeof kFinals - 1)];
  }
  return out;
}

}  // namespace

TEST_F(LocalAnsiTest, WholeTextsShowWhatSingleBytesShow) {
  // The fixed seed gives the same streams on each run, so a failure can be repeated.
  std::mt19937 random(13);
  for (int run = 0; run < 3000; ++run) {
    std::string stream = RandomStream(random);
    LocalAnsiSettings settings;
    settings.eraseDefaultToCursor = random() % 2;
    settings.reverseMasksBlink = random() % 2;
    settings.holdAtRightMargin = random() % 2;
    settings.ignoreModeSet = random() % 4 != 0;
    bool smallWindow = random() % 2;
    std::vector<int> cuts;  // where LocalWrite's texts end
    // Pieces are 1 to 24 bytes long, so cuts also fall inside sequences, where RunWholeSequence
    // returns 0 and the parser carries on into the next piece.
    for (size_t at = 0; at < stream.size(); at += 1 + random() % 24) cuts.push_back(int(at));
    cuts.push_back(int(stream.size()));

    EmulatorSnapshot results[2];
    for (int way = 0; way < 2; ++way) {
      // The run before may have changed the mode or set a small window.
      TextMode(ModeCO80);
      LocalAnsiStart();
      LocalAnsiConfig = settings;
      for (int row = 1; row <= kVideoRows; ++row) {
        GotoXY(1, row);
        // Each row has its own letter, b to z, so a scroll or an erase on the wrong row shows up.
        Feed(std::string(79, char('a' + row)));
      }
      // Set after the fill, so the text around the window shows whether anything was written
      // outside it.
      if (smallWindow) Window(11, 6, 30, 10);
      TextAttr = 0x1E;
      GotoXY(1, 1);
      ClearSoundLog();
      const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
      if (way == 0) {
        for (size_t c = 1; c < cuts.size(); ++c)
          LocalWrite(bytes + cuts[c - 1], cuts[c] - cuts[c - 1]);
      } else {
        for (uint8_t b : stream) LocalPutChar(b);
      }
      results[way] = TakeSnapshot();
    }
    std::string escaped;
    for (char ch : stream) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<uint8_t>(ch));
      // Control bytes are printed as hex, so the failing stream can be read and copied into a
      // case.
      escaped += ch >= ' ' ? std::string(1, ch) : hex;
    }
    // Stops at the first stream that differs.
    ASSERT_EQ(FirstDifference(results[0], results[1]), "") << "stream " << escaped;
  }
}
