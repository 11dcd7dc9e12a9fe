// One fuzz input for screen files: any file shown by DisplayFile, with the More prompt answered
// by keys from the input. Shared by the libFuzzer target and the unit test that replays a fixed
// corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/testing/fuzz_call.h"

// Input layout: a switch byte (ScreenFuzz* bits), the page length (two bytes, low first), the
// number of keys and the keys (each taken as a printable character); then the file. The three
// files of the name (bare, .ANS, .ASC) hold the file after a letter of their own.
constexpr uint8_t ScreenFuzzCaller = 0x01;  // the display goes to a caller on the line too
constexpr uint8_t ScreenFuzzAnsi = 0x02;
constexpr uint8_t ScreenFuzzPause = 0x04;
constexpr uint8_t ScreenFuzzCallerKeys = 0x08;  // the caller answers (with a caller on the line)
constexpr uint8_t ScreenFuzzBareFile = 0x10;
constexpr uint8_t ScreenFuzzAnsFile = 0x20;
constexpr uint8_t ScreenFuzzAscFile = 0x40;
constexpr uint8_t ScreenFuzzNameWithAns = 0x80;  // the name shown already ends in .ANS
constexpr size_t ScreenFuzzHeaderBytes = 4;
// Longer files are cut, so every prompt finds its key waiting.
constexpr size_t ScreenFuzzMaxFileBytes = 8000;

// Writes the files into home (a host directory, emptied first), shows the name with the keys
// waiting, and returns "" when the display kept its contract: the file DisplayFile's order
// picks, sent byte for byte up to a Ctrl-Z with the display's own line ends, a More prompt after
// every page that takes one key, all input dropped after an N; the local screen what that stream
// draws, in its bounds; the files left alone. Else what went wrong.
std::string RunScreenFileFuzzInput(const uint8_t* data, size_t size, const std::string& home);

// A few interesting inputs built in code, and some random ones.
FuzzCorpus ScreenFileFuzzCorpus();
