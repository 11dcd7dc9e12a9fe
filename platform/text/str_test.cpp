/*
 * Pins down how Str behaves at its edges: text is cut at the capacity, positions count from 1,
 * ranges are clamped, and the object's bytes are the length followed by the characters.
 */
#include "platform/text/str.h"

#include <gtest/gtest.h>

TEST(StrTest, AssignmentAndConcatenationCutAtCapacity) {
  Str<5> s("abcdefgh");
  EXPECT_EQ(s.View(), "abcde");
  s = Str<5>("ab");
  s += "cdefg";
  EXPECT_EQ(s.View(), "abcde");
  // The sum is a Str<255> whatever its operands hold, so nothing is cut until it goes into a
  // smaller string.
  Str255 big = Str<3>("xyz") + Str<3>("123");
  EXPECT_EQ(big.View(), "xyz123");
  Str<2> small = big;
  EXPECT_EQ(small.View(), "xy");
}

TEST(StrTest, PositionsAreOneBased) {
  Str255 s("PATH=C:\\DOS");
  EXPECT_EQ(s.Pos('='), 5);
  EXPECT_EQ(s.Pos('X'), 0);
  EXPECT_EQ(s.Pos("C:"), 6);
  EXPECT_EQ(s.Pos(""), 0);
  EXPECT_EQ(s.Pos("PATH=C:\\DOS!"), 0);
  EXPECT_EQ(s[1], 'P');
}

TEST(StrTest, CopyDeleteInsertClampRanges) {
  Str255 s("HELLO");
  EXPECT_EQ(s.Copy(2, 3).View(), "ELL");
  EXPECT_EQ(s.Copy(4, 100).View(), "LO");
  EXPECT_EQ(s.Copy(6, 1).View(), "");
  // Index 0 is raised to 1 without shortening the count, so two characters still come back.
  EXPECT_EQ(s.Copy(0, 2).View(), "HE");
  s.Delete(2, 2);
  EXPECT_EQ(s.View(), "HLO");
  s.Delete(3, 10);
  EXPECT_EQ(s.View(), "HL");
  s.Delete(9, 1);
  EXPECT_EQ(s.View(), "HL");
  s.Insert(Str255("EL"), 2);
  EXPECT_EQ(s.View(), "HELL");
  Str<5> t("abcde");
  // The insertion makes "abXYcde" first and only then cuts it to five characters.
  t.Insert(Str255("XY"), 3);
  EXPECT_EQ(t.View(), "abXYc");
}

TEST(StrTest, CompareAndUpperCase) {
  EXPECT_TRUE(Str255("abc") == Str<3>("abc"));
  EXPECT_LT(Str255("ab").Compare(Str255("abc")), 0);
  EXPECT_GT(Str255("b").Compare(Str255("abc")), 0);
  Str255 mixed("zavrix=c:\\bbs \x84");
  EXPECT_EQ(UpperCase(mixed).View(), "ZAVRIX=C:\\BBS \x84");
}

TEST(StrTest, LayoutIsTheRecordImage) {
  Str<10> s("ESC");
  uint8_t bytes[sizeof s];
  std::memcpy(bytes, &s, sizeof s);
  EXPECT_EQ(sizeof s, 11u);
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(bytes[1], 'E');
  EXPECT_EQ(bytes[3], 'C');
  Str255 fromStd(std::string(300, 'x'));
  EXPECT_EQ(fromStd.Length(), 255);
  EXPECT_EQ(fromStd.ToStdString(), std::string(255, 'x'));
}
