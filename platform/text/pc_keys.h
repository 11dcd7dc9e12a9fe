// The PC's keys as the BIOS keeps them: a key press (character and scan code) and the shift
// state bits. The vocabulary of everything that makes or reads keys: the terminal's translator,
// the BIOS keyboard, the kit's hot keys.
#pragma once

#include <cstdint>

// Shift flag bits at 0040:0017.
constexpr uint8_t ShiftRight = 0x01;
constexpr uint8_t ShiftLeft = 0x02;
constexpr uint8_t ShiftCtrl = 0x04;
constexpr uint8_t ShiftAlt = 0x08;
constexpr uint8_t ShiftScrollLock = 0x10;
constexpr uint8_t ShiftNumLock = 0x20;
constexpr uint8_t ShiftCapsLock = 0x40;
constexpr uint8_t ShiftInsert = 0x80;
constexpr uint8_t ShiftModifierMask = ShiftRight | ShiftLeft | ShiftCtrl | ShiftAlt;

// One key press as the BIOS stores it, with the modifier keys that were held down.
struct BiosKey {
  uint8_t ch = 0;    // 0 for an extended key
  uint8_t scan = 0;  // keyboard scan code
  uint8_t modifiers = 0;
  uint16_t Word() const { return uint16_t(ch | (scan << 8)); }
  bool operator==(const BiosKey&) const = default;
};
