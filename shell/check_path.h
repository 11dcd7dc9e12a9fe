// Splitting and canonicalising a DOS path the way the loader needs it.
#pragma once

#include <cstdint>

#include "platform/text/str.h"

// Flags of a successful check (a negative result is one of the errors below).
constexpr int16_t PathWildcard = 0x0001;
constexpr int16_t PathHasExt = 0x0002;
constexpr int16_t PathHasName = 0x0004;
constexpr int16_t PathHasDir = 0x0008;
constexpr int16_t PathHasDrive = 0x0010;
constexpr int16_t PathExists = 0x0020;
// Bits 0-6 of the DOS attribute byte of what was found sit in bits 8-14.
constexpr int AttributeShift = 8;
constexpr int16_t PathAttributes = 0x7F00;
constexpr int16_t PathReadOnly = 0x0100;
constexpr int16_t PathDirectory = 0x1000;

constexpr int16_t PathNoDrive = -1;
constexpr int16_t PathNoDirectory = -2;
constexpr int16_t PathBadDots = -3;
constexpr int16_t PathBadDriveLetter = -4;
constexpr int16_t PathTooLong = -5;
constexpr int16_t PathCriticalError = -6;

// Mode bit 0: a name that turns out to be a directory stays a name.
constexpr uint16_t CheckKeepName = 0x0001;

constexpr int PathDirectoryMax = 66;

struct PathParts {
  Str<2> drive;               // "C:"
  Str<PathDirectoryMax> dir;  // "\" ... "\"
  Str<8> name;
  Str<4> ext;  // "" or "." and up to 3 characters
};

// Set by the critical-error catcher that the check installs on INT 24h while it runs.
extern uint8_t CriticalErrorFlag;

// Splits path into parts, makes the directory absolute and looks the file up. full receives
// drive + directory + name + extension, or "" after an error; it may be the same string as
// path.
int16_t CheckPath(const Str255& path, uint16_t mode, PathParts& parts, Str255& full);

// Blanks as the shell's parsers see them.
inline bool IsBlank(uint8_t c) { return c == ' ' || c == '\t'; }
