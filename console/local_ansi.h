// The local ANSI emulator: shows the caller's output stream on the local text console,
// interpreting the cursor, erase and colour sequences the kit and its screens send.
#pragma once

#include <cstdint>

#include "platform/text/str.h"

using Str5 = Str<5>;

constexpr uint8_t AnsiGround = 0;
constexpr uint8_t AnsiEscape = 1;
constexpr uint8_t AnsiCsiEntry = 2;
constexpr uint8_t AnsiCsiSeparator = 3;
constexpr uint8_t AnsiCsiDigits = 4;

constexpr int AnsiMaxParams = 5;
constexpr int AnsiMaxHeld = 10;

// The parser: one module-wide instance. Arrays are 1-based as the fields are numbered.
struct LocalAnsiState {
  uint8_t state = AnsiGround;
  uint8_t paramIndex = 1;
  Str5 paramText[AnsiMaxParams + 1];
  int16_t paramValue[AnsiMaxParams + 1] = {};
  bool paramDefaulted[AnsiMaxParams + 1] = {};
  uint8_t rawCount = 0;
  // What came after the ESC that opened the sequence (the ESC itself is never held).
  uint8_t rawChars[AnsiMaxHeld + 1] = {};
};

// Attribute flags and the saved cursor: they outlive every sequence; only SGR 0 clears the
// flags and nothing resets the saved cursor.
struct LocalAnsiModes {
  bool reverseOn = false;
  bool boldOn = false;
  bool blinkOn = false;
  uint8_t savedX = 1;
  uint8_t savedY = 1;
};

// The kit never changes these, except that a permitted mode set changes screenWidth.
struct LocalAnsiSettings {
  bool ignoreModeSet = true;
  bool eraseDefaultToCursor = false;
  bool reverseMasksBlink = false;
  bool holdAtRightMargin = false;
  uint8_t screenWidth = 80;
  uint8_t screenHeight = 25;
};

extern LocalAnsiState LocalAnsi;
extern LocalAnsiModes LocalAnsiFlags;
extern LocalAnsiSettings LocalAnsiConfig;

// Empties the parser and returns it to the ground state.
void LocalAnsiReset();
// Everything as at program start: parser, flags, saved cursor and settings.
void LocalAnsiStart();

// Feeds one byte of the output stream. Shares the one parser with LocalWrite.
void LocalPutChar(uint8_t ch);
void LocalWrite(const Str255& text);
void LocalWrite(const uint8_t* bytes, int count);

// Writes the held characters through the console's character output, uninterpreted.
void ReplayRawText();
