#include "core/key_codes.h"

namespace {

// Scan codes folded by adding 128: Shift-Tab, the Alt letter rows, F1-F10, the cursor block
// and the shifted, Ctrl and Alt function keys.
struct ScanRange {
  uint8_t first;
  uint8_t last;
};
constexpr ScanRange HighHalfRanges[] = {
    {0x0F, 0x0F}, {0x10, 0x19}, {0x1E, 0x26}, {0x2C, 0x32}, {0x3B, 0x44},
    {0x47, 0x49}, {0x4B, 0x4B}, {0x4D, 0x4D}, {0x4F, 0x7F},
};
constexpr uint8_t HighHalfOffset = 128;
// Alt-1 .. Ctrl-PgUp would pass 255 with 128 added.
constexpr uint8_t LowFoldFirst = 0x80;
constexpr uint8_t LowFoldLast = 0x8C;
constexpr uint8_t LowFoldOffset = 6;

constexpr uint8_t CaseBit = 0x20;

}  // namespace

uint8_t FoldScanCode(uint8_t scan) {
  for (const ScanRange& r : HighHalfRanges)
    if (scan >= r.first && scan <= r.last) return uint8_t(scan + HighHalfOffset);
  if (scan >= LowFoldFirst && scan <= LowFoldLast) return uint8_t(scan + LowFoldOffset);
  return scan;
}

uint8_t CursorKeyCode(uint8_t letter) {
  switch (letter & ~CaseBit) {
    case 'A':
      return KeyUp;
    case 'B':
      return KeyDown;
    case 'C':
      return KeyRight;
    case 'D':
      return KeyLeft;
    case 'H':
      return KeyHome;
    case 'K':
      return KeyEnd;
  }
  return 0;
}
