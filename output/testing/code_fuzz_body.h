// One fuzz input for each of the three code expanders, shared by the libFuzzer targets and the
// unit test that replays a fixed corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Input layout: a switch byte (bit 0 ANSI, bit 1 local mode), a record pattern of
// FuzzPatternBytes bytes repeated over the whole door information and configuration images,
// then the text (cut at 255 characters). Each returns "" when the expansion kept its bounds,
// else what went wrong.
constexpr size_t FuzzPatternBytes = 64;

std::string RunPipeCodesFuzzInput(const uint8_t* data, size_t size);
std::string RunAtColorsFuzzInput(const uint8_t* data, size_t size);
// Needs a booted machine and a home directory (Call.homeDirectory is set from it) holding
// BBS.DAT and a CONFER.CFG with all 200 conferences; see WriteFuzzHome.
std::string RunMacrosFuzzInput(const uint8_t* data, size_t size, const std::string& home);

// Writes BBS.DAT and CONFER.CFG (records filled with a byte pattern) into the host directory.
void WriteFuzzHome(const std::string& hostDirectory);
