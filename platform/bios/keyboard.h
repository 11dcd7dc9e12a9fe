// The BIOS keyboard: the type-ahead buffer and shift flags in the BIOS data area, INT 16h.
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

// Empties the buffer and clears the shift flags; points INT 16h at the keyboard BIOS.
void ResetKeyboard();
// Stores a key as the keyboard interrupt would; false when the buffer is full.
bool PushBiosKey(BiosKey key);
bool BiosKeyBufferFull();
// The next key word (scan code high, character low) without removing it, or -1 when none.
int PeekBiosKey();
// Removes and returns the next key word; the shift flags then show that key's modifiers
// for a short while, as if it had just been pressed.
int PopBiosKey();
// Lets modifier flags of a key read a while ago go (a terminal reports no key releases).
void KeyboardCatchUp();
