// One fuzz input for the sender's header reception: whatever a receiver sends, in chunks
// between the sender's steps. Shared by the libFuzzer target and the unit test that replays a
// fixed corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/testing/fuzz_call.h"

// Input layout: chunks, each a length byte (0-63, the rest of the byte ignored) and that many
// received bytes, fed one chunk per step of the sender. Boots a machine with the manual clock,
// sends a 3000-byte file from home to a scripted line and returns "" when the sender ended by
// itself with a code of its own, the file closed and the display closed; else what went wrong.
std::string RunZmodemHeaderFuzzInput(const uint8_t* data, size_t size, const std::string& home);

FuzzCorpus ZmodemHeaderFuzzCorpus();
