/*
 * Feeds bytes to libvterm and turns the cells it shows into PC terms, so that two screens can be
 * compared cell by cell. TerminalScreen uses a fresh terminal for one byte string; LiveTerminal
 * keeps one open across writes and collects its replies. Both create it with NewTerminal and read
 * it with ScreenOf, and Difference reports the first mismatch.
 */
#include "console/testing/vterm_screen.h"

#include <vterm.h>

#include <memory>
#include <sstream>
#include <utility>

#include "console/testing/video_cells.h"
#include "platform/text/cp437.h"

namespace {

// ANSI and the PC swap the places of red and blue: ANSI 1, red, is PC colour 4.
constexpr uint8_t kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

uint8_t PcColor(const VTermColor& c, bool isDefault, uint8_t fallback, bool* bright) {
  // Default and RGB colours have no palette index, so they take the fallback.
  if (isDefault || !VTERM_COLOR_IS_INDEXED(&c)) return fallback;
  if (c.indexed.idx >= 8 && bright) *bright = true;
  return kPcOfAnsi[c.indexed.idx & 7];
}

}  // namespace

// The first difference, or "" when the screens agree.
std::string Difference(const Screen& kit, const Screen& term, bool withCursor) {
  for (int i = 0; i < kVideoColumns * kVideoRows; ++i) {
    if (kit.chars[i] == term.chars[i] && kit.attrs[i] == term.attrs[i]) continue;
    std::ostringstream s;
    // std::hex stays in force, so the attributes are printed in hex too; the int casts keep them
    // from being printed as characters.
    s << "cell " << i % kVideoColumns + 1 << "," << i / kVideoColumns + 1 << ": kit U+" << std::hex
      << kit.chars[i] << " attr " << int(kit.attrs[i]) << ", terminal U+" << term.chars[i]
      << " attr " << int(term.attrs[i]);
    return s.str();
  }
  if (withCursor && (kit.cursorX != term.cursorX || kit.cursorY != term.cursorY)) {
    std::ostringstream s;
    s << "cursor: kit " << kit.cursorX << "," << kit.cursorY << ", terminal " << term.cursorX << ","
      << term.cursorY;
    return s.str();
  }
  return "";
}

namespace {

Screen ScreenOf(VTerm* vt) {
  VTermScreen* screen = vterm_obtain_screen(vt);
  Screen s;
  for (int row = 0; row < kVideoRows; ++row)
    for (int col = 0; col < kVideoColumns; ++col) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
      // An empty cell has character 0, which counts as a blank here as it does on the PC screen.
      s.chars.push_back(cell.chars[0] ? cell.chars[0] : ' ');
      bool bright = cell.attrs.bold;
      uint8_t fg = PcColor(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg), 7, &bright);
      // No bright flag is passed for the background, because the attribute's top bit means
      // blinking.
      uint8_t bg = PcColor(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg), 0, nullptr);
      // The swap comes before the bright bit is added, so that bit stays with whichever colour
      // ends up in front.
      if (cell.attrs.reverse) std::swap(fg, bg);
      s.attrs.push_back(
          static_cast<uint8_t>(fg | bg << 4 | (bright ? 0x08 : 0) | (cell.attrs.blink ? 0x80 : 0)));
    }
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
  s.cursorX = pos.col + 1;
  s.cursorY = pos.row + 1;
  return s;
}

VTerm* NewTerminal() {
  VTerm* vt = vterm_new(kVideoRows, kVideoColumns);
  vterm_set_utf8(vt, 1);
  vterm_screen_reset(vterm_obtain_screen(vt), 1);
  return vt;
}

}  // namespace

Screen TerminalScreen(const std::string& bytes, bool cp437) {
  std::unique_ptr<VTerm, void (*)(VTerm*)> vt(NewTerminal(), vterm_free);
  // The terminal is given what the PC's characters look like.
  std::string utf8;
  // The bytes are read as unsigned, or those from 0x80 up would be negative and miss the
  // conversion.
  for (unsigned char c : bytes) {
    if (cp437 && c >= 0x80)
      AppendCp437AsUtf8(utf8, c);
    else
      utf8 += static_cast<char>(c);
  }
  vterm_input_write(vt.get(), utf8.data(), utf8.size());
  return ScreenOf(vt.get());
}

LiveTerminal::LiveTerminal() : vt_(NewTerminal()) {}
LiveTerminal::~LiveTerminal() { vterm_free(vt_); }

std::string LiveTerminal::Write(const std::string& bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
  // Replies are read until none is left, so they may be longer than the buffer.
  std::string answers;
  char buffer[256];
  while (size_t n = vterm_output_read(vt_, buffer, sizeof buffer)) answers.append(buffer, n);
  return answers;
}

Screen LiveTerminal::Shown() const { return ScreenOf(vt_); }
