/*
 * Checks the @-colour expansion through complete texts, with ANSI on and off. Tables of codes and
 * edge cases feed parameterised tests, and two single tests cover inserted host texts and the
 * 255-character limit. The fixture resets the call state and host colours before each test, since
 * the expansion reads both from globals.
 */
#include "output/at_colors.h"

#include <gtest/gtest.h>

#include <string>

#include "core/call_state.h"
#include "core/host_records.h"
#include "output/testing/host_colors.h"

namespace {

class AtColorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCallState();
    SetTestHostColors();
  }
  // Sets the global ANSI switch on each call, so one test can run both modes in turn.
  std::string Expand(const std::string& text, bool ansi) {
    Call.ansiEnabled = ansi;
    Str255 s(text);
    ExpandAtColors(s);
    return s.ToStdString();
  }
};

struct AtCode {
  const char* code;
  const char* sequence;  // with ANSI on
};

void PrintTo(const AtCode& c, std::ostream* os) { *os << c.code; }

class AtCodeRows : public AtColorsTest, public ::testing::WithParamInterface<AtCode> {};

// The letters on both sides show that exactly the code is taken out, and nothing next to it.
TEST_P(AtCodeRows, ReplacedWithAnsiAndRemovedWithout) {
  std::string text = std::string("a") + GetParam().code + "b";
  EXPECT_EQ(Expand(text, true), std::string("a") + GetParam().sequence + "b");
  EXPECT_EQ(Expand(text, false), "ab");
}

// A row with an empty sequence is a code that is recognised and removed but has no colour: @X95
// lies past the four host texts, and @X1f has a lower-case digit.
const AtCode kRows[] = {
    // Background 0: reset, then the foreground.
    {"@X00", "\x1b[0m\x1b[0;30m"},
    {"@X04", "\x1b[0m\x1b[0;31m"},
    {"@X07", "\x1b[0m\x1b[0;37m"},
    {"@X08", "\x1b[0m\x1b[1;30m"},
    {"@X0C", "\x1b[0m\x1b[1;31m"},
    {"@X0F", "\x1b[0m\x1b[1;37m"},
    // Backgrounds 1..7.
    {"@X10", "\x1b[0;30;44m"},
    {"@X47", "\x1b[0;37;41m"},
    {"@X72", "\x1b[0;32;47m"},
    {"@X18", "\x1b[1;30;44m"},
    {"@X3B", "\x1b[1;36;46m"},
    {"@X6E", "\x1b[1;33;43m"},
    {"@X1F", "\x1b[0;1;44m"},
    {"@X7F", "\x1b[0;1;47m"},
    // Background 8: blinking on black.
    {"@X80", "\x1b[0;30m\x1b[5m"},
    {"@X87", "\x1b[0;37m\x1b[5m"},
    {"@X88", "\x1b[1;30m\x1b[5m"},
    {"@X8F", "\x1b[1;37m\x1b[5m"},
    // Background 9.
    {"@X90", "\x1b[00m"},
    {"@X91", "HOST51"},
    {"@X92", "HOST52"},
    {"@X93", "HOST53"},
    {"@X94", "H|54"},
    {"@X95", ""},
    {"@X99", ""},
    {"@X9A", ""},
    {"@X9F", ""},
    // The X may be lower case; hexadecimal letters may not.
    {"@x1F", "\x1b[0;1;44m"},
    {"@x1f", ""},
    {"@X1f", ""},
    {"@X0a", ""},
    {"@X8e", ""},
    {"@x9c", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, AtCodeRows, ::testing::ValuesIn(kRows));

struct AtCase {
  const char* name;
  std::string text;
  bool ansi;
  std::string expected;
};

void PrintTo(const AtCase& c, std::ostream* os) { *os << c.name; }

class AtEdgeCases : public AtColorsTest, public ::testing::WithParamInterface<AtCase> {};

TEST_P(AtEdgeCases, Expand) {
  EXPECT_EQ(Expand(GetParam().text, GetParam().ansi), GetParam().expected);
}

// Texts that only resemble a code must come back unchanged. In "@XA0" the background is not
// decimal, so the '@' stays, unlike @X1f, which disappears.
const AtCase kEdgeCases[] = {
    {"FirstDigitNotDecimal", "@XA0", true, "@XA0"},
    {"SecondDigitNotHex", "@X1G", true, "@X1G"},
    {"AtAtEnd", "mail@", true, "mail@"},
    {"TooShort", "x@X1", true, "x@X1"},
    {"TwoCharsOnly", "@X", true, "@X"},
    {"NotAnX", "10@home", true, "10@home"},
    {"AnsiOffKeepsText", "A@X0FB", false, "AB"},
    {"PlainAtBeforeCode", "a@@X0F", true, "a@\x1b[0m\x1b[1;37m"},
    {"TwoCodes", "@X1F@X90", true, "\x1b[0;1;44m\x1b[00m"},
    {"MacroLeftOver", "@USERNAME@", true, "@USERNAME@"},
};

INSTANTIATE_TEST_SUITE_P(Cases, AtEdgeCases, ::testing::ValuesIn(kEdgeCases));

TEST_F(AtColorsTest, SequencesAreNotScannedAgain) {
  // The host text itself looks like a code, and it must arrive as those four plain characters.
  HostConfig.SetText<ColorTextCapacity>(OffsetPipeColor51, Str10("@X0F"));
  EXPECT_EQ(Expand("@X91", true), "@X0F");
}

TEST_F(AtColorsTest, LongerSequencesAreCutAt255) {
  std::string text;
  // 63 codes of 4 characters plus "abc" fill the 255 exactly. Each code grows to 11 bytes, so 23
  // whole sequences (253 bytes) and two bytes of the next one fit, and "abc" is lost.
  for (int i = 0; i < 63; ++i) text += "@X0F";
  text += "abc";
  ASSERT_EQ(text.size(), 255u);
  std::string expected;
  while (expected.size() < 255) expected += "\x1b[0m\x1b[1;37m";
  expected.resize(255);
  EXPECT_EQ(Expand(text, true), expected);
}

}  // namespace
