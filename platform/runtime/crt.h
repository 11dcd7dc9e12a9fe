// The local text console: a window on the text screen with 1-based window-relative positions,
// character output with the current attribute, the keyboard, tone and millisecond waits.
#pragma once

#include <cstdint>

#include "platform/hardware/video.h"

// Text modes (TextMode): 40 or 80 columns, colour or monochrome; Font8x8 added for 43/50 lines
// on EGA/VGA.
constexpr uint16_t ModeBW40 = 0;
constexpr uint16_t ModeCO40 = 1;
constexpr uint16_t ModeBW80 = 2;
constexpr uint16_t ModeCO80 = 3;
constexpr uint16_t ModeMono = 7;
constexpr uint16_t ModeFont8x8 = 256;

// Current attribute of character output (PC text attribute).
extern uint8_t TextAttr;
// On: characters go straight into video memory; off: through the video BIOS (INT 10h).
extern bool DirectVideo;
// The mode at start (LastMode after a TextMode call).
extern uint16_t LastMode;
// The window, as absolute 0-based corners (WindMin/WindMax: low byte column, high byte row).
extern uint16_t WindMin;
extern uint16_t WindMax;

// Sets the window; corners 1-based absolute; an invalid window is ignored.
void Window(int x1, int y1, int x2, int y2);
// The cursor through the video BIOS, for output that does not go to video memory directly.
void MoveCursorThroughBios(int col, int row);
// Moves the cursor to a window-relative position; a position outside the window is ignored.
// Inline with WhereX and WhereY: the local emulator moves and asks for the cursor at every
// sequence.
inline void GotoXY(int x, int y) {
  int left = WindMin & 0xFF, top = WindMin >> 8;
  if (x < 1 || y < 1 || x > (WindMax & 0xFF) - left + 1 || y > (WindMax >> 8) - top + 1) return;
  NoteFullScreenUse();
  if (DirectVideo)
    SetCursorPosition(left + x - 1, top + y - 1);
  else
    MoveCursorThroughBios(left + x - 1, top + y - 1);
}
inline int WhereX() { return CursorColumn() - (WindMin & 0xFF) + 1; }
inline int WhereY() { return CursorRow() - (WindMin >> 8) + 1; }
void ClrScr();
void ClrEol();
void InsLine();
void DelLine();
// Character output with wrap and scroll inside the window; CR, LF, BS and BEL act.
void CrtWrite(uint8_t c);
void CrtWrite(const uint8_t* bytes, int count);
// count copies of c, as count CrtWrite(c) calls write them.
void CrtWriteRun(uint8_t c, int count);
void TextMode(uint16_t mode);
void TextColor(uint8_t color);
void TextBackground(uint8_t color);
void HighVideo();
void LowVideo();
void NormVideo();

bool KeyPressed();
// A key: the character, or 0 and then the scan code for an extended key.
uint8_t ReadKey();

void Sound(uint16_t hz);
void NoSound();
void Delay(uint16_t ms);

// Rows and columns of the screen in the current mode.
int ScreenRows();
int ScreenColumns();

// Start-up state: attribute 7, direct video, the whole screen as window, no pending key.
void ResetCrt();
