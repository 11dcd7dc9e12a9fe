// The texts of the bar's nine pages, built from the current call values.
#pragma once

#include <cstdint>

#include "platform/text/str.h"

// Columns of the marks between the brackets "[ ]".
constexpr uint8_t VipMarkColumn = 78;
constexpr uint8_t ChatMarkColumn = 78;
constexpr uint8_t KillMarkColumn = 62;
// Where the sysop keys rewrite single fields of page 2.
constexpr uint8_t LevelFieldColumn = 7;
constexpr uint8_t MinutesFieldColumn = 7;
// The diamond glyph of the marks and their blinking colours.
constexpr uint8_t MarkGlyph = 4;
constexpr uint8_t VipMarkColor = 138;
constexpr uint8_t AlertMarkColor = 140;

// Both rows of page n (1-9); empty rows for any other n.
void StatusPageRows(uint8_t n, Str255& row1, Str255& row2);
