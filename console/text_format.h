// Text, number, time and date formatting shared by the status bar, the macros and the prompts.
#pragma once

#include <cstdint>

#include "platform/text/str.h"

using Str9 = Str<9>;

// Index 0..6, 0 = Sunday, as the clock gives the day of the week.
extern const Str9 DayNames[7];
// Index 1..12; entry 0 is empty.
extern const Str9 MonthNames[13];

// Decimal, '-' for negative values, right-aligned with blanks to width; never cut.
Str255 IntToStr(int32_t value, uint8_t width);
// Fixed point with decimals digits after the point, right-aligned with blanks to width.
Str255 RealToStr(double value, uint8_t width, uint8_t decimals);
// Decimal digits, or '$' and hexadecimal digits, after optional blanks and an optional sign;
// 0 for an empty text, one that is not entirely such a number, or one out of range.
int16_t StrToInt(const Str255& text);
// n in decimal, at least two digits.
Str255 TwoDigits(uint16_t n);
// Exactly width characters: text cut, or filled on the right.
Str255 PadRight(const Str255& text, uint8_t width, uint8_t fill);
// Exactly width characters: text centred (the odd fill on the right), or its middle part.
Str255 CenterStr(const Str255& text, uint8_t width, uint8_t fill);
// The first n characters of text.
Str255 LeftStr(const Str255& text, uint8_t n);
// 'a'..'z' to 'A'..'Z', other bytes unchanged.
Str255 UpperStr(const Str255& text);

// The current time: 'U' or 'u' gives the 12-hour form ("9:05:03 a.m."), else "9:05:03".
Str255 TimeStr(char letter);
// The current date, letter in any case: 'L' "Sunday March 5, 1995", 'M' "Sun 1995-03-05",
// 'U' "03/05/95", else "95-03-05".
Str255 DateStr(char letter);
