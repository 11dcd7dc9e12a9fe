// The BIOS keyboard: the type-ahead buffer and shift flags in the BIOS data area, INT 16h.
#pragma once

#include <cstdint>

#include "platform/text/pc_keys.h"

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
