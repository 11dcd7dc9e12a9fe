// The list of the conferences the caller may join, with their names from CONFER.CFG.
#pragma once

#include <cstdint>

// Where the next entry goes; the door sets them before each drawing.
extern uint8_t listColumn;
extern uint8_t listRowOffset;
extern uint8_t listCount;

constexpr uint8_t ListLeftColumn = 15;
constexpr uint8_t ListRightColumn = 45;

// Clears the screen, shows .\DROX!ST2 and writes the title, the entries and the key prompt;
// leaves the cursor at (30, 15).
void ShowConferenceList();
