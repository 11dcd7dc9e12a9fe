// Which file to load for a command: the program search along PATH, the command processor named
// by COMSPEC, and the directory for a swap file.
#pragma once

#include <cstdint>

#include "platform/text/str.h"

using Str81 = Str<81>;

// What ResolveProgram found (a negative value is a CheckPath error).
constexpr int16_t ProgramNotFound = 0;
constexpr int16_t ProgramDirect = 1;  // .COM, .EXE or any explicit extension but .BAT
constexpr int16_t ProgramBatch = 2;
constexpr int16_t ProgramProcessor = 3;  // no name: the command processor itself
constexpr int16_t ProgramNoProcessor = -7;

// The characters that end a file name in a redirection and the processor's path in COMSPEC.
extern const char PathDelimiters[];
bool IsPathDelimiter(uint8_t c);

// The command processor's full path once found ("" = not looked up yet, or none), and the fixed
// arguments after it in COMSPEC ("" or text ending in one blank).
extern Str255 ComspecPath;
extern Str255 ComspecArgs;

// DOS reports attributes for path and it is not a directory.
bool FileExists(const Str255& path);
// Tries path + ".COM", ".EXE", ".BAT": 1 or 2 with the extension appended, else 0.
int16_t FindWithExtensions(Str255& path);
// A ProgramKind or error; path becomes the full path of what was found.
int16_t ResolveProgram(Str255& path);
// Fills ComspecPath and ComspecArgs, once.
void FindCommandProcessor();
// TMP, TEMP, the current directory, the root: the first writable directory, as "C:\TEMP\".
bool FindSwapDirectory(Str81& dir);

// Forgets the command processor found (a machine booted afresh).
void ResetCommandProcessor();
