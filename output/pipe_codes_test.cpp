/*
 * Checks the pipe colour codes with ANSI on and off. One suite runs through all 60 numbers, a
 * second covers bars that start no code and codes in a row, and two single tests fill the text to
 * its 255-character limit. The fixture resets the call state and sets known host colours first,
 * since the expansion reads both.
 */
#include "output/pipe_codes.h"

#include <gtest/gtest.h>

#include <string>

#include "core/call_state.h"
#include "core/host_records.h"
#include "output/testing/host_colors.h"

namespace {

class PipeCodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCallState();
    SetTestHostColors();
  }
  // Sets the shared ANSI switch on each call, so one test can compare both settings.
  std::string Expand(const std::string& text, bool ansi) {
    Call.ansiEnabled = ansi;
    Str255 s(text);
    ExpandPipeCodes(s);
    return s.ToStdString();
  }
};

struct PipeCode {
  const char* code;
  const char* replacement;  // with ANSI on
};

void PrintTo(const PipeCode& c, std::ostream* os) { *os << c.code; }

class AllPipeCodes : public PipeCodesTest, public ::testing::WithParamInterface<PipeCode> {};

// The letters on both sides show that exactly the code is taken out, also when its replacement is
// empty.
TEST_P(AllPipeCodes, ReplacedWithAnsiAndRemovedWithout) {
  std::string text = std::string("a") + GetParam().code + "b";
  EXPECT_EQ(Expand(text, true), std::string("a") + GetParam().replacement + "b");
  EXPECT_EQ(Expand(text, false), "ab");
}

// Numbers between the ranges, such as 16 to 19, are still codes and vanish. 51 to 54 give the host
// texts set by the fixture; the last, "H|54", holds a code itself to prove that replacements are
// not expanded.
const PipeCode kAllCodes[] = {
    {"|00", "\x1b[0;30m"},
    {"|01", "\x1b[0;34m"},
    {"|02", "\x1b[0;32m"},
    {"|03", "\x1b[0;36m"},
    {"|04", "\x1b[0;31m"},
    {"|05", "\x1b[0;35m"},
    {"|06", "\x1b[0;33m"},
    {"|07", "\x1b[0;37m"},
    {"|08", "\x1b[0;1;30m"},
    {"|09", "\x1b[0;1;34m"},
    {"|10", "\x1b[0;1;32m"},
    {"|11", "\x1b[0;1;36m"},
    {"|12", "\x1b[0;1;31m"},
    {"|13", "\x1b[0;1;35m"},
    {"|14", "\x1b[0;1;33m"},
    {"|15", "\x1b[0;1;37m"},
    {"|16", ""},
    {"|17", ""},
    {"|18", ""},
    {"|19", ""},
    {"|20", "\x1b[5;30m"},
    {"|21", "\x1b[5;34m"},
    {"|22", "\x1b[5;32m"},
    {"|23", "\x1b[5;36m"},
    {"|24", "\x1b[5;31m"},
    {"|25", "\x1b[5;35m"},
    {"|26", "\x1b[5;33m"},
    {"|27", "\x1b[5;37m"},
    {"|28", "\x1b[5;1;30m"},
    {"|29", "\x1b[5;1;34m"},
    {"|30", "\x1b[5;1;32m"},
    {"|31", "\x1b[5;1;36m"},
    {"|32", "\x1b[5;1;31m"},
    {"|33", "\x1b[5;1;35m"},
    {"|34", "\x1b[5;1;33m"},
    {"|35", "\x1b[5;1;37m"},
    {"|36", ""},
    {"|37", ""},
    {"|38", ""},
    {"|39", ""},
    {"|40", "\x1b[40m"},
    {"|41", "\x1b[44m"},
    {"|42", "\x1b[42m"},
    {"|43", "\x1b[46m"},
    {"|44", "\x1b[41m"},
    {"|45", "\x1b[45m"},
    {"|46", "\x1b[43m"},
    {"|47", "\x1b[47m"},
    {"|48", ""},
    {"|49", ""},
    {"|50", ""},
    {"|51", "HOST51"},
    {"|52", "HOST52"},
    {"|53", "HOST53"},
    {"|54", "H|54"},
    {"|55", ""},
    {"|56", ""},
    {"|57", ""},
    {"|58", ""},
    {"|59", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, AllPipeCodes, ::testing::ValuesIn(kAllCodes));

// The name serves only to label a failing case.
struct PipeCase {
  const char* name;
  std::string text;
  bool ansi;
  std::string expected;
};

void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.name; }

class PipeEdgeCases : public PipeCodesTest, public ::testing::WithParamInterface<PipeCase> {};

TEST_P(PipeEdgeCases, Expand) {
  EXPECT_EQ(Expand(GetParam().text, GetParam().ansi), GetParam().expected);
}

// "|60" stays because the first digit may be 5 at most, while the unused "|55" is removed. Without
// ANSI a valid code disappears, but "|99" is kept as plain text.
const PipeCase kEdgeCases[] = {
    {"DoubleBarKeepsOne", "||14", true, "|\x1b[0;1;33m"},
    {"BarThenLetter", "|a1|x", true, "|a1|x"},
    {"OneDigitAtEnd", "abc|1", true, "abc|1"},
    {"BarAtEnd", "abc|", true, "abc|"},
    {"FirstDigitSix", "|60", true, "|60"},
    {"NinetyNine", "|99", false, "|99"},
    {"SecondDigitNotDigit", "|1x", true, "|1x"},
    {"UnusedVanishOn", "<|16|39|48|55>", true, "<>"},
    {"UnusedVanishOff", "<|16|39|48|55>", false, "<>"},
    {"AnsiOffHello", "Hello |14World", false, "Hello World"},
    {"ExamplesFromTheTable", "|09|20|35|41", true, "\x1b[0;1;34m\x1b[5;30m\x1b[5;1;37m\x1b[44m"},
    {"HostColorNotScannedAgain", "|54|54", true, "H|54H|54"},
    {"CodeRightAfterCode", "|01|02", true, "\x1b[0;34m\x1b[0;32m"},
    {"NoCodes", "plain text", true, "plain text"},
    {"Empty", "", true, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, PipeEdgeCases, ::testing::ValuesIn(kEdgeCases));

// 85 codes of 3 characters fill the text, and each grows to 9. The result holds 28 whole
// sequences, 252 characters, and the first 3 of the next.
TEST_F(PipeCodesTest, LongerReplacementsAreCutAt255) {
  std::string text;
  for (int i = 0; i < 85; ++i) text += "|14";
  ASSERT_EQ(text.size(), 255u);
  std::string expected;
  while (expected.size() < 255) expected += "\x1b[0;1;33m";
  expected.resize(255);
  EXPECT_EQ(Expand(text, true), expected);
}

// The 20 codes grow from 60 to 180 characters, which leaves room for 75 of the 195 letters behind
// them.
TEST_F(PipeCodesTest, TextBehindTheResultIsCutWhenTheResultFills) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "|15";
  text += std::string(195, 'x');
  ASSERT_EQ(text.size(), 255u);
  std::string expected;
  for (int i = 0; i < 20; ++i) expected += "\x1b[0;1;37m";
  expected += std::string(195, 'x');
  expected.resize(255);
  EXPECT_EQ(Expand(text, true), expected);
}

}  // namespace
