// The local screen services the status bar, the sysop's prompts and the transfer window share:
// one saved cursor slot, a copy of the 80 x 25 text page and the transfer window's track.
#pragma once

#include <cstdint>

// The saved cursor: window-relative position and the text attribute.
extern uint8_t localSavedX;
extern uint8_t localSavedY;
extern uint8_t localSavedAttr;

constexpr int LocalScreenBytes = 4000;
// One 80 x 25 text page, character and attribute byte per cell, row after row.
extern uint8_t localScreenCopy[LocalScreenBytes];

void SaveLocalCursor();
// Back to the saved position in the current window (ignored when it lies outside the window)
// and the saved attribute.
void RestoreLocalCursor();
// Saves the cursor and the first 25 rows of the text page, whatever the screen's height.
void SaveLocalScreen();
void RestoreLocalScreen();
// The empty track of the transfer window's progress bar; leaves the highlight colour set.
void DrawProgressTrack();
