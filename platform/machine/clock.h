// The platform clock, as a PC has it: set from the host's local time when the machine starts,
// then running on a monotonic host clock, so a host clock step moves nothing in a running
// program. Tests use a manual clock they move instead.
#pragma once

#include <cstdint>

struct DateTime {
  int year = 1980, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
  int dayOfWeek = 2;  // 0 = Sunday; filled in by the clock
};

// BIOS ticks in a day (the count at 0040:006C wraps at this value).
constexpr uint32_t kTicksPerDay = 0x1800B0;
constexpr int64_t kMsPerDay = 86400000;

// Local time in milliseconds since 1970-01-01 00:00 local time.
int64_t LocalNowMs();
// The same clock to the microsecond, for devices that time characters on a line.
int64_t LocalNowUs();
DateTime LocalNow();
// Ticks since local midnight, 0..kTicksPerDay-1.
uint32_t TicksSinceMidnight();
// How often the clock had run past midnight at its last reading; setting the clock moves it to
// another day without a count. The BIOS raises its midnight flag when this changes.
uint32_t MidnightsPassed();
uint32_t TicksForMsOfDay(int64_t msOfDay);

// The host's monotonic clock (steady_clock's) in microseconds, for the host sides' own timing.
int64_t HostSteadyUs();
// While one lives, the host's monotonic clock (HostSteadyUs, and through it the platform clock
// on the real host) repeats its first reading: the devices served at one service point see one
// time, for one reading of the host's clock. Nothing that waits may run under it.
class ServiceClockPin {
 public:
  ServiceClockPin();
  ~ServiceClockPin();
  ServiceClockPin(const ServiceClockPin&) = delete;
  ServiceClockPin& operator=(const ServiceClockPin&) = delete;
};

// How far the host's local time is ahead of UTC at a local date and time (seconds; negative
// west of Greenwich), with the daylight saving time in force then. For a file's local DOS time,
// which a program must turn into UTC for a peer.
int32_t HostUtcOffsetSeconds(const DateTime& local);

// Conversions between DateTime and local milliseconds (proleptic Gregorian calendar).
int64_t MsFromDateTime(const DateTime& t);
DateTime DateTimeFromMs(int64_t ms);

// The host's clocks as the platform clock reads them. Tests put in their own to step the host's
// wall clock under a running machine.
class HostClock {
 public:
  virtual ~HostClock() = default;
  // The host's local date and time in ms since 1970-01-01 00:00 local time; it jumps when the
  // host's clock is set or its zone offset changes.
  virtual int64_t LocalWallMs() = 0;
  // Milliseconds from any origin, never set, never going back.
  virtual int64_t MonotonicMs() = 0;
  // The same count in microseconds, for a clock that has them.
  virtual int64_t MonotonicUs() { return MonotonicMs() * 1000; }
};
// Where UseHostClock reads the host's time from; nullptr for the real host.
void SetHostClock(HostClock* clock);

// Sets the clock from the host's local time; from then on it runs with the host's monotonic
// clock.
void UseHostClock();
void UseManualClock(const DateTime& start);
bool ManualClockInUse();
// Moves the manual clock (no effect on the host clock).
void AdvanceMs(int64_t ms);
void AdvanceTicks(uint32_t ticks);
// Sets the local date and time: the manual clock itself, or an offset over the host clock
// (DOS's set date/time never changes the host's clock).
void SetLocalDateTime(const DateTime& t);
// While on, an idle wait on the manual clock moves the clock by the time it would have slept,
// so a program waiting for a three-minute time-out gets there at once.
void SetManualClockAdvancesWhenIdle(bool on);
bool ManualClockAdvancesWhenIdle();
