// @-colour codes: '@', 'X' or 'x', then a background and a foreground digit (@X1F).
#pragma once

#include <cstdint>

#include "platform/text/str.h"

// Replaces every code in text by its ANSI sequence, or removes it without ANSI. An '@' that
// starts no code stays as a plain character; sequences are never scanned again.
void ExpandAtColors(Str255& text);

// The sequence for the digits as written (background '0'..'9', foreground a hexadecimal digit);
// empty for a code without a row, which includes lower-case hexadecimal letters.
Str255 AtColorSequence(uint8_t background, uint8_t foreground);
