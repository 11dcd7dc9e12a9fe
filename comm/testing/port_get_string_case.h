// One string read driven by fuzzer bytes, shared by the fuzz target and its corpus test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Boots a machine with the manual clock, the port registry and the device layers; once per
// process for the fuzz target, per test otherwise.
void PrepareGetStringMachine();

// Input: options, maxLen, terminator count and terminators, ring size, access mode, then the
// bytes the far end sends. Opens a port, reads strings until nothing more is taken, closes
// the port. Answers what went wrong, or "" when every read kept its contract.
std::string RunPortGetStringCase(const uint8_t* data, size_t size);
