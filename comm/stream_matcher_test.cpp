#include "comm/stream_matcher.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// 1-based position of the byte that first completes text in input, or 0.
int FirstMatchEnd(const std::string& text, const std::string& input) {
  StreamMatcher matcher{Str255(text)};
  for (size_t i = 0; i < input.size(); ++i)
    if (matcher.Feed(static_cast<uint8_t>(input[i]))) return static_cast<int>(i + 1);
  return 0;
}

}  // namespace

TEST(StreamMatcherTest, FindsTextWherePartialMatchesOverlap) {
  struct Case {
    const char* text;
    const char* input;
    int end;
  };
  const Case cases[] = {
      {"aab", "aaab", 4},  // a restart on the first character alone misses this one
      {"aab", "aab", 3},          {"abab", "abaabab", 7},
      {"abcabd", "abcabcabd", 9}, {"CONNECT", "xxCONNECCONNECT 2400", 15},
      {"OK", "NO CARRIER", 0},    {"aaa", "aa", 0},
      {"", "anything", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FirstMatchEnd(c.text, c.input), c.end) << c.text << " in " << c.input;
}

TEST(StreamMatcherTest, SeesEveryCopyOfARepeatedText) {
  StreamMatcher matcher{Str255("aa")};
  int matches = 0;
  for (char c : std::string("aaaa"))
    if (matcher.Feed(static_cast<uint8_t>(c))) ++matches;
  EXPECT_EQ(matches, 3);
}
