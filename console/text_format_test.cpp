/*
 * Checks the formatters through one table: each row holds a callable, the text it must return and
 * the moment the clock shows while it runs. The fixture sets a manual clock from the row before
 * the test body calls the formatter, and puts the host clock back afterwards, so the time and date
 * rows do not depend on the day they run. StrToInt results pass through IntToStr with width 0,
 * which lets number rows share the text comparison. A separate test covers a number longer than a
 * Str255.
 */
#include "console/text_format.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/machine/clock.h"

namespace {

// No day of the week is passed, yet the date rows expect the right one, such as Mon for 31 January
// 2005.
DateTime At(int year, int month, int day, int hour, int minute, int second) {
  DateTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

struct FormatCase {
  const char* name;
  // Called only in the test body, after SetUp has set the clock; a text computed while the table
  // is built would show the wrong time.
  std::function<Str255()> format;
  std::string expected;
  // Used by rows that give no clock. Month, day, hour, minute and second are all single digits, so
  // a missing leading zero shows up in the result.
  DateTime clock = At(1995, 3, 5, 9, 5, 3);  // a Sunday
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FormatCase; without it a failure would print the row as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class FormatTest : public ::testing::TestWithParam<FormatCase> {
 protected:
  void SetUp() override { UseManualClock(GetParam().clock); }
  // The manual clock is set outside the fixture object and would outlive the test if it were not
  // replaced here.
  void TearDown() override { UseHostClock(); }
};

TEST_P(FormatTest, GivesTheKitsText) {
  EXPECT_EQ(GetParam().format().ToStdString(), GetParam().expected);
}

// Some expectations are easy to misread. Centring "AB" in 7 leaves 5 fills, 2 left and 3 right;
// cutting "ABCDEFG" to 3 drops 2 from each end. "$FFFF" is taken as a 16-bit pattern and gives -1,
// while "$10000" does not fit and gives 0. In the 12-hour form midnight stays hour 0, and 13
// becomes 1 with a blank before it, though a morning 9 has none.
const FormatCase kCases[] = {
    {"IntPadsNegative", [] { return IntToStr(-5, 3); }, " -5"},
    {"IntNeverCuts", [] { return IntToStr(123456, 3); }, "123456"},
    {"IntWidthZero", [] { return IntToStr(42, 0); }, "42"},
    {"IntExtremes", [] { return IntToStr(INT32_MIN, 12); }, " -2147483648"},
    {"IntWide", [] { return IntToStr(7, 5); }, "    7"},
    {"RealRounds", [] { return RealToStr(3.14159, 8, 2); }, "    3.14"},
    {"RealNoDecimals", [] { return RealToStr(2.5, 0, 0); }, "2"},
    {"RealNegative", [] { return RealToStr(-0.5, 6, 3); }, "-0.500"},
    {"StrToIntEmpty", [] { return IntToStr(StrToInt(""), 0); }, "0"},
    {"StrToIntTrailingJunk", [] { return IntToStr(StrToInt("12x"), 0); }, "0"},
    {"StrToIntBlanksAndSign", [] { return IntToStr(StrToInt("  -120"), 0); }, "-120"},
    {"StrToIntPlus", [] { return IntToStr(StrToInt("+7"), 0); }, "7"},
    {"StrToIntHex", [] { return IntToStr(StrToInt("$1f"), 0); }, "31"},
    {"StrToIntHexPattern", [] { return IntToStr(StrToInt("$FFFF"), 0); }, "-1"},
    {"StrToIntBareDollar", [] { return IntToStr(StrToInt("$"), 0); }, "0"},
    {"StrToIntSignOnly", [] { return IntToStr(StrToInt("-"), 0); }, "0"},
    {"StrToIntTrailingBlank", [] { return IntToStr(StrToInt("5 "), 0); }, "0"},
    {"StrToIntLimits", [] { return IntToStr(StrToInt("-32768"), 0); }, "-32768"},
    {"StrToIntOutOfRange", [] { return IntToStr(StrToInt("32768"), 0); }, "0"},
    {"StrToIntLongHex", [] { return IntToStr(StrToInt("$10000"), 0); }, "0"},
    {"TwoDigitsPads", [] { return TwoDigits(5); }, "05"},
    {"TwoDigitsKeeps", [] { return TwoDigits(123); }, "123"},
    {"PadFills", [] { return PadRight("ABC", 5, '.'); }, "ABC.."},
    {"PadCuts", [] { return PadRight("ABCDEF", 3, '.'); }, "ABC"},
    {"PadZero", [] { return PadRight("ABC", 0, '.'); }, ""},
    {"CenterOddOnRight", [] { return CenterStr("AB", 7, '-'); }, "--AB---"},
    {"CenterMiddlePart", [] { return CenterStr("ABCDEFG", 3, '-'); }, "CDE"},
    {"CenterExact", [] { return CenterStr("ABC", 3, '-'); }, "ABC"},
    {"LeftCuts", [] { return LeftStr("Sunday", 3); }, "Sun"},
    {"LeftShort", [] { return LeftStr("Su", 3); }, "Su"},
    {"UpperLettersOnly", [] { return UpperStr("abz{1}\x84"); }, "ABZ{1}\x84"},
    {"Time24", [] { return TimeStr('x'); }, "9:05:03"},
    {"Time24Late", [] { return TimeStr('x'); }, "23:59:59", At(1995, 3, 5, 23, 59, 59)},
    {"Time12Morning", [] { return TimeStr('U'); }, "9:05:03 a.m."},
    {"Time12Midnight", [] { return TimeStr('u'); }, "0:07:08 a.m.", At(1995, 3, 5, 0, 7, 8)},
    {"Time12Noon", [] { return TimeStr('U'); }, "12:00:00 p.m.", At(1995, 3, 5, 12, 0, 0)},
    {"Time12Afternoon", [] { return TimeStr('U'); }, " 1:05:09 p.m.", At(1995, 3, 5, 13, 5, 9)},
    {"Time12Evening", [] { return TimeStr('U'); }, "11:30:00 p.m.", At(1995, 3, 5, 23, 30, 0)},
    {"DateLong", [] { return DateStr('l'); }, "Sunday March 5, 1995"},
    {"DateMedium", [] { return DateStr('M'); }, "Sun 1995-03-05"},
    {"DateMediumFourDigitYear", [] { return DateStr('m'); }, "Mon 2005-01-31",
     At(2005, 1, 31, 8, 0, 0)},
    {"DateUs", [] { return DateStr('U'); }, "03/05/95"},
    {"DateOther", [] { return DateStr('X'); }, "05-01-31", At(2005, 1, 31, 8, 0, 0)},
    {"DateLongWednesday", [] { return DateStr('L'); }, "Wednesday September 27, 2023",
     At(2023, 9, 27, 8, 0, 0)},
};

// The row name becomes part of the test name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Formatting, FormatTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 1e300 has 301 digits before the point, so 255 leading ones remain. Only the first four are
// compared, because the nearest double is not exactly a 1 followed by zeros.
TEST(RealToStrTest, AHugeValueIsCutToTheCapacity) {
  Str255 s = RealToStr(1e300, 0, 0);
  EXPECT_EQ(s.Length(), 255);
  EXPECT_EQ(s.View().substr(0, 4), "1000");
}

}  // namespace
