// CSI sequences: the start of one sent to a terminal, and the actions of the local ANSI
// emulator's.
#pragma once

#include <cstdint>

#include "platform/text/str.h"

// ESC [, the start of every control sequence the door sends.
Str255 Csi();

// Converts the collected parameters and runs the sequence ended by final.
void ExecuteSequence(uint8_t final);
// Fills paramValue and paramDefaulted from the texts and applies the defaults of final.
void ConvertParameters(uint8_t final);
// A whole sequence of digits and separators at the start of bytes (its ESC first), run at once
// as the byte-by-byte parser would run it, without going through the parser's states; the
// parser must be in its ground state and stays there. Returns the bytes it took, or 0
// (unfinished in these bytes, unusual, or shown as text) to leave the sequence to the parser.
int RunWholeSequence(const uint8_t* bytes, int count);

// Window-relative move: values below 1 become 1; a position past the window leaves the cursor.
void GotoXYClamped(int x, int y);
// Blanks from (x1, y1) to (x2, y2) in reading order, the cursor left where it was.
void EraseArea(int x1, int y1, int x2, int y2);
// Blanks columns from..to of the cursor's row.
void EraseColumns(int from, int to);
