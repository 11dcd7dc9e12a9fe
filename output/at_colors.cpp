/*
 * Turns @-colour codes into ANSI sequences. ExpandAtColors moves text from the front of its
 * argument into a result and asks AtColorSequence for the bytes of each code it meets. Since
 * sequences go to the result and the search runs on what is left, inserted bytes are not searched
 * again.
 */
#include "output/at_colors.h"

#include <iterator>

#include "console/ansi_color.h"
#include "console/ansi_sequence.h"
#include "core/call_state.h"
#include "core/host_records.h"
#include "platform/text/control_chars.h"

namespace {

constexpr uint8_t AtChar = '@';
constexpr int BrightBit = 8;
constexpr int White = 15;
constexpr int ColorMask = 7;
constexpr uint8_t PlainBackground = '0';
constexpr uint8_t BlinkBackground = '8';
constexpr uint8_t SpecialBackground = '9';

// Indexed by the foreground digit less 1 after background 9: @X92 sends the text at
// OffsetPipeColor52.
constexpr uint16_t HostColorOffsets[] = {OffsetPipeColor51, OffsetPipeColor52, OffsetPipeColor53,
                                         OffsetPipeColor54};

bool IsDecimal(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsHex(uint8_t c) { return IsDecimal(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// Only upper-case letters are in the table.
int TableHexValue(uint8_t c) {
  if (IsDecimal(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char Digit(int color) { return ColorDigitTable[color & ColorMask]; }

}  // namespace

Str255 AtColorSequence(uint8_t background, uint8_t foreground) {
  Str255 s;
  int f = TableHexValue(foreground);
  // IsHex lets @X1f through, but TableHexValue gives -1 for 'f', so that code leaves the text
  // without a sequence.
  if (f < 0 || !IsDecimal(background)) return s;
  bool bright = f >= BrightBit;
  if (background == PlainBackground) {
    s = Csi();
    s += "0m";
    s += Csi();
    s += bright ? "1;3" : "0;3";
    s += Digit(f);
    s += 'm';
  } else if (background == BlinkBackground) {
    s = Csi();
    s += bright ? "1;3" : "0;3";
    s += Digit(f);
    s += 'm';
    s += Csi();
    s += "5m";
  } else if (background == SpecialBackground) {
    if (f == 0) {
      s = Csi();
      s += "00m";
    } else if (f <= static_cast<int>(std::size(HostColorOffsets))) {
      s = HostConfig.Text<ColorTextCapacity>(HostColorOffsets[f - 1]);
    }
  } else {
    int b = background - '0';
    s = Csi();
    // @X1F carries no foreground number and gives ESC[0;1;44m, while @X1E gives ESC[1;33;44m.
    if (f == White) {
      s += "0;1";
    } else {
      s += bright ? "1;3" : "0;3";
      s += Digit(f);
    }
    s += ";4";
    s += Digit(b);
    s += 'm';
  }
  return s;
}

void ExpandAtColors(Str255& text) {
  Str255 result;
  int p;
  while ((p = text.Pos(AtChar)) != 0) {
    if (p + 3 <= text.Length() && UpCase(text[p + 1]) == 'X' && IsDecimal(text[p + 2]) &&
        IsHex(text[p + 3])) {
      uint8_t background = text[p + 2];
      uint8_t foreground = text[p + 3];
      result += text.Copy(1, p - 1);
      text.Delete(1, p + 3);
      if (Call.ansiEnabled) result += AtColorSequence(background, foreground);
    } else {
      // Taking the '@' along keeps the loop moving: in @@X1F the first '@' goes over alone and the
      // second starts the code.
      result += text.Copy(1, p);
      text.Delete(1, p);
    }
  }
  text = result + text;
}
