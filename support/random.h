// The kit's random numbers: a 32-bit linear congruential generator whose seed starts at 0 and
// is never taken from the clock, so every run of a program draws the same sequence.
#pragma once

#include <cstdint>

extern uint32_t RandomSeed;

// Advances the seed, then scales it to 0..range-1 (0 when range is 0).
uint32_t Random(uint32_t range);
