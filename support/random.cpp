/*
 * Advances one shared seed modulo 2^32 and returns the high half of its 64-bit product with the
 * range, which stays below the range.
 */
#include "support/random.h"

uint32_t RandomSeed = 0;

namespace {

constexpr uint32_t Multiplier = 134775813;

}  // namespace

uint32_t Random(uint32_t range) {
  RandomSeed = RandomSeed * Multiplier + 1;
  return uint32_t((uint64_t(RandomSeed) * range) >> 32);
}
