#include "console/testing/local_ansi_fuzz_body.h"

#include "console/local_ansi.h"
#include "console/testing/video_cells.h"
#include "platform/runtime/crt.h"

namespace {

constexpr size_t kHeaderBytes = 6;
constexpr uint8_t SettingEraseToCursor = 0x01;
constexpr uint8_t SettingMaskBlink = 0x02;
constexpr uint8_t SettingHoldMargin = 0x04;

uint8_t PatternChar(int col, int row) { return static_cast<uint8_t>(col * 7 + row * 13); }
uint8_t PatternAttr(int col, int row) { return static_cast<uint8_t>(col * 3 + row * 11 + 1); }

std::string At(const char* what, int col, int row) {
  return std::string(what) + " at " + std::to_string(col) + "," + std::to_string(row);
}

constexpr uint8_t AttrBright = 0x08;
constexpr uint8_t AttrBlink = 0x80;

// Every cell outside the window still holds the pattern.
std::string CheckOutside(int x1, int y1, int x2, int y2) {
  for (int row = 1; row <= kVideoRows; ++row)
    for (int col = 1; col <= kVideoColumns; ++col) {
      if (col >= x1 && col <= x2 && row >= y1 && row <= y2) continue;
      if (CellChar(col, row) != PatternChar(col, row) ||
          CellAttr(col, row) != PatternAttr(col, row))
        return At("write outside the window", col, row);
    }
  return "";
}

// What a stream leaves behind: the screen, the cursor, the colour, the flags and the parser.
std::string Outcome() {
  std::string out(reinterpret_cast<const char*>(MemoryBase() + CellAddress(1, 1)),
                  2 * kVideoColumns * kVideoRows);
  const LocalAnsiModes& f = LocalAnsiFlags;
  const LocalAnsiState& a = LocalAnsi;
  for (int v : {WhereX(), WhereY(), int(TextAttr), int(f.reverseOn), int(f.boldOn), int(f.blinkOn),
                int(f.savedX), int(f.savedY), int(a.state), int(a.paramIndex), int(a.rawCount)})
    out += std::to_string(v) + ",";
  out.append(reinterpret_cast<const char*>(a.rawChars + 1), a.rawCount);
  for (int i = 1; i <= AnsiMaxParams; ++i)
    out += "|" + std::string(a.paramText[i].chars, a.paramText[i].chars + a.paramText[i].length);
  return out;
}

}  // namespace

std::string RunLocalAnsiFuzzInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return "";
  int x1 = 1 + data[1] % kVideoColumns;
  int y1 = 1 + data[2] % kVideoRows;
  int x2 = x1 + data[3] % (kVideoColumns - x1 + 1);
  int y2 = y1 + data[4] % (kVideoRows - y1 + 1);
  auto prepare = [&] {
    LocalAnsiStart();
    TextMode(ModeCO80);
    LocalAnsiConfig.eraseDefaultToCursor = data[0] & SettingEraseToCursor;
    LocalAnsiConfig.reverseMasksBlink = data[0] & SettingMaskBlink;
    LocalAnsiConfig.holdAtRightMargin = data[0] & SettingHoldMargin;
    for (int row = 1; row <= kVideoRows; ++row)
      for (int col = 1; col <= kVideoColumns; ++col) {
        PokeB(CellAddress(col, row), PatternChar(col, row));
        PokeB(CellAddress(col, row) + 1, PatternAttr(col, row));
      }
    Window(x1, y1, x2, y2);
    TextAttr = data[5];
    GotoXY(1, 1);
  };
  const uint8_t* stream = data + kHeaderBytes;
  int length = static_cast<int>(size - kHeaderBytes);

  // Whole texts take a shorter way through complete sequences than single bytes: the same
  // stream fed both ways must leave the same outcome.
  prepare();
  for (int i = 0; i < length; ++i) LocalPutChar(stream[i]);
  std::string byBytes = Outcome();
  prepare();
  uint16_t windMin = WindMin, windMax = WindMax;
  LocalWrite(stream, length);
  if (Outcome() != byBytes) return "a whole text and its single bytes differ";

  if (WindMin != windMin || WindMax != windMax) return "the window changed";
  if (WhereX() < 1 || WhereX() > x2 - x1 + 1 || WhereY() < 1 || WhereY() > y2 - y1 + 1)
    return At("cursor outside the window", WhereX(), WhereY());
  const LocalAnsiState& a = LocalAnsi;
  if (a.state > AnsiCsiDigits || a.paramIndex < 1 || a.paramIndex > AnsiMaxParams ||
      a.rawCount > AnsiMaxHeld)
    return "parser state out of bounds";
  if (std::string outside = CheckOutside(x1, y1, x2, y2); !outside.empty()) return outside;
  // Only SGR changes the colour, and it leaves the bold and blink flags in the attribute.
  if (LocalAnsiFlags.boldOn && !(TextAttr & AttrBright)) return "bold on without the bright bit";
  if (LocalAnsiFlags.blinkOn && !(TextAttr & AttrBlink)) return "blink on without the blink bit";
  const LocalAnsiSettings& set = LocalAnsiConfig;
  if (!set.ignoreModeSet || set.screenWidth != 80 || set.screenHeight != 25)
    return "the settings changed";

  // Whatever came before, a second sequence starts clean: the first ESC ends any unfinished
  // one. Then the window clears in grey on black and the colours of a new SGR apply.
  LocalWrite(Str255("\x1b[0m\x1b[0m\x1b[2J"));
  if (WhereX() != 1 || WhereY() != 1) return At("cursor after a clear", WhereX(), WhereY());
  for (int row = y1; row <= y2; ++row)
    for (int col = x1; col <= x2; ++col)
      if (CellChar(col, row) != ' ' || CellAttr(col, row) != 0x07)
        return At("not cleared", col, row);
  if (x2 > x1) {
    LocalWrite(Str255("\x1b[1;31mX"));
    if (CellChar(x1, y1) != 'X' || CellAttr(x1, y1) != 0x0C) return "a fresh SGR was not applied";
  }
  // A line feed blanks a scrolled-in row in black but keeps the colour for what follows.
  LocalWrite(Str255("\x1b[1;5;31m\n"));
  if (TextAttr != 0x8C) return "the colour changed across a line feed";
  return CheckOutside(x1, y1, x2, y2);
}
