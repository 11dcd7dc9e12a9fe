// Finds a text in a stream of bytes fed one at a time, including where a partial match
// overlaps the real one (a, a, b inside a, a, a, b).
#pragma once

#include <cstdint>

#include "platform/text/str.h"

class StreamMatcher {
 public:
  explicit StreamMatcher(const Str255& text);
  // True when c completes the text. An empty text never matches.
  bool Feed(uint8_t c);
  // Length of the text's prefix matched by the bytes seen so far.
  int Matched() const { return matched_; }

 private:
  Str255 text_;
  // fallback_[k]: length of the longest proper prefix that is also a suffix of the first k.
  uint8_t fallback_[256] = {};
  int matched_ = 0;
};
