// Pipe colour codes: '|' and two decimal digits, 00..59, in door and host texts.
#pragma once

#include <cstdint>

#include "platform/text/str.h"

// Replaces every code in text by its ANSI colour sequence, or removes it without ANSI. A '|'
// that starts no code stays as a plain character; replacements are never scanned again.
void ExpandPipeCodes(Str255& text);

// The text put in place of code n (0..59) while ANSI is on; empty for the unused numbers.
Str255 PipeCodeReplacement(uint8_t n);
