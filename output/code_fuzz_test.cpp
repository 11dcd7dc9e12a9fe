/*
 * Runs the fuzz bodies of the pipe codes, @-colours and macros over a repeatable corpus, as
 * ordinary unit tests. Each input is one switch byte, a fixed-size pattern for the record texts,
 * and then the text to expand. The corpus starts with hand-made inputs whose records contain codes
 * themselves and is filled up with random ones. A body returns an empty string when its input
 * passes.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "output/testing/code_fuzz_body.h"
#include "platform/testing/machine_fixture.h"

namespace {

// Pieces the expanders look for, so random texts reach their codes and macros: every range
// of the codes, names in both cases.
const std::vector<std::string> kPieces = {
    "|",          "@",         "X",          "x",
    "0",          "1",         "5",          "9",
    "F",          "f",         "A",          "|14",
    "@X1F",       "USERNAME@", "CLS@",       "TOTALSCALLS@",
    "@@",         "||",        "CONFNAME@",  "@x9",
    "TIME@",      "LOCATION@", "BAUD@",      "\x1b",
    "|2",         "|3",        "|4",         "|47",
    "|48",        "|5",        "|6",         "|60",
    "|19",        "@X0",       "@X8",        "@X9",
    "@Xa",        "@x",        "2",          "4",
    "6",          "7",         "8",          "E",
    "a",          "e",         "username@",  "KitVersion@",
    "BOARDNAME@", "SYSOP@",    "SECLEVELS@", "DOWNK@",
    "TOPUPCPS@",  "TIMELEFT@", "NODENR@",    "TODAYCALLS@",
    "MOREON@",
};

// The switch byte and the pattern are plain noise. The text after them has up to 120 parts, about
// one in eight (32 of 256) a raw byte and the others a piece from the list.
std::vector<uint8_t> RandomInput(std::mt19937& rng) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<size_t> pick(0, kPieces.size() - 1);
  std::uniform_int_distribution<int> pieces(0, 120);
  std::vector<uint8_t> input(1 + FuzzPatternBytes);
  for (uint8_t& b : input) b = static_cast<uint8_t>(byte(rng));
  for (int n = pieces(rng); n > 0; --n) {
    if (byte(rng) < 32) {
      input.push_back(static_cast<uint8_t>(byte(rng)));
    } else {
      for (char c : kPieces[pick(rng)]) input.push_back(static_cast<uint8_t>(c));
    }
  }
  return input;
}

// Records whose texts hold the codes themselves: a user name "@USERNAME@" and colour texts
// full of '|' and '@'.
std::vector<uint8_t> SelfReferringInput(uint8_t switches, const std::string& text) {
  // The leading byte 10 is the length of "@USERNAME@". The resize then gives the pattern its exact
  // size, so the text starts at the same offset in each input.
  std::string pattern = std::string("\x0a@USERNAME@|14@X1F") + std::string(64, '@');
  pattern.resize(FuzzPatternBytes);
  // A switch byte of 0 is kept, because the string is built and copied by length and not up to a
  // NUL.
  std::string bytes = static_cast<char>(switches) + pattern + text;
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The fixed seed makes a failing input come back on the next run. The first 12 entries are the
// hand-made ones, three for each of the four switch values; their runs of 300 characters exceed
// what a Str255 holds.
std::vector<std::vector<uint8_t>> Corpus(int count) {
  std::mt19937 rng(20261222);
  std::vector<std::vector<uint8_t>> corpus;
  for (uint8_t switches = 0; switches < 4; ++switches) {
    corpus.push_back(SelfReferringInput(switches, "@USERNAME@ |14 @X1F |51 @X91"));
    corpus.push_back(SelfReferringInput(switches, std::string(300, '@')));
    corpus.push_back(SelfReferringInput(switches, std::string(300, '|')));
  }
  while (static_cast<int>(corpus.size()) < count) corpus.push_back(RandomInput(rng));
  return corpus;
}

TEST(CodeFuzzCorpusTest, PipeCodesKeepTheirBounds) {
  int i = 0;
  for (const auto& input : Corpus(3000))
    ASSERT_EQ(RunPipeCodesFuzzInput(input.data(), input.size()), "") << "input " << i++;
}

TEST(CodeFuzzCorpusTest, AtColorsKeepTheirBounds) {
  int i = 0;
  for (const auto& input : Corpus(3000))
    ASSERT_EQ(RunAtColorsFuzzInput(input.data(), input.size()), "") << "input " << i++;
}

class MacrosFuzzCorpusTest : public MachineTest {};

// The macros body also needs a home directory, which is written once and shared by all the inputs.
TEST_F(MacrosFuzzCorpusTest, MacrosEndInBounds) {
  ScratchDir home;
  WriteFuzzHome(home.path());
  int i = 0;
  for (const auto& input : Corpus(400))
    ASSERT_EQ(RunMacrosFuzzInput(input.data(), input.size(), home.path()), "") << "input " << i++;
}

}  // namespace
