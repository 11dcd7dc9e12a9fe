// String reads up to a terminator set, and the wait for an expected string.
#pragma once

#include <cstdint>

#include "comm/char_set.h"
#include "platform/machine/memory.h"
#include "platform/text/str.h"

// A whole string (maxLen bytes, or up to a terminator) is already waiting. Needs direct ring
// access (18910 otherwise).
bool PortTerminatorWaiting(FarPtr port, uint8_t maxLen, CharSet terminators);

// Reads a string from what is waiting, without waiting: up to maxLen bytes (0 = no limit) or
// the first terminator. An empty set means no character ends the string.
void PortGetString(FarPtr port, Str255& s, uint8_t maxLen, CharSet terminators);
// The same, waiting up to ticks for the string to arrive.
void PortGetStringTimeout(FarPtr port, Str255& s, uint8_t maxLen, CharSet terminators,
                          uint16_t ticks);

// Waits until s has been received, wherever in the input it arrives. Every byte taken is
// shown to PortTraceHook first. An empty s is never found.
void PortWaitForString(FarPtr port, const Str255& s, uint16_t ticks);
