// The door's key wait: keys from the caller and the sysop, with the watchdog running.
#pragma once

#include <cstdint>

// How long DoorReadKey waits after a lone ESC for the rest of a cursor key: 3 to 4 ticks
// (165-220 ms), room for a sequence split across packets.
constexpr int32_t EscapeWaitTicks = 3;

// The next key from the caller or the local keyboard. Local keys go to the sysop-key hook
// first (unless sysopKeysDisabled); a taken key starts a new wait. Ends the call on carrier
// loss, inactivity or the time limit.
uint8_t DoorGetChar();
// DoorGetChar with the caller's ANSI cursor keys (ESC [ A..D, H, K) folded to key codes.
uint8_t DoorReadKey();
// A key waits on the local keyboard or, unless localMode, at the port. Does not wait.
bool DoorKeyPressed();
// One key from the local keyboard, extended keys folded; waits for it.
uint8_t LocalReadKey();
// Drops every key waiting on the local keyboard and, unless localMode, the port's input.
void FlushAllInput();
// Gives the rest of the time slice away (INT 15h AX=1000h, INT 2Fh AX=1680h).
void GiveUpTimeSlice();
