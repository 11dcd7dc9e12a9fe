// The sysop's hot keys: every local key the key wait takes goes here first. Keys taken are
// consumed; every other key reaches the door like a key of the caller.
#pragma once

#include <cstdint>

// Acts on key; true when it was taken. The chat may overwrite key.
bool SysopKey(uint8_t& key);
// A Shift key is held: bit 0 or 1 of the BIOS shift flags at 0040:0017.
bool ShiftPressed();
// 200 Hz for 5 ms.
void SysopClick();
// The tone of the kill mark: falling 4000 -> 2000 Hz when it comes on, rising when it goes off,
// 1 ms a step.
void KillSiren(bool killOn);
// Puts SysopKey on the key wait's hook.
void SysopKeysStartup();
