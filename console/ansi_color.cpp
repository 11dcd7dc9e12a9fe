#include "console/ansi_color.h"

#include "platform/text/control_chars.h"

namespace {

constexpr uint8_t kBlinkBit = 128;
constexpr uint8_t kBrightBit = 8;
constexpr uint8_t kColorMask = 7;

}  // namespace

const char ColorDigitTable[9] = "04261537";

Str<20> AnsiColorString(uint8_t color) {
  Str<20> s = Str<20>::OfChar(Esc);
  s += '[';
  if (color >= kBlinkBit) {
    s += "5;";
    color -= kBlinkBit;
  } else {
    s += "0;";
  }
  if (color > kColorMask) {
    s += "1;";
    color -= kBrightBit;
  }
  s += '3';
  // Values past 15 (other than blink colours) keep only their low bits, so the digit stays valid.
  s += ColorDigitTable[color & kColorMask];
  return s;
}

Str255 AnsiBackgroundString(uint8_t color, bool continued) {
  Str255 s;
  if (continued) {
    s += ";4";
  } else {
    s += Esc;
    s += "[4";
  }
  s += ColorDigitTable[color & kColorMask];
  return s;
}
