// A set of the 256 byte values, used as the terminators of a string read.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

struct CharSet {
  // Bit c mod 8 of byte c div 8 stands for character c.
  uint8_t bits[32] = {};

  void Add(uint8_t c) { bits[c >> 3] |= uint8_t(1u << (c & 7)); }
  bool Contains(uint8_t c) const { return bits[c >> 3] & (1u << (c & 7)); }
  bool IsEmpty() const {
    for (uint8_t b : bits)
      if (b) return false;
    return true;
  }
  static CharSet Of(std::string_view chars) {
    CharSet set;
    for (char c : chars) set.Add(static_cast<uint8_t>(c));
    return set;
  }
};
static_assert(sizeof(CharSet) == 32);
static_assert(std::is_trivially_copyable_v<CharSet>);

// Adds the other-case twin of every member: 64..96 gain +32, then 96..128 gain -32. The
// punctuation in those ranges gains its partner too, as the comparisons have always done.
void CharSetFoldCase(CharSet& set);
