// The PC character set (code page 437) against Unicode, as the screen shows it: the control
// codes are the adapter's glyphs (smileys, arrows), byte 0 a blank.
#pragma once

#include <cstdint>
#include <string>

uint32_t Cp437ToUnicode(uint8_t c);
// The character for a Unicode code point, or -1 when the set has none (ASCII maps to itself).
int Cp437FromUnicode(uint32_t code);
void AppendUtf8(std::string& out, uint32_t code);
void AppendCp437AsUtf8(std::string& out, uint8_t c);
