/*
 * Converts numbers to and from text, pads and centres strings, and formats the local clock's time
 * and date. Number output goes through snprintf and RightAligned, and the date and time functions
 * build on IntToStr and TwoDigits. Parsing reports no errors: text that is not a number in range
 * gives 0, just like a real zero.
 */
#include "console/text_format.h"

#include <cstdio>
#include <cstring>

#include "platform/machine/clock.h"

namespace {

constexpr int kMaxWidth = 255;
constexpr int kNoonHour = 12;

Str255 RightAligned(const char* digits, int width) {
  Str255 out;
  // The width is a minimum: digits longer than it are not cut.
  for (int n = static_cast<int>(std::strlen(digits)); n < width; ++n) out += ' ';
  out += digits;
  return out;
}

int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = UpCase(c);
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A value in decimal, no blanks.
Str255 Decimal(int value) { return IntToStr(value, 0); }

}  // namespace

const Str9 DayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                          "Thursday", "Friday", "Saturday"};
// Months count from 1, so entry 0 is an empty filler; the day names start at 0 with Sunday.
const Str9 MonthNames[13] = {"",        "January",  "February", "March",  "April",
                             "May",     "June",     "July",     "August", "September",
                             "October", "November", "December"};

Str255 IntToStr(int32_t value, uint8_t width) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%ld", static_cast<long>(value));
  return RightAligned(digits, width);
}

Str255 RealToStr(double value, uint8_t width, uint8_t decimals) {
  // Large enough for any double in fixed point; longer texts are cut to the capacity anyway.
  char digits[kMaxWidth + 400];
  std::snprintf(digits, sizeof digits, "%.*f", static_cast<int>(decimals), value);
  return RightAligned(digits, width);
}

int16_t StrToInt(const Str255& text) {
  int i = 1;
  int n = text.Length();
  while (i <= n && text[i] == ' ') ++i;
  // Blanks are skipped only before the sign; one after the number makes the whole text invalid and
  // gives 0.
  bool negative = false;
  if (i <= n && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i <= n && text[i] == '$') {
    ++i;
    if (i > n) return 0;
    uint32_t value = 0;
    for (; i <= n; ++i) {
      int digit = HexDigit(text[i]);
      if (digit < 0) return 0;
      value = value * 16 + digit;
      // Testing after each digit keeps the value from overflowing, however long the text is.
      if (value > 0xFFFF) return 0;
    }
    // Hexadecimal gives the 16-bit pattern: $FFFF is -1.
    auto word = static_cast<uint16_t>(negative ? 0x10000 - value : value);
    // A minus sign takes the two's complement: -$1 is 0x10000 - 1 = $FFFF, which is -1 again.
    return static_cast<int16_t>(word);
  }
  if (i > n) return 0;
  int32_t value = 0;
  for (; i <= n; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
    // 32768 must pass here because -32768 is valid; without a minus sign it is rejected after the
    // loop.
    if (value > 32768) return 0;
  }
  if (negative) value = -value;
  if (value > INT16_MAX) return 0;
  return static_cast<int16_t>(value);
}

Str255 TwoDigits(uint16_t n) {
  Str255 digits = IntToStr(n, 0);
  if (digits.Length() == 1) return "0" + digits;
  return digits;
}

Str255 PadRight(const Str255& text, uint8_t width, uint8_t fill) {
  // Text longer than the width is cut first, so the result has exactly width characters.
  Str255 out = text.Copy(1, width);
  while (out.Length() < width) out += fill;
  return out;
}

Str255 CenterStr(const Str255& text, uint8_t width, uint8_t fill) {
  int length = text.Length();
  // Text that is too long keeps its middle: 10 characters in width 4 start at (10 - 4) / 2 + 1 =
  // 4.
  if (length > width) return text.Copy((length - width) / 2 + 1, width);
  Str255 out;
  // An odd remainder goes to the right: 3 characters in width 8 get 2 fills before and 3 after.
  for (int k = 0; k < (width - length) / 2; ++k) out += fill;
  out += text;
  while (out.Length() < width) out += fill;
  return out;
}

Str255 LeftStr(const Str255& text, uint8_t n) { return text.Copy(1, n); }

Str255 UpperStr(const Str255& text) { return UpperCase(text); }

Str255 TimeStr(char letter) {
  DateTime now = LocalNow();
  Str255 rest = ":" + TwoDigits(now.minute) + ":" + TwoDigits(now.second);
  if (letter != 'U' && letter != 'u') return Decimal(now.hour) + rest;
  // Hours from 13 on take two columns, so 13 becomes " 1"; morning hours are not padded.
  if (now.hour > kNoonHour) return IntToStr(now.hour - kNoonHour, 2) + rest + " p.m.";
  if (now.hour == kNoonHour) return Decimal(now.hour) + rest + " p.m.";
  return Decimal(now.hour) + rest + " a.m.";
}

Str255 DateStr(char letter) {
  DateTime now = LocalNow();
  Str255 year = Decimal(now.year);
  // Copy counts from 1, so starting at 3 drops the century: 1995 becomes 95.
  Str255 shortYear = year.Copy(3, year.Length());
  switch (UpCase(static_cast<uint8_t>(letter))) {
    case 'L':
      return DayNames[now.dayOfWeek] + " " + MonthNames[now.month] + " " + Decimal(now.day) + ", " +
             year;
    case 'M':
      return LeftStr(DayNames[now.dayOfWeek], 3) + " " + year + "-" + TwoDigits(now.month) + "-" +
             TwoDigits(now.day);
    case 'U':
      return TwoDigits(now.month) + "/" + TwoDigits(now.day) + "/" + shortYear;
    default:
      return shortYear + "-" + TwoDigits(now.month) + "-" + TwoDigits(now.day);
  }
}
