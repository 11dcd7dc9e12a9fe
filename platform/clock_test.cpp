/*
 * Checks the conversions between dates, milliseconds and timer ticks, then the clock of a booted
 * test machine. The first two tests compare fixed values; the others move the clock themselves and
 * read back the tick count, the BIOS data area or the local time.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include "platform/memory.h"
#include "platform/testing/machine_fixture.h"

namespace {

TEST(ClockTest, DateTimeRoundTripAndWeekday) {
  // The weekday counts from Sunday as 0, so Tuesday 1 January 1980 is 2.
  struct Case {
    DateTime t;
    int dayOfWeek;
  } cases[] = {
      {{1980, 1, 1, 0, 0, 0, 0, 0}, 2},
      {{2000, 2, 29, 23, 59, 59, 99, 0}, 2},
      {{2026, 12, 21, 10, 15, 0, 0, 0}, 1},
      {{1900, 1, 1, 0, 0, 0, 0, 0}, 1},
      {{2078, 12, 31, 12, 0, 0, 0, 0}, 6},
  };
  for (const auto& c : cases) {
    DateTime back = DateTimeFromMs(MsFromDateTime(c.t));
    EXPECT_EQ(back.year, c.t.year);
    EXPECT_EQ(back.month, c.t.month);
    EXPECT_EQ(back.day, c.t.day);
    EXPECT_EQ(back.hour, c.t.hour);
    EXPECT_EQ(back.minute, c.t.minute);
    EXPECT_EQ(back.second, c.t.second);
    EXPECT_EQ(back.hundredths, c.t.hundredths);
    EXPECT_EQ(back.dayOfWeek, c.dayOfWeek) << c.t.year << "-" << c.t.month;
  }
}

TEST(ClockTest, TicksFollowTheTimeOfDay) {
  EXPECT_EQ(TicksForMsOfDay(0), 0u);
  EXPECT_EQ(TicksForMsOfDay(kMsPerDay - 1), kTicksPerDay - 1);
  EXPECT_EQ(TicksForMsOfDay(3600000), 65543u);  // one hour
  // Part ticks are dropped: a second holds about 18.2.
  EXPECT_EQ(TicksForMsOfDay(1000), 18u);
}

class ManualClockTest : public MachineTest {};

TEST_F(ManualClockTest, AdvanceTicksMovesTheCountExactly) {
  uint32_t before = TicksSinceMidnight();
  AdvanceMs(7);  // somewhere inside a tick
  uint32_t mid = TicksSinceMidnight();
  AdvanceTicks(5);
  EXPECT_EQ(TicksSinceMidnight(), mid + 5);
  EXPECT_GE(mid, before);
}

TEST_F(ManualClockTest, MidnightWrapSetsTheFlagAndRestartsTheCount) {
  // One second before midnight about 18 ticks are left; two seconds later about 18 have passed,
  // hence the bounds of 20.
  SetLocalDateTime(DateTime{2026, 12, 21, 23, 59, 59, 0, 0});
  ServiceMachine();
  EXPECT_GT(PeekD(Linear(SegBiosData, BdaTickCount)), kTicksPerDay - 20);
  AdvanceMs(2000);
  ServiceMachine();
  EXPECT_LT(PeekD(Linear(SegBiosData, BdaTickCount)), 20u);
  EXPECT_EQ(PeekB(Linear(SegBiosData, BdaMidnightFlag)), 1);
  EXPECT_EQ(LocalNow().day, 22);
}

TEST_F(ManualClockTest, IdleWaitAdvancesTheManualClockInsteadOfSleeping) {
  int64_t before = LocalNowMs();
  // At about 54.9 ms a tick, 3300 ticks make some 181 seconds.
  for (int i = 0; i < 3300; ++i) IdleWait();  // three minutes of ticks
  EXPECT_GE(LocalNowMs() - before, 180000);
}

}  // namespace
