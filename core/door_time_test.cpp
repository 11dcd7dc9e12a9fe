/*
 * Checks the minutes-left arithmetic over a table of start times, allowances and current times,
 * each on a reset call state with the local clock set.
 */
#include "core/door_time.h"

#include <gtest/gtest.h>

#include "core/call_state.h"
#include "platform/testing/machine_fixture.h"

namespace {

struct TimeCase {
  int startHour, startMinute;
  int16_t minutesAtStart;
  int nowHour, nowMinute, nowSecond;
  int16_t left;
};

class DoorTimeLeftTest : public MachineTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(DoorTimeLeftTest, CountsWholeClockMinutes) {
  const TimeCase& c = GetParam();
  ResetCallState();
  Call.startHour = c.startHour;
  Call.startMinute = c.startMinute;
  Call.minutesLeftAtStart = c.minutesAtStart;
  SetLocalDateTime(DateTime{2026, 12, 22, c.nowHour, c.nowMinute, c.nowSecond, 0, 0});
  EXPECT_EQ(DoorTimeLeft(), c.left);
}

// From 23:50 to 0:10 the difference is -1420 minutes; adding 1440 gives 20 elapsed, which uses up
// the 20 allowed. The -32768 row would reach -32773 and is held at the int16_t minimum.
INSTANTIATE_TEST_SUITE_P(
    Cases, DoorTimeLeftTest,
    ::testing::Values(TimeCase{10, 15, 60, 10, 15, 59, 60}, TimeCase{10, 15, 60, 10, 16, 0, 59},
                      TimeCase{10, 15, 60, 11, 45, 0, -30},
                      TimeCase{23, 50, 20, 0, 10, 0, 0},  // hour 0 counts as 24
                      TimeCase{22, 0, 210, 1, 30, 0, 0},  // any wrap past midnight
                      TimeCase{10, 0, -32768, 10, 5, 0, -32768},
                      TimeCase{10, 0, 32767, 10, 0, 0, 32767}));

}  // namespace
