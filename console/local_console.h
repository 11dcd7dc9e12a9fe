// Console operations of the status bar and the sysop keys: cursor shape and placement through
// the video BIOS, the local beep and the local clear.
#pragma once

#include <cstdint>

// The shape last set other than hidden, in the case it was passed; initially 'U'.
extern char cursorShapeLetter;

// 'B' block, 'H' lower half, 'U' underline, 'N' hidden, in any case; other letters do nothing.
void SetCursorShape(char letter);
void CursorOff();
// Back to the shape last set other than hidden.
void CursorRestore();
// Absolute 1-based screen position, not window-relative; may lie outside the window.
void SetCursorPos(uint8_t x, uint8_t y);
// Two falling tones, 250 ms in all.
void LocalBeep();
// Clears the window with the current attribute; the cursor goes to 1,1.
void LocalClearScreen();
