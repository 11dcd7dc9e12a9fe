/*
 * Checks the date conversions with chosen cases and with every valid day, then the times of day
 * and the day-and-seconds arithmetic. The tables hold edge cases: the missing leap day of 1900,
 * both ends of the valid range, and carries across midnight.
 */
#include "support/dates.h"

#include <gtest/gtest.h>

namespace {

// A row whose dayNumber is NoDate describes a date that must be refused.
struct DateCase {
  int day, month, year;
  uint16_t dayNumber;
};

TEST(DatesTest, DayNumbersOfDates) {
  const DateCase cases[] = {
      {1, 1, 1900, 0},       {31, 1, 1900, 30},     {1, 2, 1900, 31},       {28, 2, 1900, 58},
      {29, 2, 1900, NoDate}, {1, 3, 1900, 59},      {31, 12, 1900, 364},    {1, 1, 1901, 365},
      {29, 2, 1904, 1519},   {1, 3, 1904, 1520},    {29, 2, 2000, 36583},   {1, 1, 2000, 36524},
      {31, 12, 2078, 65378}, {1, 1, 2079, NoDate},  {31, 12, 1899, NoDate}, {0, 1, 1990, NoDate},
      {1, 0, 1990, NoDate},  {1, 13, 1990, NoDate}, {31, 4, 1990, NoDate},  {29, 2, 1995, NoDate},
      {1, 1, 95, 34698},     {1, 1, 0, 0},          {28, 2, 0, 58},         {1, 1, 99, 36159},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.day << "." << c.month << "." << c.year);
    EXPECT_EQ(DateToDayNumber(c.day, c.month, c.year), c.dayNumber);
    EXPECT_EQ(DateValid(c.day, c.month, c.year), c.dayNumber != NoDate);
    // A refused date has no day number to convert back.
    if (c.dayNumber == NoDate) continue;
    int d, m, y;
    DayNumberToDate(c.dayNumber, d, m, y);
    EXPECT_EQ(d, c.day);
    EXPECT_EQ(m, c.month);
    // The way back yields the full year, so a row given as 95 must return 1995.
    EXPECT_EQ(y, c.year < 100 ? c.year + 1900 : c.year);
  }
}

TEST(DatesTest, EveryValidDayNumberRoundTrips) {
  // Counts along with the calendar, so a gap or a repeated number fails at the first date it
  // touches.
  uint16_t expected = 0;
  for (int y = FirstYear; y <= LastYear; ++y)
    for (int m = 1; m <= 12; ++m)
      for (int d = 1; d <= DaysInMonth(m, y); ++d, ++expected) {
        ASSERT_EQ(DateToDayNumber(d, m, y), expected) << d << "." << m << "." << y;
        int dd, mm, yy;
        DayNumberToDate(expected, dd, mm, yy);
        ASSERT_EQ(dd * 10000 + mm * 100 + (yy - 1900), d * 10000 + m * 100 + (y - 1900))
            << expected;
      }
  // One more than the last day number, 65378, since counting starts at 0.
  EXPECT_EQ(expected, 65379);
}

TEST(DatesTest, NoDateGivesZeros) {
  // Non-zero at the start, so the zeros must come from the call.
  int d = 1, m = 1, y = 1;
  DayNumberToDate(NoDate, d, m, y);
  EXPECT_EQ(d + m + y, 0);
}

TEST(DatesTest, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(1996));
  EXPECT_FALSE(IsLeapYear(1995));
  EXPECT_FALSE(IsLeapYear(4000));
  // A two-digit year is widened first: 96 is taken as 1996, a leap year.
  EXPECT_EQ(DaysInMonth(2, 96), 29);
  EXPECT_EQ(DaysInMonth(2, 1900), 28);
  EXPECT_EQ(DaysInMonth(9, 2024), 30);
  EXPECT_EQ(DaysInMonth(12, 2024), 31);
  EXPECT_EQ(DaysInMonth(0, 2024), 0);
  EXPECT_EQ(DaysInMonth(13, 2024), 0);
}

TEST(DatesTest, SecondsOfDay) {
  EXPECT_EQ(TimeToSeconds(0, 0, 0), 0);
  EXPECT_EQ(TimeToSeconds(23, 59, 59), 86399);
  // Hour 25 wraps to 1, giving 3600 + 1 seconds.
  EXPECT_EQ(TimeToSeconds(25, 0, 1), 3601);
  uint8_t h, m, s;
  SecondsToTime(86399, h, m, s);
  EXPECT_EQ(h * 10000 + m * 100 + s, 235959);
  SecondsToTime(3725, h, m, s);
  // The three parts are packed as decimal hhmmss: 3725 seconds are 1:02:05, so 10205.
  EXPECT_EQ(h * 10000 + m * 100 + s, 10205);
  SecondsToTime(NoTime, h, m, s);
  EXPECT_EQ(h + m + s, 0);
}

struct DiffCase {
  DayTime a, b;
  uint16_t days;
  int32_t seconds;
};

// The first row has the later moment first and needs a borrow: 100 + 86400 - 200 = 86300 seconds
// and no full day.
TEST(DatesTest, DayTimeDiffInEitherOrder) {
  const DiffCase cases[] = {
      {{10, 100}, {9, 200}, 0, 86300},
      {{10, 100}, {10, 100}, 0, 0},
      {{10, 100}, {12, 50}, 1, 86350},
      {{0, 0}, {65378, 86399}, 65378, 86399},
  };
  for (const DiffCase& c : cases) {
    uint16_t days;
    int32_t seconds;
    DayTimeDiff(c.a, c.b, days, seconds);
    EXPECT_EQ(days, c.days);
    EXPECT_EQ(seconds, c.seconds);
    // Exchanged arguments must give the same distance, not a negative one.
    DayTimeDiff(c.b, c.a, days, seconds);
    EXPECT_EQ(days, c.days);
    EXPECT_EQ(seconds, c.seconds);
  }
}

struct AddCase {
  DayTime src;
  uint16_t days;
  int32_t seconds;
  DayTime dst;
};

// Taking 50 from second 50 must end at 0 without borrowing a day. The INT32_MAX row adds 24855
// days and 11647 seconds, so day 10, second 5 becomes day 24865, second 11652.
TEST(DatesTest, DayTimeAdd) {
  const AddCase cases[] = {
      {{10, 50}, 0, -100, {9, 86350}},
      {{10, 50}, 0, -50, {10, 0}},
      {{10, 50}, 0, -86400 * 2 - 60, {7, 86390}},
      {{10, 86000}, 0, 500, {11, 100}},
      {{10, 0}, 3, 86400 * 2 + 1, {15, 1}},
      {{10, 5}, 0, INT32_MAX, {24865, 11652}},
  };
  for (const AddCase& c : cases) {
    DayTime dst;
    DayTimeAdd(c.src, dst, c.days, c.seconds);
    // The seconds are printed on failure to tell which row went wrong.
    EXPECT_EQ(dst.dayNumber, c.dst.dayNumber) << c.seconds;
    EXPECT_EQ(dst.daySeconds, c.dst.daySeconds) << c.seconds;
  }
}

}  // namespace
