// The kit's DOS-shell entry: a command, or the command processor itself, run with the door
// swapped out and the serial port asleep.
#pragma once

#include <cstdint>

#include "platform/text/str.h"

// Runs command through the command processor (an empty command: an interactive one) and
// returns the result word of SwapExec. The caller's typing meanwhile is thrown away; a caller
// who hung up meanwhile ends the door (exit code 99) when the carrier is checked.
uint16_t DoorShell(const Str255& command);
