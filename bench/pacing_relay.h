// A paced line for the benchmarks: a process between two descriptors that carries characters
// both ways at a bit rate, as a modem link or a slow caller's connection does (a token bucket
// per direction, a few milliseconds deep). Both sides of a comparison go through one, so each
// is held to the same line.
#pragma once

#include <sys/types.h>

#include <cstdint>

struct PacingRelay {
  pid_t pid = -1;
  int report = -1;  // read end of the pipe the relay reports on when it ends
};

struct RelayFigures {
  uint64_t forward = 0;                      // bytes carried from a to b
  uint64_t back = 0;                         // bytes carried from b to a
  double firstSeconds = 0, lastSeconds = 0;  // of bytes carried a to b, from the relay's start
  double cpuSeconds = 0;                     // the relay's own processor time
  bool ok = false;
};

// Starts a relay between a and b (which it takes over; the caller should close its copies) at
// bitRate with charBits bits a character. It ends when either side closes and what it holds
// has gone to the other.
PacingRelay StartPacingRelay(int a, int b, int32_t bitRate, int charBits = 10);
// Waits for the relay to end and reads its figures.
RelayFigures EndPacingRelay(PacingRelay& relay);
