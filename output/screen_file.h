// Prepared screens: a text file with ANSI art or plain text sent byte for byte to the caller
// and the local screen, with an optional More prompt after each page.
#pragma once

#include <cstdint>

#include "console/shared_text.h"
#include "platform/text/str.h"

// Attempts of OpenScreenFile in a row, with no pause between them.
constexpr int ScreenOpenAttempts = 101;

// Shows the first file found of: name itself; with ANSI name.ANS, then name.ASC; without ANSI
// name.ASC. Nothing happens when none is there. pause asks for the More prompt.
void DisplayFile(const Str255& name, bool pause);
// Shows one file, shared for reading and writing by others; nothing when it cannot be opened.
void ShowFile(const Str255& name, bool pause);
// Opens f for reading, trying up to ScreenOpenAttempts times.
bool OpenScreenFile(SharedTextFile& f);
// The pause after a page: false when the caller answered N, in which case f is closed and all
// waiting input discarded; otherwise lines starts again at 0.
bool MorePrompt(SharedTextFile& f, uint8_t& lines);
