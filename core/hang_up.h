// The kit's own end of a call: hang up the caller and leave.
#pragma once

// Unless localMode, lets the queued output drain (a few seconds at most, while the carrier is
// up), hangs up by dropping DTR for a moment; then ends the program with code 0.
[[noreturn]] void HangUpAndExit();
