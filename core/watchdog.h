// The watch kept by every key wait: carrier, inactivity and the caller's time limit.
#pragma once

#include "platform/str.h"

// One pass of the watch after a poll: the inactivity warning and time-out on inactivityTimer,
// the two-minute warning and the end of the time limit (only when timeLimitEnforced).
void WatchInactivityAndTime();

// The end of an idle caller's call: the TIMEOUT screen and the time-out message, then the
// hang-up (exit code 0).
[[noreturn]] void EndCallForInactivity();

// Writes text on the caller's line above the cursor, with two bells, and puts the cursor back.
void WriteWarning(const Str255& text);
