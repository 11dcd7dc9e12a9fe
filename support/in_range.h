// The range test of the communications layers (ring sizes, rates).
#pragma once

#include <cstdint>

// lo <= v <= hi.
constexpr bool InRange(uint16_t v, uint16_t lo, uint16_t hi) { return lo <= v && v <= hi; }
