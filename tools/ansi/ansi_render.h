// Renders an ANSI screen file through the kit's local emulator and prints the resulting screen.
#pragma once

#include <string>

#include "platform/terminal_screen.h"

// Feeds bytes, up to the first Ctrl-Z (the end of a screen file, as the kit's display stops
// there), to the local emulator on a cleared 80x25 colour screen with attribute 7. Needs a
// booted machine.
ScreenImage RenderAnsi(const std::string& bytes);

// rows lines of columns characters (code page 437 as UTF-8), rows lines of the attribute bytes
// in upper-case hexadecimal, then "cursor X Y" (1-based).
std::string ScreenDump(const ScreenImage& screen);
// The screen as UTF-8 text, trailing blanks and empty rows left off; with colour, the PC
// attributes as SGR sequences and a reset at the end of every row.
std::string ScreenText(const ScreenImage& screen, bool colour);
// A self-contained HTML page showing the screen in the PC's 16 colours.
std::string ScreenHtml(const ScreenImage& screen, const std::string& title);
