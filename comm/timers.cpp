#include "comm/timers.h"

#include <algorithm>

#include "platform/host/signals.h"
#include "platform/machine/machine.h"
#include "platform/machine/memory.h"

namespace {

constexpr int32_t kHalfSecondTicks = 9;
constexpr int kTickMs = 55;

}  // namespace

// Products in 64 bits: a large count must not wrap into a negative duration.
int32_t TicksToSeconds(int32_t ticks) {
  return static_cast<int32_t>((int64_t(ticks) + kHalfSecondTicks) * TicksPerSecondDenominator /
                              TicksPerSecondNumerator);
}

int32_t SecondsToTicks(int32_t seconds) {
  int64_t ticks = int64_t(seconds) * TicksPerSecondNumerator / TicksPerSecondDenominator;
  return static_cast<int32_t>(std::clamp<int64_t>(ticks, INT32_MIN, INT32_MAX));
}

int32_t CurrentTick() {
  ServiceMachine();
  return static_cast<int32_t>(PeekD(Linear(SegBiosData, BdaTickCount)));
}

void TimerStartTicks(EventTimer& timer, int32_t ticks) {
  if (ticks > TicksPerDay) ticks = TicksPerDay;
  timer.startTick = CurrentTick();
  timer.expiryTick = timer.startTick + ticks;
}

void TimerStartSeconds(EventTimer& timer, int32_t seconds) {
  TimerStartTicks(timer, SecondsToTicks(seconds));
}

bool TimerExpired(EventTimer timer) {
  int32_t now = CurrentTick();
  if (now > timer.expiryTick) return true;
  // Midnight has passed since the start.
  if (now < timer.startTick) return now + TicksPerDay > timer.expiryTick;
  return false;
}

int32_t TimerElapsedTicks(EventTimer timer) {
  int32_t now = CurrentTick();
  if (now >= timer.startTick) return now - timer.startTick;
  return TicksPerDay - timer.startTick + now;
}

int32_t TimerElapsedSeconds(EventTimer timer) { return TicksToSeconds(TimerElapsedTicks(timer)); }

void DelayTicks(int32_t ticks) {
  if (ticks <= 0) return;
  EventTimer timer;
  TimerStartTicks(timer, ticks);
  while (!TimerExpired(timer) && !EndRequestedTwice()) IdleWait(kTickMs);
}

void DelayMs(uint16_t ms) {
  // Counts the time that passes rather than aiming at a deadline, so a clock set back
  // meanwhile does not stretch the wait.
  int64_t left = ms;
  int64_t last = LocalNowMs();
  while (left > 0 && !EndRequestedTwice()) {
    IdleWait(static_cast<int>(left));
    int64_t now = LocalNowMs();
    if (now > last) left -= now - last;
    last = now;
  }
}
