/*
 * Carries out CSI sequences on the local console: cursor moves, erases, colours and mode sets. A
 * sequence arrives in one of two ways. ExecuteSequence converts the parameter texts the parser
 * gathered in LocalAnsi and, for an unknown final byte, shows the held bytes as text;
 * RunWholeSequence reads a complete sequence from a buffer and leaves the parser alone. Both
 * finish in FirstParameter and RunSequence, so defaults and actions belong there if the two ways
 * are to agree. TextAttr, LocalAnsiFlags and LocalAnsiConfig carry state from one sequence to the
 * next.
 */
#include "console/ansi_sequence.h"

#include "console/local_ansi.h"
#include "console/local_console.h"
#include "platform/runtime/crt.h"
#include "platform/text/control_chars.h"

namespace {

constexpr uint8_t ForegroundBits = 0x0F;
constexpr uint8_t HighBits = 0xF0;
constexpr uint8_t IntensityBit = 0x08;
constexpr uint8_t BlinkBit = 0x80;
constexpr uint8_t NormalAttr = 0x07;

constexpr int SgrReset = 0;
constexpr int SgrBold = 1;
constexpr int SgrUnderline = 4;
constexpr int SgrBlinkSlow = 5;
constexpr int SgrBlinkFast = 6;
constexpr int SgrReverse = 7;
constexpr int SgrConceal = 8;
constexpr int SgrReverseOff = 27;
constexpr int SgrForeground = 30;
constexpr int SgrBackground = 40;
constexpr int SgrColorCount = 8;

constexpr int EraseToEnd = 0;
constexpr int EraseToCursor = 1;
constexpr int EraseAll = 2;

constexpr int LastTextMode = 3;
constexpr int NarrowModeLimit = 2;  // modes 0 and 1 have 40 columns
constexpr uint8_t NarrowWidth = 40;
constexpr uint8_t WideWidth = 80;

// PC colour of ANSI colour digit d.
constexpr uint8_t kPcColorOfAnsi[SgrColorCount] = {0, 4, 2, 6, 1, 5, 3, 7};

// WindMin and WindMax hold a zero-based column in the low byte and row in the high byte: 0x0000
// and 0x184F give 80 columns by 25 rows.
int WindowWidth() { return (WindMax & 0xFF) - (WindMin & 0xFF) + 1; }
int WindowHeight() { return (WindMax >> 8) - (WindMin >> 8) + 1; }

uint8_t SwapNibbles(uint8_t attr) { return static_cast<uint8_t>((attr << 4) | (attr >> 4)); }

// Edits the attribute in its unswapped form, then puts the reverse swap and the sticky flags back
// on. With reverse on and 0x70 showing, 31 swaps back to 0x07, makes it 0x04 and swaps to 0x40.
void ApplySgr(int value) {
  LocalAnsiModes& f = LocalAnsiFlags;
  if (f.reverseOn) TextAttr = SwapNibbles(TextAttr);
  uint8_t fg = TextAttr & ForegroundBits;
  uint8_t high = TextAttr & HighBits;
  if (value == SgrReset) {
    TextAttr = NormalAttr;
    f.reverseOn = f.boldOn = f.blinkOn = false;
  } else if (value == SgrBold || value == SgrUnderline) {
    f.boldOn = true;  // underline shows as intensity
  } else if (value == SgrBlinkSlow || value == SgrBlinkFast) {
    f.blinkOn = true;
  } else if (value == SgrReverse) {
    f.reverseOn = true;
  } else if (value == SgrConceal) {
    TextAttr = 0;
  } else if (value == SgrReverseOff) {
    f.reverseOn = false;
  } else if (value >= SgrForeground && value < SgrForeground + SgrColorCount) {
    // Drops the old intensity bit with the old colour; boldOn sets it again below, so bold
    // survives a colour change.
    TextAttr = high | kPcColorOfAnsi[value - SgrForeground];
  } else if (value >= SgrBackground && value < SgrBackground + SgrColorCount) {
    // The shifted colour is at most 0x70, which clears the blink bit unless blinkOn restores it:
    // 42 turns 0x87 into 0x27.
    TextAttr = fg | static_cast<uint8_t>(kPcColorOfAnsi[value - SgrBackground] << 4);
  }
  if (f.reverseOn) {
    TextAttr = SwapNibbles(TextAttr);
    if (LocalAnsiConfig.reverseMasksBlink) TextAttr &= ~BlinkBit;
  }
  // Set after the swap, so bold brightens the foreground as shown: 1;7 on 0x07 goes 0x0F, 0xF0,
  // 0xF8.
  if (f.boldOn) TextAttr |= IntensityBit;
  if (f.blinkOn) TextAttr |= BlinkBit;
}

void SetModeSequence(int mode) {
  if (LocalAnsiConfig.ignoreModeSet || mode < 0 || mode > LastTextMode) return;
  TextMode(static_cast<uint16_t>(mode));
  LocalAnsiConfig.screenWidth = mode < NarrowModeLimit ? NarrowWidth : WideWidth;
}

// An unknown sequence shows as text; FF and BEL among it still clear and beep.
void ReplaySequence() {
  for (int i = 1; i <= LocalAnsi.rawCount; ++i) {
    uint8_t ch = LocalAnsi.rawChars[i];
    if (ch == Ff)
      LocalClearScreen();
    else if (ch == Bel)
      LocalBeep();
    else
      CrtWrite(ch);
  }
}

void EraseInDisplay(int how) {
  const LocalAnsiSettings& s = LocalAnsiConfig;
  if (how == EraseToEnd)
    EraseArea(WhereX(), WhereY(), s.screenWidth, s.screenHeight);
  else if (how == EraseToCursor)
    EraseArea(1, 1, WhereX(), WhereY());
  else if (how == EraseAll)
    LocalClearScreen();
}

void EraseInLine(int how) {
  if (how == EraseToEnd)
    ClrEol();
  else if (how == EraseToCursor)
    EraseArea(1, WhereY(), WhereX(), WhereY());
  else if (how == EraseAll)
    EraseArea(1, WhereY(), LocalAnsiConfig.screenWidth, WhereY());
}

int16_t ParameterValue(int32_t digitsValue) {
  // Five digits can exceed 16 bits; a huge count stays huge rather than wrapping negative.
  return static_cast<int16_t>(digitsValue > INT16_MAX ? INT16_MAX : digitsValue);
}

// A missing first parameter erases the whole screen or line, a zero one moves one.
int16_t FirstParameter(uint8_t final, int16_t value, bool defaulted) {
  // A missing parameter arrives here as 1, which would erase up to the cursor, so J and K replace
  // it: by 2, or by 0 with eraseDefaultToCursor on.
  if (defaulted && (final == 'J' || final == 'K'))
    return LocalAnsiConfig.eraseDefaultToCursor ? EraseToEnd : EraseAll;
  if (value == 0 && (final == 'A' || final == 'B' || final == 'C' || final == 'D')) return 1;
  return value;
}

// Runs the sequence ended by final on converted parameters values[1..count] (values[2] is there
// even when count is 1); false, with nothing done, when final is not one that acts.
bool RunSequence(uint8_t final, const int16_t* values, int count) {
  int p1 = values[1];
  int p2 = values[2];
  switch (final) {
    case 'H':
    case 'f':
      // Row comes first in the sequence, column first in the call: ESC[5;10H goes to column 10 of
      // row 5.
      GotoXYClamped(p2, p1);
      break;
    case 'A':
      GotoXYClamped(WhereX(), WhereY() - p1);
      break;
    case 'B':
      GotoXYClamped(WhereX(), WhereY() + p1);
      break;
    case 'C':
      GotoXYClamped(WhereX() + p1, WhereY());
      break;
    case 'D':
      GotoXYClamped(WhereX() - p1, WhereY());
      break;
    case 'J':
      EraseInDisplay(p1);
      break;
    case 'K':
      EraseInLine(p1);
      break;
    case 'h':
    case 'l':
      SetModeSequence(p1);
      break;
    case 'm':
      // Each parameter works on the attribute the one before left, so order counts. A missing one
      // is 1, so ESC[m turns bold on.
      for (int i = 1; i <= count; ++i) ApplySgr(values[i]);
      break;
    case 's':
      LocalAnsiFlags.savedX = static_cast<uint8_t>(WhereX());
      LocalAnsiFlags.savedY = static_cast<uint8_t>(WhereY());
      break;
    case 'u':
      GotoXY(LocalAnsiFlags.savedX, LocalAnsiFlags.savedY);
      break;
    default:
      return false;
  }
  return true;
}

}  // namespace

Str255 Csi() {
  Str255 s = Str255::OfChar(Esc);
  s += '[';
  return s;
}

void ConvertParameters(uint8_t final) {
  LocalAnsiState& a = LocalAnsi;
  // All five slots are converted, however many were given, because RunSequence reads the second
  // value for every final.
  for (int i = 1; i <= AnsiMaxParams; ++i) {
    const Str5& text = a.paramText[i];
    int length = text.length;
    if (length == 0) {
      a.paramValue[i] = 1;
      a.paramDefaulted[i] = true;
      continue;
    }
    int32_t value = 0;
    for (int k = 0; k < length; ++k) value = value * 10 + (text.chars[k] - '0');
    a.paramValue[i] = ParameterValue(value);
  }
  a.paramValue[1] = FirstParameter(final, a.paramValue[1], a.paramDefaulted[1]);
}

void ExecuteSequence(uint8_t final) {
  ConvertParameters(final);
  if (!RunSequence(final, LocalAnsi.paramValue, LocalAnsi.paramIndex)) ReplaySequence();
}

void GotoXYClamped(int x, int y) {
  if (x < 1) x = 1;
  if (y < 1) y = 1;
  if (x > WindowWidth() || y > WindowHeight()) return;
  GotoXY(x, y);
}

void EraseArea(int x1, int y1, int x2, int y2) {
  int savedX = WhereX();
  int savedY = WhereY();
  GotoXY(x1, y1);
  if (y1 == y2) {
    EraseColumns(x1, x2);
  } else {
    int width = LocalAnsiConfig.screenWidth;
    EraseColumns(x1, width);
    for (int r = y1 + 1; r <= y2 - 1; ++r) {
      GotoXY(1, r);
      EraseColumns(1, width);
    }
    GotoXY(1, y2);
    EraseColumns(1, x2);
  }
  GotoXY(savedX, savedY);
}

void EraseColumns(int from, int to) {
  GotoXY(from, WhereY());
  // Blanks written through the last column would wrap, and scroll on the bottom row; ClrEol leaves
  // the cursor in place.
  if (to == LocalAnsiConfig.screenWidth) {
    ClrEol();
    return;
  }
  CrtWriteRun(' ', to - from + 1);
}

int RunWholeSequence(const uint8_t* bytes, int count) {
  if (count < 3 || bytes[1] != '[') return 0;
  int16_t values[AnsiMaxParams + 1];
  values[2] = 1;
  bool firstDefaulted = false;
  int index = 1, digits = 0;
  int32_t value = 0;
  bool afterSeparator = false;
  for (int i = 2; i < count; ++i) {
    uint8_t ch = bytes[i];
    if (ch >= '0' && ch <= '9') {
      if (digits < Str5::kCapacity) {  // a sixth digit is dropped
        value = value * 10 + (ch - '0');
        ++digits;
      }
      afterSeparator = false;
      continue;
    }
    values[index] = digits ? ParameterValue(value) : int16_t(1);
    if (index == 1) firstDefaulted = digits == 0;
    // A byte that is neither digit nor separator counts as the final here; for ? and = RunSequence
    // does nothing and the parser gets the sequence.
    if (ch != ';') {
      values[1] = FirstParameter(ch, values[1], firstDefaulted);
      return RunSequence(ch, values, index) ? i + 1 : 0;
    }
    // The parser abandons these two forms and shows them as text, so they are left to it. One
    // leading separator is fine: ESC[;5H means row 1, column 5.
    if (afterSeparator || index == AnsiMaxParams) return 0;
    ++index;
    digits = 0;
    value = 0;
    afterSeparator = true;
  }
  // The bytes end in mid-sequence. Nothing has run yet, so the parser can start over from the ESC
  // and wait for the rest.
  return 0;
}
