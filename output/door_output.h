// The output pipeline: every text for the caller is tested against the carrier, has its codes
// expanded, goes to the port byte by byte and, the same bytes, to the local ANSI emulator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/str.h"

// The exit code of a door that lost its caller.
constexpr int CarrierLostExitCode = 99;

// Ends the program with exit code 99, saying so on the local console, when carrierCheck is on
// and the port has lost the carrier. Every write and every key wait tests it first.
void CheckCarrier();

// Sends text to the caller and the local console: carrier check, pipe codes, macros, @-colour
// codes (each only while switched on and its trigger character is in the text).
void DoorWrite(Str255 text);
// DoorWrite with CR LF appended after the expansion, within the 255 characters.
void DoorWriteLn(Str255 text);
// The same for a door's own C and C++ strings, cut to 255 characters as a Str255 cuts them.
inline void DoorWrite(const char* text) { DoorWrite(Str255(text)); }
inline void DoorWriteLn(const char* text) { DoorWriteLn(Str255(text)); }
inline void DoorWrite(const std::string& text) { DoorWrite(Str255(std::string_view(text))); }
inline void DoorWriteLn(const std::string& text) { DoorWriteLn(Str255(std::string_view(text))); }
void DoorNewLine();

// Queues one byte in the port's transmit ring, giving the time slice away while it is full.
// The wait tests the carrier (exit code 99 when it is lost) and is bounded: a line that takes
// nothing for a minute ends the call as inactivity does, and is not waited for again.
void SendChar(uint8_t ch);

// x the column, y the row, both 1-based.
void DoorGotoXY(uint8_t x, uint8_t y);
// fg a PC colour (plus 128 for blink), bg 0..7. Sends nothing at all without ANSI.
void DoorSetColor(uint8_t fg, uint8_t bg);
void DoorSaveCursor();
void DoorRestoreCursor();
// Sends remoteClearScreen to the caller (unless local) and clears the local window, with no
// carrier check and no expansion.
void DoorClearScreen();
