// One fuzz input for the local ANSI emulator, shared by the libFuzzer target and the unit test
// that replays a fixed corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The first bytes choose the settings, the window and the attribute; the rest is the stream.
// Returns "" when the stream as one text and as single bytes left the same screen and state, the
// emulator kept to its window, its parser stayed in bounds, its colour agrees with its flags and
// a clear and a new colour afterwards work as on a fresh screen; else what went wrong. Needs a booted machine with an 80x25 colour screen.
std::string RunLocalAnsiFuzzInput(const uint8_t* data, size_t size);
