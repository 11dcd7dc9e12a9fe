// Programs on pseudo-terminals for the benchmarks: start one as a caller's or sysop's terminal
// would see it, read what it shows, end it, and read its processor use.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

using BenchClock = std::chrono::steady_clock;

double MsSince(BenchClock::time_point start);

struct PtyChild {
  pid_t pid = -1;
  int master = -1;
};

// Starts argv on a new 80x25 pseudo-terminal that becomes its controlling terminal, in dir
// (when not empty) with env added to the environment; raw puts the terminal in raw mode first.
PtyChild StartOnPty(const std::vector<std::string>& argv, const std::string& dir,
                    const std::vector<std::string>& env, bool raw);
// Reads until nothing has come for settledMs; false when nothing came within firstMs.
bool ReadUntilSettled(int fd, int firstMs, int settledMs);
// Writes farewell (when not empty), drains the terminal until the program ends, kills it after
// three seconds; closes the terminal. Answers the program's peak resident memory in KiB.
long EndPtyChild(PtyChild& child, const std::string& farewell);

// Processor time of a process so far (all its threads), in seconds to the nanosecond, from the
// scheduler's statistics; negative when it cannot be read.
double CpuSeconds(pid_t pid);
// Voluntary context switches of a process so far (each a wake-up after a block); -1 when
// unknown.
long Wakeups(pid_t pid);

// A scratch copy of a directory tree, removed by Remove.
std::string ScratchCopy(const std::string& from, const char* prefix);
void RemoveScratch(const std::string& dir);

// The value at quantile q (0..1) of the figures, which it sorts.
double Quantile(std::vector<double>& figures, double q);
