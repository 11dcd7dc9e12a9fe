// Calendar arithmetic on day numbers counted from 1 January 1900, times of day in seconds, and
// the combined day-and-seconds value.
#pragma once

#include <cstdint>

// A two-digit year means 19xx: below 100 it becomes year + 1900, or year + 2000 when that is
// still below the pivot.
constexpr int CenturyPivot = 1900;
// Valid dates run from 1 January 1900 to 31 December 2078.
constexpr int FirstYear = 1900;
constexpr int LastYear = 2078;
constexpr uint16_t NoDate = 65535;
constexpr int32_t NoTime = -1;
constexpr int32_t SecondsPerDay = 86400;

struct DayTime {
  uint16_t dayNumber = 0;
  int32_t daySeconds = 0;  // 0-86399
};

bool IsLeapYear(int year);
// 28-31; 0 for a month outside 1-12.
uint16_t DaysInMonth(int month, int year);
bool DateValid(int day, int month, int year);
// NoDate for an invalid date.
uint16_t DateToDayNumber(int day, int month, int year);
// NoDate gives 0, 0, 0.
void DayNumberToDate(uint16_t dayNumber, int& day, int& month, int& year);

int32_t TimeToSeconds(uint8_t hour, uint8_t minute, uint8_t second);
// NoTime gives 0, 0, 0.
void SecondsToTime(int32_t seconds, uint8_t& hour, uint8_t& minute, uint8_t& second);

// The distance between a and b, in either order.
void DayTimeDiff(DayTime a, DayTime b, uint16_t& days, int32_t& seconds);
// dst := src moved by days and seconds (seconds may be negative).
void DayTimeAdd(DayTime src, DayTime& dst, uint16_t days, int32_t seconds);
