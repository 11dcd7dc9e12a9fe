// A host clock for tests: it runs with real time (or not at all), the test moves it on at once
// (time passes) and sets its wall clock as a host's is set (daylight saving, NTP, the sysop).
// It is the host clock while it lives; UseHostClock then sets the platform clock from it.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/machine/clock.h"

class SteppedHostClock final : public HostClock {
 public:
  // A clock that stands still between moves cannot end a wait by itself: only for tests that
  // do not wait.
  explicit SteppedHostClock(const DateTime& wallStart, bool withRealTime = true);
  ~SteppedHostClock() override;
  SteppedHostClock(const SteppedHostClock&) = delete;
  SteppedHostClock& operator=(const SteppedHostClock&) = delete;

  // Time passes: both clocks move on.
  void Run(int64_t ms) { passedMs_ += ms; }
  // The host's clock is set: only the wall clock jumps.
  void StepWall(int64_t ms) { wallStepsMs_ += ms; }

  int64_t LocalWallMs() override { return wallStartMs_ + wallStepsMs_ + MonotonicMs(); }
  int64_t MonotonicMs() override;

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  bool withRealTime_;
  int64_t wallStartMs_;
  int64_t wallStepsMs_ = 0;
  int64_t passedMs_ = 0;
};
