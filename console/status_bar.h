// The sysop's two-row information bar at the top of the local screen: nothing of it reaches the
// caller. While it is shown the text window is rows 3 to the last, so the mirrored output runs
// below it. In bar texts '^' is never shown: it switches between the two bar colours.
#pragma once

#include <cstdint>

#include "platform/text/str.h"

extern bool statusBarShown;
// The page 1-9 last drawn; removing the bar keeps it.
extern uint8_t statusBarPage;
// The '^' toggle: kept from one row and one page to the next.
extern bool barHighlightOn;
// The screen is in the 43/50-line mode.
extern bool tallTextMode;
// First row of page 9; the door program may set it.
extern Str79 doorAboutLine;

// F10's page number: removes the bar.
constexpr uint8_t StatusBarRemovePage = 10;

// Writes text at the hardware cursor, each '^' switching the colour instead of being shown,
// then clears the rest of the row with the current attribute.
void WriteBarLine(const Str255& text);
// Draws both bar rows; the first time the window shrinks to rows 3 to the last and the cursor
// keeps its screen row.
void StatusBarShow(const Str255& line1, const Str255& line2);
// Clears the bar rows and gives them back to the window; nothing while the bar is hidden.
void StatusBarHide();
// Writes text at absolute column x of bar row y (1 or 2) without touching the rest of the bar;
// on a monochrome display the colours become ones it can show.
void PutBarText(uint8_t fg, uint8_t bg, uint8_t x, uint8_t y, const Str255& text);
// 1-9 draws that page, 10 removes the bar, anything else does nothing.
void ShowStatusPage(uint8_t n);
// INT 10h AX=1200h BL=10h changes CX only on an EGA or VGA.
bool HasEgaOrVga();
// 25 lines <-> 43 (EGA) or 50 (VGA) lines; always 25 without EGA or VGA. The bar, when shown,
// is drawn again.
void ToggleScreenLines();
// The colours PutBarText uses on a monochrome display.
void MonoBarColors(uint8_t& fg, uint8_t& bg);
// Everything as at program start.
void ResetStatusBar();
