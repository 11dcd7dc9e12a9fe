// One fuzz input for the command line: any arguments through the kit's switch passes and
// start-up, over host records for every node. Shared by the libFuzzer target and the unit test
// that replays a fixed corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/testing/fuzz_call.h"

// Input layout: a switch byte (the home in its low two bits: CommandFuzzHome*, then the
// CommandFuzz* bits), then the arguments, each ended by a 0 byte (at most CommandFuzzMaxArgs).
constexpr uint8_t CommandFuzzHomeMask = 0x03;       // ZAVRIX unset, "C:\", "C:\HOME", "C:\HOME\"
constexpr uint8_t CommandFuzzRemoteRecords = 0x04;  // localLogin off (not with the start-up)
constexpr uint8_t CommandFuzzStartup = 0x08;        // all of DoorStartup, not only the passes
constexpr uint8_t CommandFuzzEvenNodesOnly = 0x10;  // odd nodes have no records
constexpr uint8_t CommandFuzzAnsiRecords = 0x20;
constexpr uint8_t CommandFuzzMonochrome = 0x40;
constexpr size_t CommandFuzzMaxArgs = 16;

// Writes records for nodes 0-9 into home (a host directory, emptied first) and its HOME
// subdirectory, runs the switch passes (or the whole start-up) and ends the program, and returns
// "" when the outcome is the one the switch rules give: the help screen or the right
// command-line error with its exit code and nothing loaded, or else the node's records from the
// right directory and each switch's effect; the records unchanged after the exit. Else what
// went wrong.
std::string RunCommandLineFuzzInput(const uint8_t* data, size_t size, const std::string& home);

// A few interesting inputs built in code, and some random ones.
FuzzCorpus CommandLineFuzzCorpus();
