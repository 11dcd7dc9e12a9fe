// The kit's error reports: the texts of run-time error codes, the run-time error screen shown
// to the caller and the sysop, and the report of a fatal start-up error.
#pragma once

#include <cstdint>

#include "platform/text/str.h"

// "DOS ERROR", "I/O ERROR", "CRITICAL ERROR", "FATAL ERROR" or "UNKNOWN ERROR" by the range.
Str255 ErrorCategory(uint8_t code);
// The text of a run-time error code, "Unkown." for a code without one.
Str255 ErrorText(uint8_t code);
// Writes "  " category ": " text as a line to both screens.
void ReportErrorCode(uint8_t code);

// The screen that tells the caller and the sysop which program failed and how, written line by
// line to both screens.
void ShowRunTimeErrorScreen(uint8_t code);

// On standard output: an empty line, message with a beep, "Error code: " code; then ends the
// program with code.
[[noreturn]] void ErrorExit(uint8_t code, const Str255& message);
