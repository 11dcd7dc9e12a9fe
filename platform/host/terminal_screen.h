// Draws the text screen on an ANSI terminal: code page 437 as UTF-8, PC attributes as
// 16-colour SGR with blink, the cursor and its shape; after the first picture only the cells
// that changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the display shows: cells (character low byte, attribute high byte) row after row.
struct ScreenImage {
  int columns = 80;
  int rows = 25;
  std::vector<uint16_t> cells;
  int cursorColumn = 0;  // 0-based
  int cursorRow = 0;
  // The BIOS's form: start line high, end line low, CursorHidden.
  static constexpr uint16_t CursorHidden = 0x2000;
  uint16_t cursorShape = 0x0607;
  bool mono = false;  // monochrome adapter attributes
};

// SGR sequence for a PC attribute ("\e[0;93;44;5m").
std::string SgrForAttribute(uint8_t attr, bool mono);

// The rows of image a terminal of rows lines can show: the top ones; a cursor below them is
// hidden. An image that fits comes back as it is.
ScreenImage CutToRows(const ScreenImage& image, int rows);
// Writes text over row (0-based) of image in reverse video, the rest of the row blanked.
void OverlayNote(ScreenImage& image, int row, const std::string& text);
// Writes notes (UTF-8 host text, oldest first) in reverse video on the rows that end at
// bottomRow (0-based), each note wrapped at the screen's width and beginning a row of its own:
// the newest notes that fit in maxRows whole, or the start of the newest. Returns the rows used.
int OverlayNotes(ScreenImage& image, int bottomRow, const std::vector<std::string>& notes,
                 int maxRows);
// xterm's window operation that asks the terminal for rows x columns characters.
std::string ResizeRequest(int rows, int columns);

class TerminalPainter {
 public:
  // The bytes that turn the terminal's picture of the last image into image; "" when nothing
  // changed. The first call draws every cell.
  std::string Paint(const ScreenImage& image);
  // Forgets what the terminal shows, so the next Paint draws everything.
  void Invalidate() { valid_ = false; }
  bool HasDrawn() const { return drawn_; }
  // Bytes that leave the terminal usable: colours reset, cursor visible in its normal shape,
  // placed on the line below the drawn screen when one was drawn.
  std::string Leave() const;

 private:
  ScreenImage shown_;
  bool valid_ = false;
  bool drawn_ = false;
  bool cursorVisible_ = true;
  int cursorStyle_ = -1;
};
