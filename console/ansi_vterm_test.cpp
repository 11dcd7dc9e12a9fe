// The local emulator against a real terminal emulator (libvterm): the same ANSI screens give the
// same characters and colours cell by cell, except where the kit deliberately differs.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console/local_ansi.h"
#include "console/testing/video_cells.h"
#include "console/testing/vterm_screen.h"
#include "platform/host/vt_translator.h"
#include "platform/runtime/crt.h"
#include "platform/testing/machine_fixture.h"
#include "platform/text/cp437.h"

namespace {

Screen KitScreen(const std::string& bytes) {
  LocalAnsiStart();
  TextAttr = 0x07;
  ClrScr();
  LocalWrite(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  Screen s;
  for (int row = 1; row <= kVideoRows; ++row)
    for (int col = 1; col <= kVideoColumns; ++col) {
      s.chars.push_back(Cp437ToUnicode(CellChar(col, row)));
      s.attrs.push_back(CellAttr(col, row));
    }
  s.cursorX = WhereX();
  s.cursorY = WhereY();
  return s;
}

struct ScreenCase {
  const char* name;
  std::string bytes;
  std::string terminalBytes = "";  // when the terminal needs other bytes for the same effect
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string AllColours() {
  std::string out;
  for (char d = '0'; d <= '7'; ++d) {
    out += std::string("\x1b[0;3") + d + "mdim\x1b[1mbright\x1b[0;37;4" + d + "m back \r\n";
  }
  return out + "\x1b[0;1;5;33;44mblinking yellow on blue\x1b[0m";
}

std::string NumberedLines(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += "line " + std::to_string(i) + "\r\n";
  return out;
}

// Two rows of text with the cursor put at column 5 of row 2 before the erase.
const std::string kFilled = Repeat("abcdefghij", 7) + "\r\n" + Repeat("ABCDEFGHIJ", 7) + "\r\n" +
                            Repeat("0123456789", 7) + "\x1b[2;5H";

const ScreenCase kAgreeing[] = {
    {"PlainLines", "Hello\r\nWorld\r\n   indented\r\nlast"},
    {"AbsoluteMoves", "\x1b[5;10HA\x1b[1;1HB\x1b[25;79HC\x1b[3;3fD\x1b[12;40H"},
    {"RelativeMoves", "\x1b[10;10HX\x1b[2AY\x1b[3BZ\x1b[5CW\x1b[4DV\x1b[1A\x1b[1B\x1b[1C\x1b[1D"},
    {"RelativeMovesStopAtTopAndLeft", "\x1b[3;3H\x1b[9A\x1b[9DX"},
    {"Colours", AllColours()},
    {"ReversePlain", "\x1b[0;7m reversed \x1b[0m plain \x1b[0;34;47;7m blue on white \x1b[0m"},
    {"ClearAndHome", "junk\r\nmore junk\x1b[2J\x1b[HTop"},
    {"EraseToEndOfScreen", kFilled + "\x1b[0J"},
    {"EraseToStartOfScreen", kFilled + "\x1b[1J"},
    {"EraseLineParts", kFilled + "\x1b[0K\x1b[1;5H\x1b[1K\x1b[3;5H\x1b[2K\x1b[2;5H"},
    {"EraseInColour", kFilled + "\x1b[0;33;44m\x1b[2K\x1b[1;5H\x1b[0K\x1b[3;5H\x1b[1J"},
    {"WrapsAtColumn80", Repeat("0123456789", 12) + "\r\nnext"},
    // libvterm has no ESC[s / ESC[u; ESC 7 / ESC 8 save and restore the cursor the same way.
    {"SaveAndRestoreCursor", "\x1b[5;5H\x1b[s\x1b[10;10HX\x1b[uY",
     "\x1b[5;5H\x1b"
     "7\x1b[10;10HX\x1b"
     "8Y"},
    {"BlockArt",
     "\x1b[0;1;31m\xdb\xdb\xdb\xb2\xb1\xb0\x1b[0;32;44m\xdc\xdf\xdd\xde\r\n"
     "\x1b[0;36m\xc9\xcd\xcd\xbb\r\n\xba  \xba\r\n\xc8\xcd\xcd\xbc\x1b[0m"},
    {"ScrollsUp", NumberedLines(40)},
    {"BackspaceAndCarriageReturn", "abc\bX\rY\r\n\bZ"},
    {"PrivateModeSwallowed", "\x1b[?25lhidden\x1b[?25h"},
};

class AgreesWithTerminalTest : public MachineTest,
                               public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(AgreesWithTerminalTest, SameCharactersAndColours) {
  const ScreenCase& c = GetParam();
  const std::string& term = c.terminalBytes.empty() ? c.bytes : c.terminalBytes;
  EXPECT_EQ(Difference(KitScreen(c.bytes), TerminalScreen(term, true), true), "");
}

INSTANTIATE_TEST_SUITE_P(Corpus, AgreesWithTerminalTest, ::testing::ValuesIn(kAgreeing),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the kit deliberately shows something else than a terminal emulator would; each case
// must still differ, so the list stays true and the comparison is not blind.
const ScreenCase kDeliberate[] = {
    // ESC[m: a missing parameter counts as 1, so it turns bold on instead of resetting.
    {"EmptySgrIsBold", "\x1b[31mA\x1b[mB"},
    // ESC[K and ESC[J without a parameter erase the whole row and the whole window.
    {"BareEraseLineIsWholeRow", Repeat("x", 20) + "\x1b[1;10H\x1b[K"},
    {"BareEraseDisplayIsWholeWindow", NumberedLines(5) + "\x1b[3;3H\x1b[J"},
    // ESC[2J also homes the cursor.
    {"ClearScreenHomes", "\x1b[5;5H\x1b[2JX"},
    // A move past the window's edge is not clamped: the cursor stays.
    {"MovePastEdgeStays", "\x1b[1;10H\x1b[300CX"},
    {"PositionPastWindowStays", "\x1b[3;3H\x1b[40;1HX"},
    // Writing column 80 wraps at once, so CR LF after a full row leaves an empty row.
    {"FullRowThenCrLf", Repeat("0123456789", 8) + "\r\nX"},
    // Unknown and abandoned sequences show as text without their ESC.
    {"UnknownSequenceShown", "\x1b[5nX"},
    {"SixthParameterShown", "\x1b[1;2;3;4;5;6mX"},
    // A row scrolled in by a line feed is black whatever the background colour.
    {"LineFeedScrollsInBlack", "\x1b[44m" + Repeat("\n", 30)},
    // Reverse swaps the whole attribute: bold ends as blink of a bright background.
    {"ReverseBold", "\x1b[1;7mX"},
};

class DiffersFromTerminalTest : public MachineTest,
                                public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(DiffersFromTerminalTest, KitShowsItsOwnResult) {
  const ScreenCase& c = GetParam();
  EXPECT_NE(Difference(KitScreen(c.bytes), TerminalScreen(c.bytes, true), true), "");
}

INSTANTIATE_TEST_SUITE_P(Deliberate, DiffersFromTerminalTest, ::testing::ValuesIn(kDeliberate),
                         [](const auto& info) { return std::string(info.param.name); });

// A caller's UTF-8 VT terminal given the door's stream through the line's translation shows what
// the local screen shows, the kit's own meanings included, cell by cell and with the cursor.
std::string Translated(const std::string& bytes) {
  VtTranslator vt;
  std::string out;
  for (unsigned char c : bytes) vt.Feed(c, out);
  return out;
}

const ScreenCase kTranslatedOnly[] = {
    {"ClearHomesFromAnywhere", "\x1b[12;40Habc\x1b[2JX\x1b[10;10Hy\x1b[Jz"},
    {"FormFeedClears",
     "\x1b[0;44mabc\x0c"
     "X"},
    {"ControlCharactersAreGlyphs", "\x01\x02\x03\x04\x05\x06\x09\x0b\x0e\x0f\x10\x7f"},
    {"EscapeEscapeIsAGlyph",
     "a\x1b\x1b"
     "b"},
    {"EscapeThenLetterShowsTheLetter", "a\x1bxb"},
    {"DigitsBeyondFive", "\x1b[0000012CX"},
    {"HugeCountStaysHuge", "\x1b[1;40H\x1b[99999DX"},
    {"EscapeInsideSequence", "\x1b[12\x1b[0mX"},
    {"TwoSeparators", "\x1b[;;HX"},
    {"BoldStaysOverColours", "\x1b[1;31mA\x1b[34mB"},
    {"ReverseOfBrightIsBlinkingBackground", "\x1b[0;1;33;44m\x1b[7mX"},
    {"ConcealIsBlackOnBlack", "\x1b[8mhidden\x1b[0m shown"},
    {"LastCellWrapsAndScrolls", "\x1b[25;1H" + Repeat("0123456789", 8) + "next"},
    {"BackspaceAtColumnOne", "\r\b\bX"},
    {"RestoreWithoutSave", "\x1b[7;7H\x1b[uX"},
    {"LongAbandonedSequenceLosesItsTail", "\x1b[1;2;3;4;5;6;7;8;9mX"},
};

class TranslatedForTerminalTest : public MachineTest,
                                  public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(TranslatedForTerminalTest, TerminalShowsTheLocalScreen) {
  const ScreenCase& c = GetParam();
  EXPECT_EQ(Difference(KitScreen(c.bytes), TerminalScreen(Translated(c.bytes), false), true), "");
}

INSTANTIATE_TEST_SUITE_P(Agreeing, TranslatedForTerminalTest, ::testing::ValuesIn(kAgreeing),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Deliberate, TranslatedForTerminalTest, ::testing::ValuesIn(kDeliberate),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Quirks, TranslatedForTerminalTest, ::testing::ValuesIn(kTranslatedOnly),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
