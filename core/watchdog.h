// The watch kept by every key wait: carrier, inactivity and the caller's time limit.
#pragma once

#include <cstdint>

#include "platform/text/str.h"

// One pass of the watch after a poll: the inactivity warning and time-out on inactivityTimer,
// the two-minute warning and the end of the time limit (only when timeLimitEnforced).
void WatchInactivityAndTime();

// The local-clock millisecond before which WatchInactivityAndTime has nothing to do: a tick
// ahead of the next inactivity threshold, or the next minute of the time limit. A key wait may
// sleep until then.
int64_t NextWatchMs();

// The end of an idle caller's call: the TIMEOUT screen and the time-out message, then the
// hang-up (exit code 0).
[[noreturn]] void EndCallForInactivity();

// Writes text on the caller's line above the cursor, with two bells, and puts the cursor back.
void WriteWarning(const Str255& text);
