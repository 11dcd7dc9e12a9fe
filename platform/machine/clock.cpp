#include "platform/machine/clock.h"

#include <ctime>

namespace {

class RealHostClock final : public HostClock {
 public:
  int64_t LocalWallMs() override {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local;
    localtime_r(&ts.tv_sec, &local);
    return (int64_t(ts.tv_sec) + local.tm_gmtoff) * 1000 + ts.tv_nsec / 1000000;
  }
  int64_t MonotonicMs() override { return HostSteadyUs() / 1000; }
  int64_t MonotonicUs() override { return HostSteadyUs(); }
};

RealHostClock realHost;
HostClock* host = &realHost;

// A service point reads the host's clock once: readings while a pin lives repeat the first.
int pinDepth = 0;
bool steadyPinned = false, monotonicPinned = false;
int64_t pinnedSteadyUs = 0, pinnedMonotonicUs = 0;

int64_t HostMonotonicUs() {
  if (pinDepth > 0 && monotonicPinned) return pinnedMonotonicUs;
  int64_t us = host->MonotonicUs();
  if (pinDepth > 0) {
    pinnedMonotonicUs = us;
    monotonicPinned = true;
  }
  return us;
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool manual = false;
bool advanceWhenIdle = true;
int64_t manualMs = 0;
// The host clock's local time is hostBaseMs plus its monotonic count.
int64_t hostBaseMs = 0;
// Local midnight that began the clock's current day, and the midnights run past so far.
int64_t dayStartMs = 0;
uint32_t midnights = 0;

int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

int64_t FloorMod(int64_t a, int64_t b) { return ((a % b) + b) % b; }

int64_t DayStart(int64_t ms) { return ms - FloorMod(ms, kMsPerDay); }

// Every reading keeps the day: a clock that runs into a later day has passed midnight. The
// reading is in microseconds; the day is kept in milliseconds.
int64_t ReadClockUs() {
  int64_t nowUs = manual ? manualMs * 1000 : hostBaseMs * 1000 + HostMonotonicUs();
  int64_t now = FloorDiv(nowUs, 1000);
  int64_t inDay = now - dayStartMs;
  if (inDay < 0 || inDay >= kMsPerDay) {
    int64_t start = DayStart(now);
    if (start > dayStartMs) ++midnights;
    dayStartMs = start;
  }
  return nowUs;
}

int64_t ReadClock() { return FloorDiv(ReadClockUs(), 1000); }

// After the clock was set: another day, without passing midnight.
void Rebase() {
  int64_t now = manual ? manualMs : hostBaseMs + host->MonotonicMs();
  dayStartMs = DayStart(now);
}

}  // namespace

int64_t MsFromDateTime(const DateTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * kMsPerDay +
         ((t.hour * 60 + t.minute) * 60 + t.second) * 1000LL + t.hundredths * 10;
}

DateTime DateTimeFromMs(int64_t ms) {
  DateTime t;
  int64_t days = (ms >= 0 ? ms : ms - kMsPerDay + 1) / kMsPerDay;
  int64_t inDay = ms - days * kMsPerDay;
  CivilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(inDay / 3600000);
  t.minute = static_cast<int>(inDay / 60000 % 60);
  t.second = static_cast<int>(inDay / 1000 % 60);
  t.hundredths = static_cast<int>(inDay / 10 % 100);
  t.dayOfWeek = static_cast<int>(FloorMod(days + 4, 7));  // 1970-01-01 was a Thursday
  return t;
}

int64_t HostSteadyUs() {
  if (pinDepth > 0 && steadyPinned) return pinnedSteadyUs;
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  int64_t us = int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
  if (pinDepth > 0) {
    pinnedSteadyUs = us;
    steadyPinned = true;
  }
  return us;
}

ServiceClockPin::ServiceClockPin() { ++pinDepth; }
ServiceClockPin::~ServiceClockPin() {
  if (--pinDepth == 0) steadyPinned = monotonicPinned = false;
}

int64_t LocalNowMs() { return ReadClock(); }

int64_t LocalNowUs() { return ReadClockUs(); }

DateTime LocalNow() { return DateTimeFromMs(LocalNowMs()); }

uint32_t TicksForMsOfDay(int64_t msOfDay) {
  return static_cast<uint32_t>(msOfDay * kTicksPerDay / kMsPerDay);
}

uint32_t TicksSinceMidnight() {
  // Read at every service point; the count changes 18.2 times a second, so between changes it
  // is known without a division.
  static int64_t cachedDay = INT64_MIN, cachedFrom = 0, cachedUntil = 0;
  static uint32_t cachedTicks = 0;
  int64_t inDay = ReadClock() - dayStartMs;
  if (dayStartMs == cachedDay && inDay >= cachedFrom && inDay < cachedUntil) return cachedTicks;
  auto firstMsOf = [](int64_t tick) {
    return (tick * kMsPerDay + kTicksPerDay - 1) / kTicksPerDay;
  };
  cachedDay = dayStartMs;
  cachedTicks = TicksForMsOfDay(inDay);
  cachedFrom = firstMsOf(cachedTicks);
  cachedUntil = firstMsOf(int64_t(cachedTicks) + 1);
  return cachedTicks;
}

uint32_t MidnightsPassed() { return midnights; }

void SetHostClock(HostClock* clock) { host = clock ? clock : &realHost; }

void UseHostClock() {
  manual = false;
  // The wall clock is read once, here: from now on only the monotonic clock moves it.
  hostBaseMs = host->LocalWallMs() - host->MonotonicMs();
  Rebase();
}

void UseManualClock(const DateTime& start) {
  manual = true;
  manualMs = MsFromDateTime(start);
  Rebase();
}

bool ManualClockInUse() { return manual; }

void AdvanceMs(int64_t ms) {
  if (manual) manualMs += ms;
}

void AdvanceTicks(uint32_t ticks) {
  // Whole ticks from the current position, so n ticks always move the count by exactly n.
  if (!manual) return;
  int64_t day = manualMs - FloorMod(manualMs, kMsPerDay);
  int64_t target = TicksSinceMidnight() + int64_t(ticks);
  int64_t days = target / kTicksPerDay;
  int64_t tick = target % kTicksPerDay;
  // First millisecond at which the tick count reaches tick.
  int64_t ms = (tick * kMsPerDay + kTicksPerDay - 1) / kTicksPerDay;
  manualMs = day + days * kMsPerDay + ms;
}

void SetLocalDateTime(const DateTime& t) {
  ReadClock();  // a midnight passed before the set still counts
  if (manual)
    manualMs = MsFromDateTime(t);
  else
    hostBaseMs = MsFromDateTime(t) - host->MonotonicMs();
  Rebase();
}

void SetManualClockAdvancesWhenIdle(bool on) { advanceWhenIdle = on; }
bool ManualClockAdvancesWhenIdle() { return advanceWhenIdle; }

int32_t HostUtcOffsetSeconds(const DateTime& local) {
  std::tm t{};
  t.tm_year = local.year - 1900;
  t.tm_mon = local.month - 1;
  t.tm_mday = local.day;
  t.tm_hour = local.hour;
  t.tm_min = local.minute;
  t.tm_sec = local.second;
  t.tm_isdst = -1;
  time_t utc = std::mktime(&t);
  if (utc == time_t(-1)) return 0;
  std::tm back{};
  localtime_r(&utc, &back);
  // The local fields read as if they were UTC, less the true UTC instant.
  return int32_t(timegm(&back) - utc);
}
