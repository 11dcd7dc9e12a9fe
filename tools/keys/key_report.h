// What telvik-keys says about a key the BIOS gave: its name, the key word and shift flags, the
// kit's key code, and whether the kit takes it as a sysop key.
#pragma once

#include <cstdint>
#include <string>

// word: INT 16h's key word (scan code high, character low); flags: 0040:0017 after the read.
std::string DescribeKey(uint16_t word, uint8_t flags);
