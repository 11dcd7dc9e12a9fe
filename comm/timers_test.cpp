/*
 * Checks the tick timers and delays against a clock that the tests move by hand, so exact tick
 * counts can be expected. The conversion tests need no machine; the TimersTest cases first place
 * the clock with SetTick or SetLocalDateTime, then move it with AdvanceTicks or a delay. Midnight
 * gets its own steps because the count falls back to 0 there.
 */
#include "comm/timers.h"

#include <gtest/gtest.h>

#include "platform/machine/clock.h"
#include "platform/testing/host_process.h"
#include "platform/testing/machine_fixture.h"

namespace {

class TimersTest : public MachineTest {
 protected:
  // Puts the tick count at tick of the manual clock's day.
  void SetTick(int32_t tick) {
    SetLocalDateTime(DateTime{2026, 12, 21, 0, 0, 0, 0, 1});
    AdvanceTicks(tick);
    // A failed ASSERT leaves only this helper; the test that called it runs on.
    ASSERT_EQ(CurrentTick(), tick);
  }
};

TEST(TimerConversionTest, TicksAndSeconds) {
  struct Case {
    int32_t ticks, seconds;
  };
  // The rounding turns between 9 and 10 ticks: (9 + 9) * 92 = 1656 is below 1675 and gives 0, (10
  // + 9) * 92 = 1748 gives 1.
  const Case toSeconds[] = {{0, 0}, {9, 0}, {10, 1}, {27, 1}, {28, 2}, {45, 2}, {182, 10}};
  for (const Case& c : toSeconds) EXPECT_EQ(TicksToSeconds(c.ticks), c.seconds) << c.ticks;
  // 86400 seconds give 1573043 ticks, three more than TicksPerDay.
  const Case toTicks[] = {{0, 0}, {18, 1}, {182, 10}, {1092, 60}, {3277, 180}, {1573043, 86400}};
  for (const Case& c : toTicks) EXPECT_EQ(SecondsToTicks(c.seconds), c.ticks) << c.seconds;
  // 2000000 * 1675 is 3350000000, more than an int32_t holds, so the product needs a wider type.
  EXPECT_GT(SecondsToTicks(2000000), TicksPerDay) << "no wrap into a negative duration";
}

// The PC's timer: 1675 / 92 (about 18.2) ticks a second, 0x1800B0 in a day.
TEST(TimerConversionTest, TheDayHasThePcsTicks) {
  EXPECT_EQ(TicksPerDay, 1573040);
  EXPECT_EQ(kTicksPerDay, 0x1800B0u);
  EXPECT_EQ(TicksPerSecondNumerator, 1675);
  EXPECT_EQ(TicksPerSecondDenominator, 92);
}

TEST_F(TimersTest, ZeroTickTimerRunsOutOneTickLater) {
  SetTick(1000);
  EventTimer t;
  TimerStartTicks(t, 0);
  EXPECT_FALSE(TimerExpired(t));
  AdvanceTicks(1);
  EXPECT_TRUE(TimerExpired(t));
  EXPECT_EQ(TimerElapsedTicks(t), 1);
}

TEST_F(TimersTest, TimerAcrossMidnight) {
  SetTick(1573030);
  EventTimer t;
  TimerStartTicks(t, 20);
  EXPECT_EQ(t.expiryTick, 1573050);
  struct Step {
    int32_t tick;  // the count after the step
    bool expired;
    int32_t elapsed;
  };
  // At tick 0 the elapsed time is 1573040 - 1573030 = 10. Tick 10 is the expiry tick itself, 20
  // ticks in, and still counts as running; tick 11 is the first expired one.
  const Step steps[] = {{1573039, false, 9}, {0, false, 10}, {5, false, 15},
                        {10, false, 20},     {11, true, 21}, {500, true, 510}};
  int32_t now = 1573030;
  for (const Step& s : steps) {
    // Adding a day before the modulo keeps the step positive across midnight: from 1573039 to 0 it
    // is 1 tick.
    AdvanceTicks((s.tick - now + TicksPerDay) % TicksPerDay);
    now = s.tick;
    ASSERT_EQ(CurrentTick(), s.tick);
    EXPECT_EQ(TimerExpired(t), s.expired) << s.tick;
    EXPECT_EQ(TimerElapsedTicks(t), s.elapsed) << s.tick;
  }
}

TEST_F(TimersTest, StartIsCappedAtOneDay) {
  SetTick(100);
  EventTimer t;
  TimerStartTicks(t, 2000000);
  EXPECT_EQ(t.startTick, 100);
  EXPECT_EQ(t.expiryTick - t.startTick, TicksPerDay);
  TimerStartSeconds(t, 10);
  EXPECT_EQ(t.expiryTick - t.startTick, 182);
}

TEST_F(TimersTest, ElapsedSecondsRound) {
  SetTick(5000);
  EventTimer t;
  TimerStartSeconds(t, 60);
  AdvanceTicks(182);
  EXPECT_EQ(TimerElapsedSeconds(t), 10);
  EXPECT_FALSE(TimerExpired(t));
  // Brings the total to 1093 ticks, one past the 1092 of a 60 second timer.
  AdvanceTicks(1092 - 182 + 1);
  EXPECT_TRUE(TimerExpired(t));
}

TEST_F(TimersTest, DelayTicksWaitsUntilTheTimerRunsOut) {
  struct Case {
    int32_t start, ticks, end;
  };
  // One tick from 1000 expires at 1001 and has run out only at 1002. 1573035 + 10 is tick 5 of the
  // next day, so that wait ends at 6.
  const Case cases[] = {
      {1000, 0, 1000}, {1000, -5, 1000}, {1000, 1, 1002}, {1000, 18, 1019}, {1573035, 10, 6}};
  for (const Case& c : cases) {
    SetTick(c.start);
    DelayTicks(c.ticks);
    // The wait ends at the first tick past the expiry; an idle wait moves at most one tick.
    int32_t end = CurrentTick();
    EXPECT_TRUE(end == c.end || (c.ticks > 0 && end == (c.end + 1) % TicksPerDay))
        << c.start << "+" << c.ticks << " ended at " << end;
  }
}

TEST_F(TimersTest, DelayMsWaitsThatLongOnTheMachineClock) {
  struct Case {
    DateTime start;
    uint16_t ms;
  };
  // The cases include no wait at all, a start in the last second of the day and the largest
  // uint16_t.
  const Case cases[] = {{{2026, 12, 21, 10, 0, 0, 0, 1}, 0},
                        {{2026, 12, 21, 10, 0, 0, 0, 1}, 1},
                        {{2026, 12, 21, 10, 0, 0, 0, 1}, 250},
                        {{2026, 12, 21, 23, 59, 59, 90, 1}, 200},
                        {{2026, 12, 21, 10, 0, 0, 0, 1}, 65535}};
  for (const Case& c : cases) {
    SetLocalDateTime(c.start);
    int64_t before = LocalNowMs();
    DelayMs(c.ms);
    EXPECT_EQ(LocalNowMs() - before, c.ms);
  }
}

TEST_F(TimersTest, DelaysEndAtOnceWhenTheHostAskedTwiceToEnd) {
  AskThisProcessToEnd();
  AskThisProcessToEnd();
  int64_t before = LocalNowMs();
  DelayTicks(18);
  DelayMs(1000);
  EXPECT_EQ(LocalNowMs() - before, 0);
}

}  // namespace
