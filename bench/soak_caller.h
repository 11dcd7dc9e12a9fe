// The callers of the soak run: telnet clients on loopback that log in, look at the screens and
// misbehave in a seeded random mix.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "bench/soak_board.h"

// What an undisturbed call on a host shows, for the calibration caller's name.
struct Screens {
  std::string account;  // after the name's Enter: the host's line end, the account screen
  std::string list;     // after C
  std::string back;     // after a key on the list
  std::string leave;    // after ESC: the door's farewell and the host's prompt
};

// The name every calibration screen shows; a caller's name has the same length.
extern const char* const CalibrationName;
std::string CallerName(int index);

// One call without a mistake: the screens as this host's doors draw them.
bool Calibrate(SoakHost& host, Screens* screens, std::string* error);

struct Tally {
  std::mutex mutex;
  int calls = 0;
  int busy = 0;       // turned away: all nodes busy
  int screens = 0;    // compared with the calibration
  int different = 0;  // not byte-identical, or not there in time
  int differencesShown = 0;
  int drops = 0;                 // hang-ups while a door ran
  std::vector<double> exit99Ms;  // from the hang-up to the door's end in the host's log
  int hangs = 0;                 // a door alive more than 2 s after its caller left
  int unexpectedEnds = 0;        // an exit code other than the one the caller's action asks for
  int signals = 0;
  int stalls = 0;
  int nulRuns = 0;
  int bursts = 0;
  int noise = 0;
};

// Calls host again and again until endMs, with the mix seeded by seed.
void RunCaller(int index, SoakHost& host, const Screens& screens, uint64_t seed, int64_t endMs,
               Tally& tally);
