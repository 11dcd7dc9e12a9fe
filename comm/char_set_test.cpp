/*
 * Checks the bit layout of CharSet and the partners that case folding adds, including those of
 * punctuation and of characters outside the folded ranges.
 */
#include "comm/char_set.h"

#include <gtest/gtest.h>

TEST(CharSetTest, MembersSitAtTheirBits) {
  // The explicit length carries the set past the embedded zero byte, and the literal is split so
  // that A is not read as another hex digit of \xFF.
  CharSet set =
      CharSet::Of(std::string_view("\r\0\xFF"
                                   "A",
                                   4));
  EXPECT_FALSE(set.IsEmpty());
  EXPECT_TRUE(set.Contains('\r'));
  EXPECT_TRUE(set.Contains('A'));
  EXPECT_TRUE(set.Contains(0));
  EXPECT_TRUE(set.Contains(0xFF));
  EXPECT_FALSE(set.Contains('B'));
  // '\r' is 13, so it sits in byte 1 at bit 5, value 32.
  EXPECT_EQ(set.bits['\r' / 8], 1 << ('\r' % 8));
  EXPECT_TRUE(CharSet().IsEmpty());
}

TEST(CharSetTest, FoldCaseAddsTheOtherCase) {
  struct Case {
    const char* members;
    const char* gained;
    const char* notGained;
  };
  const Case cases[] = {
      {"g", "gG", "Hh"},       {"G", "Gg", "Hh"}, {"Zz", "Zz", "Yy"},
      {"[", "[{", ";"},         // punctuation in the upper range gains its +32 partner
      {"}", "}]", "="},         // and in the lower range its -32 partner
      {"09\r", "09\r", "PYm"},  // digits and controls stay alone
  };
  for (const Case& c : cases) {
    CharSet set = CharSet::Of(c.members);
    CharSetFoldCase(set);
    for (const char* p = c.gained; *p; ++p)
      EXPECT_TRUE(set.Contains(*p)) << c.members << " should hold " << *p;
    for (const char* p = c.notGained; *p; ++p)
      EXPECT_FALSE(set.Contains(*p)) << c.members << " should not hold " << *p;
  }
}
