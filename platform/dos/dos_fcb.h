// File-control-block name parsing (INT 21h AH=29h): a file name from a command text into the
// drive, name and extension fields of an FCB, as DOS fills the PSP's FCBs for a program.
#pragma once

#include <cstddef>
#include <cstdint>

// AL bits of AH=29h.
constexpr uint8_t FcbSkipSeparators = 0x01;  // scan off leading separators (":.;,=+", blanks)
constexpr uint8_t FcbKeepDrive = 0x02;       // no drive in the text: leave the drive byte
constexpr uint8_t FcbKeepName = 0x04;        // no name: leave the name field
constexpr uint8_t FcbKeepExtension = 0x08;   // no extension: leave the extension field

// The unopened FCB's name part: drive (0 = default, 1 = A:), 8 name bytes, 3 extension bytes.
constexpr size_t FcbDrive = 0;
constexpr size_t FcbName = 1;
constexpr size_t FcbExtension = 9;
constexpr size_t FcbNameBytes = 12;

// What AL says afterwards.
constexpr uint8_t FcbNoWildcards = 0x00;
constexpr uint8_t FcbWildcards = 0x01;
constexpr uint8_t FcbInvalidDrive = 0xFF;

struct FcbParse {
  size_t consumed = 0;  // bytes of the text taken: DS:SI moves past them
  uint8_t result = FcbNoWildcards;
};

// Parses text (ending at its first NUL or at length) into fcb[0..11]; driveExists says whether
// a drive (0 = A:) is there.
FcbParse ParseFcbName(const uint8_t* text, size_t length, uint8_t flags, uint8_t* fcb,
                      bool (*driveExists)(int drive));

// Installs INT 21h AH=29h.
void InstallDosFcbFunctions();
