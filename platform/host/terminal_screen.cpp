/*
 * Turns a grid of PC character cells into the bytes an ANSI terminal needs to show it. The free
 * functions prepare the image or spell one attribute: they cut the grid to the terminal's height,
 * lay notes over its rows and write colours as SGR. Paint then compares the image with the copy
 * kept from the call before, writes the cells that differ and last puts the cursor in place. That
 * copy is taken as what the terminal shows, so Paint's bytes must reach it whole and in order;
 * Invalidate is for when the two no longer agree.
 */
#include "platform/host/terminal_screen.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/text/cp437.h"

namespace {

constexpr char ColorDigits[] = "04261537";  // ANSI colour of PC colours 0..7
constexpr uint8_t BlinkBit = 0x80;
constexpr uint8_t IntenseBit = 0x08;
// Five bits hold a scan line, so CursorHidden, 0x2000, falls outside both the start and the end
// line.
constexpr uint16_t ShapeLineMask = 0x1F;
constexpr uint8_t NoteAttribute = 0x70;  // black on light grey
// DECSCUSR styles: blinking block, blinking underline, the terminal's own.
constexpr int StyleBlock = 1;
constexpr int StyleUnderline = 3;
constexpr int StyleDefault = 0;

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

void MoveTo(std::string& out, int col, int row) {
  out += "\x1b[";
  AppendNumber(out, row + 1);
  out += ';';
  AppendNumber(out, col + 1);
  out += 'H';
}

// The PC's characters of a UTF-8 text; '?' for what the set has not, or bytes that are not UTF-8.
std::string Cp437OfUtf8(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    uint8_t b = uint8_t(text[i]);
    // The lead byte's top bits give the length; 0 marks a byte that cannot begin a character, such
    // as a stray continuation byte.
    size_t length = b < 0x80           ? 1
                    : (b >> 5) == 0x06 ? 2
                    : (b >> 4) == 0x0E ? 3
                    : (b >> 3) == 0x1E ? 4
                                       : 0;
    uint32_t code = length == 1 ? b : length == 2 ? b & 0x1Fu : length == 3 ? b & 0x0Fu : b & 0x07u;
    bool valid = length != 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      uint8_t next = uint8_t(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = code << 6 | (next & 0x3Fu);
    }
    int c = valid ? Cp437FromUnicode(code) : -1;
    // Control characters would show as the adapter's glyphs.
    out += c >= ' ' ? char(c) : '?';
    // A bad sequence costs one byte and reading resumes at the next, so a text ending in E2 86
    // gives two '?'.
    i += valid ? length : 1;
  }
  return out;
}

int CursorStyle(uint16_t shape) {
  int start = (shape >> 8) & ShapeLineMask, end = shape & ShapeLineMask;
  return end - start >= 2 || end < start ? StyleBlock : StyleUnderline;
}

}  // namespace

ScreenImage CutToRows(const ScreenImage& image, int rows) {
  if (rows <= 0 || image.rows <= rows) return image;
  ScreenImage cut = image;
  cut.rows = rows;
  cut.cells.resize(size_t(rows * image.columns));
  // The cursor keeps its row number and is flagged hidden, because that row no longer has cells.
  if (cut.cursorRow >= rows) cut.cursorShape |= ScreenImage::CursorHidden;
  return cut;
}

void OverlayNote(ScreenImage& image, int row, const std::string& text) {
  if (row < 0 || row >= image.rows) return;
  for (int col = 0; col < image.columns; ++col) {
    uint8_t ch = col < int(text.size()) ? uint8_t(text[size_t(col)]) : ' ';
    image.cells[size_t(row * image.columns + col)] = uint16_t(NoteAttribute << 8 | ch);
  }
}

int OverlayNotes(ScreenImage& image, int bottomRow, const std::vector<std::string>& notes,
                 int maxRows) {
  // No more rows than lie between the top of the screen and bottomRow.
  maxRows = std::min(maxRows, bottomRow + 1);
  std::vector<std::string> rows;
  for (size_t n = notes.size(); n-- > 0;) {
    std::string text = Cp437OfUtf8(notes[n]);
    std::vector<std::string> own;
    // Testing at == 0 gives an empty note one blank row of its own.
    for (size_t at = 0; at == 0 || at < text.size(); at += size_t(image.columns))
      own.push_back(text.substr(at, size_t(image.columns)));
    // Going from newest to oldest, the first note that does not fit ends the search, even if a
    // still older one is shorter. The newest is exempt, as rows is empty then, and is cut below
    // instead.
    if (!rows.empty() && rows.size() + own.size() > size_t(maxRows)) break;
    rows.insert(rows.begin(), own.begin(), own.end());
  }
  if (rows.size() > size_t(maxRows)) rows.resize(size_t(maxRows));
  int used = int(rows.size());
  for (int i = 0; i < used; ++i) OverlayNote(image, bottomRow - used + 1 + i, rows[size_t(i)]);
  return used;
}

std::string ResizeRequest(int rows, int columns) {
  return "\x1b[8;" + std::to_string(rows) + ";" + std::to_string(columns) + "t";
}

std::string SgrForAttribute(uint8_t attr, bool mono) {
  // The leading 0 clears whatever was set before, so blink or underline cannot carry over.
  std::string s = "\x1b[0;";
  if (mono) {
    // The monochrome adapter knows normal, intense, underline, reverse and invisible.
    uint8_t fg = attr & 0x07, bg = (attr >> 4) & 0x07;
    if (bg == 0x07 && fg == 0) {
      s += "30;47";
    } else if (fg == 0) {
      s += "30;40";
    } else {
      s += attr & IntenseBit ? "97;40" : "37;40";
      if (fg == 0x01) s += ";4";
    }
  } else {
    // For 0x1E the foreground is 14, intense with low bits 6, hence 93; the background is 1, hence
    // 44. Bit 7 is blink, which leaves three bits for the background.
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    s += fg & IntenseBit ? '9' : '3';
    s += ColorDigits[fg & 0x07];
    s += ";4";
    s += ColorDigits[bg];
  }
  if (attr & BlinkBit) s += ";5";
  s += 'm';
  return s;
}

std::string TerminalPainter::Paint(const ScreenImage& image) {
  std::string out;
  // After a change of size the old cells no longer line up with the new ones; full also keeps the
  // loop from reading shown_.cells at all.
  bool full = !valid_ || image.columns != shown_.columns || image.rows != shown_.rows ||
              image.mono != shown_.mono;
  int termCol = -1, termRow = -1, termAttr = -1;
  for (int row = 0; row < image.rows; ++row) {
    for (int col = 0; col < image.columns; ++col) {
      size_t i = size_t(row * image.columns + col);
      uint16_t cell = image.cells[i];
      if (!full && shown_.cells[i] == cell) continue;
      if (out.empty()) out += "\x1b[?25l";  // no flicker of the cursor while cells change
      // Neighbouring changed cells need no move, as writing one has advanced the terminal's cursor
      // to the next; a skipped cell makes the positions differ.
      if (termRow != row || termCol != col) MoveTo(out, col, row);
      uint8_t attr = uint8_t(cell >> 8);
      if (attr != termAttr) {
        out += SgrForAttribute(attr, image.mono);
        termAttr = attr;
      }
      AppendCp437AsUtf8(out, uint8_t(cell & 0xFF));
      termRow = row;
      // After the last column the terminal's cursor waits to wrap: always move explicitly.
      termCol = col + 1 < image.columns ? col + 1 : -1;
    }
  }
  bool cellsChanged = !out.empty();
  bool hidden = image.cursorShape & ScreenImage::CursorHidden;
  bool cursorMoved =
      full || image.cursorColumn != shown_.cursorColumn || image.cursorRow != shown_.cursorRow;
  // hidden == cursorVisible_ holds when the wanted state is not the present one. Changed cells
  // lead here as well, since drawing them hid the cursor and moved it.
  if (cellsChanged || cursorMoved || hidden == cursorVisible_ ||
      image.cursorShape != shown_.cursorShape) {
    if (hidden) {
      if (!cellsChanged) out += "\x1b[?25l";  // a cell update has hidden it already
    } else {
      MoveTo(out, image.cursorColumn, image.cursorRow);
      int style = CursorStyle(image.cursorShape);
      if (style != cursorStyle_) {
        out += "\x1b[";
        AppendNumber(out, style);
        out += " q";
        cursorStyle_ = style;
      }
      out += "\x1b[?25h";
    }
    cursorVisible_ = !hidden;
  }
  shown_ = image;
  valid_ = true;
  // Invalidate leaves this set, so Leave still moves below a picture that is due to be redrawn.
  drawn_ = true;
  return out;
}

std::string TerminalPainter::Leave() const {
  std::string out = "\x1b[0m\x1b[";
  AppendNumber(out, StyleDefault);
  out += " q\x1b[?25h\x1b[?7h";
  if (drawn_) {
    MoveTo(out, 0, shown_.rows - 1);
    out += "\r\n";
  }
  return out;
}
