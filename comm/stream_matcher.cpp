#include "comm/stream_matcher.h"

StreamMatcher::StreamMatcher(const Str255& text) : text_(text) {
  int k = 0;
  for (int i = 2; i <= text_.Length(); ++i) {
    while (k > 0 && text_[k + 1] != text_[i]) k = fallback_[k];
    if (text_[k + 1] == text_[i]) ++k;
    fallback_[i] = static_cast<uint8_t>(k);
  }
}

bool StreamMatcher::Feed(uint8_t c) {
  int n = text_.Length();
  if (n == 0) return false;
  // After a complete match, keep the overlap so back-to-back copies are all seen.
  if (matched_ == n) matched_ = fallback_[n];
  while (matched_ > 0 && text_[matched_ + 1] != c) matched_ = fallback_[matched_];
  if (text_[matched_ + 1] == c) ++matched_;
  return matched_ == n;
}
