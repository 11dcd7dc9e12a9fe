// One fuzz input for the account screen: the host's record files as a broken or hostile BBS
// leaves them, drawn by the door with every @-macro expanded over them. Shared by the libFuzzer
// target and the unit test that replays a fixed corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/testing/fuzz_call.h"

// Input layout: a switch byte (AccountFuzz* bits), the lengths of ZVXDOOR.DA0, ZAVRIX.CF0 and
// BBS.DAT (AccountFuzzLength), the minutes the call lasts, after how many sent bytes (in 64s)
// the carrier drops, the length of the text put before each macro; then the bytes the three
// files are cut from, one after the other, the bytes repeated as often as the files need.
constexpr uint8_t AccountFuzzCaller = 0x01;  // a caller on the line, unless the records say local
constexpr uint8_t AccountFuzzNoTimeLimit = 0x02;  // -T
constexpr uint8_t AccountFuzzNoAnsi = 0x04;       // -A
constexpr uint8_t AccountFuzzDropCarrier = 0x08;
constexpr uint8_t AccountFuzzNoDoorInfo = 0x10;  // files left out
constexpr uint8_t AccountFuzzNoConfig = 0x20;
constexpr uint8_t AccountFuzzNoCounters = 0x40;
constexpr uint8_t AccountFuzzNoConferences = 0x80;
constexpr size_t AccountFuzzHeaderBytes = 7;

// A file's length from its length byte: 0 one record; 1..127 that many steps of a 127th of a
// record shorter; 128..255 one to 128 bytes longer.
size_t AccountFuzzLength(uint8_t code, size_t recordSize);

// Writes the files into home (a host directory, emptied first), runs the door's start-up, the
// account screen, every macro and the way out, and returns "" when the call kept its contract:
// exit code 0 (99 after the carrier dropped), no run-time error left unreported, the caller's
// stream drawing exactly the local screen, the screen in its bounds, each macro replaced in
// place with the text around it kept, and every file as before except the minutes left the
// write-back sets. Else what went wrong.
std::string RunAccountScreenFuzzInput(const uint8_t* data, size_t size, const std::string& home);

// A few interesting inputs built in code, and some random ones.
FuzzCorpus AccountScreenFuzzCorpus();
