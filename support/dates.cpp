/*
 * Converts dates to day numbers and back by counting years from March, which puts the leap day at
 * the very end of a year. January and February 1900 are handled apart. Two-digit years are widened
 * first. The day-and-seconds functions carry and borrow whole days so that the seconds stay within
 * 0-86399.
 */
#include "support/dates.h"

namespace {

constexpr int kDaysPerFourYears = 1461;
constexpr int kDaysPerFiveMonths = 153;  // March to July, counted from March
constexpr int kLastDayOfFebruary1900 = 58;

int FullYear(int year) {
  if (year < 100) {
    year += 1900;
    if (year < CenturyPivot) year += 100;
  }
  return year;
}

}  // namespace

// Takes the year as given, without widening. The 4000 rule lies outside the valid dates.
bool IsLeapYear(int year) {
  if (year % 4 != 0) return false;
  if (year % 4000 == 0) return false;
  if (year % 100 != 0) return true;
  return year % 400 == 0;
}

uint16_t DaysInMonth(int month, int year) {
  year = FullYear(year);
  switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
      return 31;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 2:
      return IsLeapYear(year) ? 29 : 28;
    default:
      return 0;
  }
}

bool DateValid(int day, int month, int year) {
  year = FullYear(year);
  // The last valid day, 31 December 2078, is 65378. The end of 2079 would be 65743, more than 16
  // bits hold, so LastYear cannot simply be raised.
  return day >= 1 && year >= FirstYear && year <= LastYear && month >= 1 && month <= 12 &&
         day <= DaysInMonth(month, year);
}

uint16_t DateToDayNumber(int day, int month, int year) {
  year = FullYear(year);
  if (!DateValid(day, month, year)) return NoDate;
  // 1900 was no leap year, which the four-year formula below assumes it was.
  if (year == FirstYear && month < 3) return month == 1 ? day - 1 : day + 30;
  // March becomes month 0 and February month 11 of the year before.
  if (month > 2) {
    month -= 3;
  } else {
    month += 9;
    year -= 1;
  }
  year -= FirstYear;
  // The first division adds the leap days, the second the days before the month: 0, 31, 61, 92 and
  // so on. For 29 February 2000, year 99 and month 11 give 36159 + 337 + 29 + 58 = 36583.
  int32_t n = (int32_t(year) * kDaysPerFourYears) / 4 + (month * kDaysPerFiveMonths + 2) / 5 + day +
              kLastDayOfFebruary1900;
  return static_cast<uint16_t>(n);
}

void DayNumberToDate(uint16_t dayNumber, int& day, int& month, int& year) {
  if (dayNumber == NoDate) {
    day = month = year = 0;
    return;
  }
  if (dayNumber <= kLastDayOfFebruary1900) {
    year = FirstYear;
    if (dayNumber <= 30) {
      month = 1;
      day = dayNumber + 1;
    } else {
      month = 2;
      day = dayNumber - 30;
    }
    return;
  }
  // Undoes the formula. 36583 gives t = 146099, so year 99 with 1460 left; then t = 1827, so month
  // 11 with 144 left, and day 29. Month 11 turns back into February of the next year, 2000.
  int32_t t = (int32_t(dayNumber) - kLastDayOfFebruary1900) * 4 - 1;
  year = t / kDaysPerFourYears;
  t = ((t % kDaysPerFourYears) / 4) * 5 + 2;
  month = t / kDaysPerFiveMonths;
  day = (t % kDaysPerFiveMonths + 5) / 5;
  if (month < 10) {
    month += 3;
  } else {
    month -= 9;
    year += 1;
  }
  year += FirstYear;
}

int32_t TimeToSeconds(uint8_t hour, uint8_t minute, uint8_t second) {
  // The outer remainder catches minutes or seconds that are too large: 23:60:00 gives 0.
  return ((hour % 24) * int32_t(3600) + minute * 60 + second) % SecondsPerDay;
}

void SecondsToTime(int32_t seconds, uint8_t& hour, uint8_t& minute, uint8_t& second) {
  if (seconds == NoTime) {
    hour = minute = second = 0;
    return;
  }
  int32_t h = seconds / 3600;
  seconds -= h * 3600;
  int32_t m = seconds / 60;
  hour = static_cast<uint8_t>(h);
  minute = static_cast<uint8_t>(m);
  second = static_cast<uint8_t>(seconds - m * 60);
}

void DayTimeDiff(DayTime a, DayTime b, uint16_t& days, int32_t& seconds) {
  if (a.dayNumber > b.dayNumber || (a.dayNumber == b.dayNumber && a.daySeconds > b.daySeconds)) {
    DayTime t = a;
    a = b;
    b = t;
  }
  days = b.dayNumber - a.dayNumber;
  // Borrows a day: from day 10, second 100 to day 12, second 50 is 1 day and 86350 seconds.
  if (b.daySeconds < a.daySeconds) {
    --days;
    b.daySeconds += SecondsPerDay;
  }
  seconds = b.daySeconds - a.daySeconds;
}

void DayTimeAdd(DayTime src, DayTime& dst, uint16_t days, int32_t seconds) {
  // src is a copy, so dst may be the same variable.
  dst = src;
  dst.dayNumber += days;
  // In 64 bits, so that no count of seconds overflows on the way.
  if (seconds >= 0) {
    int64_t total = int64_t(dst.daySeconds) + seconds;
    dst.dayNumber += static_cast<uint16_t>(total / SecondsPerDay);
    dst.daySeconds = static_cast<int32_t>(total % SecondsPerDay);
    return;
  }
  int64_t n = -int64_t(seconds);
  dst.dayNumber -= static_cast<uint16_t>(n / SecondsPerDay);
  n %= SecondsPerDay;
  // Day 10, second 50 less 172860 seconds: two days go first, then 60 exceeds 50, so a third is
  // borrowed, giving day 7, second 86390.
  if (n > dst.daySeconds) {
    --dst.dayNumber;
    dst.daySeconds += SecondsPerDay;
  }
  dst.daySeconds -= static_cast<int32_t>(n);
}
