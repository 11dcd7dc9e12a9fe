// A real terminal emulator (libvterm) as the judge of screens: the cells it shows for a byte
// stream, in the PC's terms (Unicode characters, PC attributes), and the first difference of two.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Screen {
  std::vector<uint32_t> chars;   // Unicode, row after row
  std::vector<uint8_t> attrs;    // PC attribute
  int cursorX = 0, cursorY = 0;  // 1-based
};

// The first difference, or "" when the screens agree.
std::string Difference(const Screen& kit, const Screen& term, bool withCursor);

// An 80x25 terminal given bytes: the PC's characters (converted to what they look like) when
// cp437, else UTF-8 as it is.
Screen TerminalScreen(const std::string& bytes, bool cp437);

// A live 80x25 UTF-8 terminal: bytes drawn as they come, and what it answers (a cursor-position
// report for ESC[6n) taken for the far end.
class LiveTerminal {
 public:
  LiveTerminal();
  ~LiveTerminal();
  LiveTerminal(const LiveTerminal&) = delete;
  LiveTerminal& operator=(const LiveTerminal&) = delete;
  // Draws bytes; returns the terminal's answers to them.
  std::string Write(const std::string& bytes);
  Screen Shown() const;

 private:
  struct VTerm* vt_;
};
