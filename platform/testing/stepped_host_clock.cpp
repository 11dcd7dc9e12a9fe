/*
 * Installs itself as the host clock for its lifetime and adds the test's moves to real time.
 */
#include "platform/testing/stepped_host_clock.h"

SteppedHostClock::SteppedHostClock(const DateTime& wallStart, bool withRealTime)
    : withRealTime_(withRealTime), wallStartMs_(MsFromDateTime(wallStart)) {
  SetHostClock(this);
}

SteppedHostClock::~SteppedHostClock() { SetHostClock(nullptr); }

// After Run(5000) and 20 ms of real time this answers 5020.
int64_t SteppedHostClock::MonotonicMs() {
  if (!withRealTime_) return passedMs_;
  auto real = std::chrono::steady_clock::now() - start_;
  return passedMs_ + std::chrono::duration_cast<std::chrono::milliseconds>(real).count();
}
