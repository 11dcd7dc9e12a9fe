#include "tools/ansi/ansi_render.h"

#include <cstdint>

#include "console/local_ansi.h"
#include "platform/console_host.h"
#include "platform/runtime/crt.h"
#include "platform/text/cp437.h"

namespace {

constexpr uint8_t CtrlZ = 26;
constexpr uint8_t NormalAttr = 0x07;
constexpr uint8_t BlinkBit = 0x80;
constexpr uint8_t ForegroundBits = 0x0F;
constexpr int BackgroundShift = 4;
constexpr uint8_t BackgroundBits = 0x07;
constexpr char HexDigits[] = "0123456789ABCDEF";

// Indexed by the colour number in the attribute. Backgrounds reach only the first eight entries,
// because the top bit means blinking.
const char* const kHtmlPalette[16] = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};

// A cell is a 16-bit word with the character in the low byte and the attribute in the high byte;
// columns and rows count from 0.
uint8_t CharAt(const ScreenImage& s, int col, int row) {
  return static_cast<uint8_t>(s.cells[static_cast<size_t>(row * s.columns + col)] & 0xFF);
}
uint8_t AttrAt(const ScreenImage& s, int col, int row) {
  return static_cast<uint8_t>(s.cells[static_cast<size_t>(row * s.columns + col)] >> 8);
}

// A cell that shows nothing on a terminal's default background.
bool Blank(const ScreenImage& s, int col, int row, bool colour) {
  uint8_t ch = CharAt(s, col, row);
  // Character 0 looks like a space on the screen, so it counts as one.
  if (ch != ' ' && ch != 0) return false;
  uint8_t background = (AttrAt(s, col, row) >> BackgroundShift) & BackgroundBits;
  // Without colour the background is lost in the output and does not matter; with colour, a space
  // on blue is visible and has to be kept.
  return !colour || background == 0;
}

// The column after the last visible cell, or 0 for an empty row. Blanks before that cell still
// count.
int UsedColumns(const ScreenImage& s, int row, bool colour) {
  int used = s.columns;
  while (used > 0 && Blank(s, used - 1, row, colour)) --used;
  return used;
}

void AppendHtmlChar(std::string& out, uint8_t ch) {
  if (ch == '<')
    out += "&lt;";
  else if (ch == '>')
    out += "&gt;";
  else if (ch == '&')
    out += "&amp;";
  else
    AppendCp437AsUtf8(out, ch);
}

// Attribute 9E, for example, gives foreground 14 (#FFFF55), background 1 (#0000AA) and the blink
// class.
void AppendSpanStart(std::string& out, uint8_t attr) {
  out += "<span style=\"color:";
  out += kHtmlPalette[attr & ForegroundBits];
  out += ";background:";
  out += kHtmlPalette[(attr >> BackgroundShift) & BackgroundBits];
  out += "\"";
  if (attr & BlinkBit) out += " class=\"blink\"";
  out += ">";
}

}  // namespace

AnsiRenderer::AnsiRenderer(bool endAtCtrlZ) : endAtCtrlZ_(endAtCtrlZ) {
  TextMode(ModeCO80);
  LocalAnsiStart();
  // Set before ClrScr, which fills the screen with the current attribute.
  TextAttr = NormalAttr;
  ClrScr();
}

bool AnsiRenderer::Feed(const char* bytes, size_t count) {
  // ended_ outlives the call: once a Ctrl-Z has ended the screen, later pieces are skipped whole
  // and the result stays false.
  for (size_t i = 0; i < count && !ended_; ++i) {
    auto ch = static_cast<uint8_t>(bytes[i]);
    if (ch == CtrlZ && endAtCtrlZ_)
      ended_ = true;
    else
      LocalPutChar(ch);
  }
  return !ended_;
}

ScreenImage AnsiRenderer::Screen() const { return CaptureScreen(); }

std::string ScreenDump(const ScreenImage& s) {
  std::string out;
  for (int row = 0; row < s.rows; ++row) {
    for (int col = 0; col < s.columns; ++col) AppendCp437AsUtf8(out, CharAt(s, col, row));
    out += '\n';
  }
  for (int row = 0; row < s.rows; ++row) {
    for (int col = 0; col < s.columns; ++col) {
      uint8_t attr = AttrAt(s, col, row);
      out += HexDigits[attr >> 4];
      out += HexDigits[attr & 0x0F];
    }
    out += '\n';
  }
  // The image counts the cursor from 0, the dump from 1.
  out +=
      "cursor " + std::to_string(s.cursorColumn + 1) + " " + std::to_string(s.cursorRow + 1) + "\n";
  return out;
}

std::string ScreenText(const ScreenImage& s, bool colour) {
  // Only empty rows at the bottom are dropped; those between used rows stay as empty lines.
  int rows = s.rows;
  while (rows > 0 && UsedColumns(s, rows - 1, colour) == 0) --rows;
  std::string out;
  for (int row = 0; row < rows; ++row) {
    int used = UsedColumns(s, row, colour);
    // No attribute equals -1, so the first cell always emits its sequence. Every row starts afresh
    // because the row before ended with a reset.
    int shown = -1;
    for (int col = 0; col < used; ++col) {
      uint8_t attr = AttrAt(s, col, row);
      if (colour && attr != shown) {
        out += SgrForAttribute(attr, s.mono);
        shown = attr;
      }
      AppendCp437AsUtf8(out, CharAt(s, col, row));
    }
    if (colour && shown >= 0) out += "\x1b[0m";
    out += '\n';
  }
  return out;
}

std::string ScreenHtml(const ScreenImage& s, const std::string& title) {
  std::string escapedTitle;
  // The title passes through the same conversion as the screen, so its bytes are read as code page
  // 437.
  for (char c : title) AppendHtmlChar(escapedTitle, static_cast<uint8_t>(c));
  std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                    escapedTitle +
                    "</title>\n<style>\n"
                    "body { background: #000000; }\n"
                    "pre { font-family: monospace; line-height: 1; margin: 0; }\n"
                    ".blink { animation: blink 1s steps(1) infinite; }\n"
                    "@keyframes blink { 50% { color: transparent; } }\n"
                    "</style>\n</head>\n<body>\n<pre>";
  for (int row = 0; row < s.rows; ++row) {
    int shown = -1;
    for (int col = 0; col < s.columns; ++col) {
      uint8_t attr = AttrAt(s, col, row);
      if (attr != shown) {
        if (shown >= 0) out += "</span>";
        AppendSpanStart(out, attr);
        shown = attr;
      }
      AppendHtmlChar(out, CharAt(s, col, row));
    }
    // Closes the span still open from the row's last cell, which relies on the row having at least
    // one column.
    out += "</span>\n";
  }
  out += "</pre>\n</body>\n</html>\n";
  return out;
}
