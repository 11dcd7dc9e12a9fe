// One fuzz input for the conference list: any CONFER.CFG and any access bytes, shown by the
// door and looked up by the kit. Shared by the libFuzzer target and the unit test that replays
// a fixed corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/testing/fuzz_call.h"

// Input layout: a switch byte (ConferenceFuzz* bits), the current conference, the byte that
// stands for "no access" (every conference not listed has it), a count byte whose value modulo
// 33 is how many conference numbers follow, those numbers (access 1; 0 and numbers above 200
// give nobody access), one conference number for a lookup of its own; then the whole of
// CONFER.CFG. A short list keeps an input quick, as the door opens the file once per entry; a
// "no access" byte of 1 still lists all 200.
constexpr uint8_t ConferenceFuzzCaller = 0x01;
constexpr uint8_t ConferenceFuzzNoAnsi = 0x02;
constexpr uint8_t ConferenceFuzzNoFile = 0x04;
constexpr uint8_t ConferenceFuzzListScreen = 0x08;  // DROX!ST2.ANS is there
constexpr size_t ConferenceFuzzHeaderBytes = 5;
constexpr int ConferenceFuzzMaxListed = 32;

// Writes the files into home (a host directory, emptied first), shows the list and looks a
// conference up, and returns "" when they kept their contract: every conference with access
// byte 1 listed in order and placed by the count, the cursor left at (30, 15), a run-time error
// (100) exactly when a listed conference lies past the end of the file, the buffer and the
// message-base directory those of the record read last, lookups above 200 changing nothing,
// the caller's stream drawing exactly the local screen and the file left alone. Else what went
// wrong.
std::string RunConferenceListFuzzInput(const uint8_t* data, size_t size, const std::string& home);

// A few interesting inputs built in code, and some random ones.
FuzzCorpus ConferenceListFuzzCorpus();
