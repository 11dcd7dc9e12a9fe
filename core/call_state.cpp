/*
 * Holds the one shared call record; a reset assigns a default-built one.
 */
#include "core/call_state.h"

CallState Call;

void ResetCallState() { Call = CallState{}; }
