/*
 * Turns '|' and two digits into colour sequences, or drops them when ANSI is off. ExpandPipeCodes
 * moves finished text from the front of the input into a result, so a replacement is not scanned
 * again, and PipeCodeReplacement picks the sequence by number range.
 */
#include "output/pipe_codes.h"

#include "console/ansi_color.h"
#include "core/call_state.h"
#include "core/host_records.h"

namespace {

constexpr uint8_t PipeChar = '|';
constexpr uint8_t LastForeground = 15;
constexpr uint8_t FirstBlink = 20;
constexpr uint8_t LastBlink = 35;
constexpr uint8_t FirstBackground = 40;
constexpr uint8_t LastBackground = 47;
constexpr uint8_t FirstHostColor = 51;
constexpr uint8_t LastHostColor = 54;
constexpr uint8_t BlinkBit = 128;

constexpr uint16_t HostColorOffsets[] = {OffsetPipeColor51, OffsetPipeColor52, OffsetPipeColor53,
                                         OffsetPipeColor54};

bool IsDigit(uint8_t c, uint8_t last) { return c >= '0' && c <= last; }

}  // namespace

Str255 PipeCodeReplacement(uint8_t n) {
  Str255 s;
  if (n <= LastForeground) {
    s = AnsiColorString(n);
    s += 'm';
  } else if (n >= FirstBlink && n <= LastBlink) {
    // Code 20 becomes attribute 0 + 128 and code 35 becomes 15 + 128: the same 16 colours with the
    // blink bit set.
    s = AnsiColorString(static_cast<uint8_t>(n - FirstBlink + BlinkBit));
    s += 'm';
  } else if (n >= FirstBackground && n <= LastBackground) {
    s = AnsiBackgroundString(static_cast<uint8_t>(n - FirstBackground), false);
    s += 'm';
  } else if (n >= FirstHostColor && n <= LastHostColor) {
    s = HostConfig.Text<ColorTextCapacity>(HostColorOffsets[n - FirstHostColor]);
  }
  return s;
}

void ExpandPipeCodes(Str255& text) {
  Str255 result;
  int p;
  while ((p = text.Pos(PipeChar)) != 0) {
    // The length is tested first, so a bar near the end reads nothing behind the text.
    if (p + 2 <= text.Length() && IsDigit(text[p + 1], '5') && IsDigit(text[p + 2], '9')) {
      uint8_t n = static_cast<uint8_t>((text[p + 1] - '0') * 10 + (text[p + 2] - '0'));
      result += text.Copy(1, p - 1);
      text.Delete(1, p + 2);
      if (Call.ansiEnabled) result += PipeCodeReplacement(n);
    } else {
      // The bar moves along with the text before it, so the loop always advances; in "||14" the
      // second bar still starts a code.
      result += text.Copy(1, p);
      text.Delete(1, p);
    }
  }
  text = result + text;
}
