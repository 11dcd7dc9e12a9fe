// The ANSI colour texts the kit sends to the caller for PC colours.
#pragma once

#include <cstdint>

#include "platform/text/str.h"

// ANSI colour digit of PC colour n (0..7): the two palettes agree on 0, 2, 5 and 7 only.
extern const char ColorDigitTable[9];

// ESC "[" with "0;" (or "5;" for colours 128..143, blinking), "1;" for a bright colour, then
// "3" and the colour digit. No final letter: callers append "m", or a background and "m".
Str<20> AnsiColorString(uint8_t color);
// ";4" and the colour digit when continued, else ESC "[4" and the digit. No final letter.
Str255 AnsiBackgroundString(uint8_t color, bool continued);
