// Event timers on the BIOS tick count (0040:006C, 1675/92 ticks a second, 0 at midnight) and
// the delays. The delays are idle waits of the machine: they give the processor back to the
// host while they wait, and devices and interrupts are served meanwhile.
#pragma once

#include <cstdint>

constexpr int32_t TicksPerDay = 1573040;
constexpr int32_t TicksPerSecondNumerator = 1675;
constexpr int32_t TicksPerSecondDenominator = 92;

struct EventTimer {
  int32_t startTick = 0;
  // startTick plus the duration; not wrapped at midnight.
  int32_t expiryTick = 0;
};

// (ticks + 9) * 92 div 1675: rounded to the nearest second.
int32_t TicksToSeconds(int32_t ticks);
// seconds * 1675 div 92.
int32_t SecondsToTicks(int32_t seconds);

// The BIOS tick count, after the machine has caught up with the clock.
int32_t CurrentTick();

// Starts timer for ticks, at most one day.
void TimerStartTicks(EventTimer& timer, int32_t ticks);
void TimerStartSeconds(EventTimer& timer, int32_t seconds);
// A timer whose expiry tick is the current tick has not yet run out.
bool TimerExpired(EventTimer timer);
int32_t TimerElapsedTicks(EventTimer timer);
int32_t TimerElapsedSeconds(EventTimer timer);

// Waits until a timer of ticks (at most one day) runs out; at once for ticks <= 0.
void DelayTicks(int32_t ticks);
// Waits ms milliseconds of the machine's clock.
void DelayMs(uint16_t ms);
