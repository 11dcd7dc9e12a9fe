// Renders an ANSI screen file through the kit's local emulator and prints the resulting screen.
#pragma once

#include <cstddef>
#include <string>

#include "platform/host/terminal_screen.h"

// Feeds a stream, piece by piece, to the local emulator on a cleared 80x25 colour screen with
// attribute 7; the emulator keeps its state between pieces. Needs a booted machine.
class AnsiRenderer {
 public:
  // A screen file ends at its first Ctrl-Z, as the kit's display stops there; otherwise the
  // Ctrl-Z is shown as the glyph it is, like any byte.
  explicit AnsiRenderer(bool endAtCtrlZ);
  // False once a Ctrl-Z has ended the screen: later bytes change nothing.
  bool Feed(const char* bytes, size_t count);
  ScreenImage Screen() const;

 private:
  bool endAtCtrlZ_;
  bool ended_ = false;
};

// rows lines of columns characters (code page 437 as UTF-8), rows lines of the attribute bytes
// in upper-case hexadecimal, then "cursor X Y" (1-based).
std::string ScreenDump(const ScreenImage& screen);
// The screen as UTF-8 text, trailing blanks and empty rows left off; with colour, the PC
// attributes as SGR sequences and a reset at the end of every row.
std::string ScreenText(const ScreenImage& screen, bool colour);
// A self-contained HTML page showing the screen in the PC's 16 colours.
std::string ScreenHtml(const ScreenImage& screen, const std::string& title);
