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
