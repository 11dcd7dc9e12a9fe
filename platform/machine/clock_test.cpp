#include "platform/machine/clock.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/machine/interrupts.h"
#include "platform/machine/machine.h"
#include "platform/machine/memory.h"
#include "platform/testing/machine_fixture.h"
#include "platform/testing/stepped_host_clock.h"

namespace {

constexpr int64_t Hour = 3600000;

uint32_t BiosTicks() { return PeekD(Linear(SegBiosData, BdaTickCount)); }
uint8_t MidnightFlag() { return PeekB(Linear(SegBiosData, BdaMidnightFlag)); }

Registers Dos(uint8_t function) {
  Registers r;
  r.SetAh(function);
  MsDos(r);
  return r;
}

TEST(ClockTest, DateTimeRoundTripAndWeekday) {
  struct Case {
    DateTime t;
    int dayOfWeek;
  } cases[] = {
      {{1980, 1, 1, 0, 0, 0, 0, 0}, 2},     {{2000, 2, 29, 23, 59, 59, 99, 0}, 2},
      {{2026, 12, 21, 10, 15, 0, 0, 0}, 1}, {{1900, 1, 1, 0, 0, 0, 0, 0}, 1},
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
  SetLocalDateTime(DateTime{2026, 12, 21, 23, 59, 59, 0, 0});
  ServiceMachine();
  EXPECT_GT(PeekD(Linear(SegBiosData, BdaTickCount)), kTicksPerDay - 20);
  AdvanceMs(2000);
  ServiceMachine();
  EXPECT_LT(PeekD(Linear(SegBiosData, BdaTickCount)), 20u);
  EXPECT_EQ(PeekB(Linear(SegBiosData, BdaMidnightFlag)), 1);
  EXPECT_EQ(LocalNow().day, 22);
}

TEST_F(ManualClockTest, SettingTheClockBackRaisesNoMidnightFlag) {
  SetLocalDateTime(DateTime{2026, 12, 21, 9, 0, 0, 0, 0});
  ServiceMachine();
  EXPECT_EQ(BiosTicks(), 589890u);
  EXPECT_EQ(MidnightFlag(), 0);
  // A midnight run past before a set still counts.
  SetLocalDateTime(DateTime{2026, 12, 21, 23, 59, 59, 0, 0});
  AdvanceMs(2000);
  SetLocalDateTime(DateTime{2026, 12, 22, 9, 0, 0, 0, 0});
  ServiceMachine();
  EXPECT_EQ(MidnightFlag(), 1);
}

TEST_F(ManualClockTest, IdleWaitAdvancesTheManualClockInsteadOfSleeping) {
  int64_t before = LocalNowMs();
  for (int i = 0; i < 3300; ++i) IdleWait();  // three minutes of ticks
  EXPECT_GE(LocalNowMs() - before, 180000);
}

// A device that brings input once, when the clock reaches its moment.
class InputAt final : public ServicedDevice {
 public:
  explicit InputAt(int64_t localMs) : atMs_(localMs) { AddServicedDevice(this); }
  ~InputAt() override { RemoveServicedDevice(this); }
  void CatchUp() override {
    if (!brought_ && LocalNowMs() >= atMs_) {
      brought_ = true;
      NoteInputArrived();
    }
  }
  int64_t NextDeadlineMs() override { return brought_ ? INT64_MAX : atMs_; }

 private:
  int64_t atMs_;
  bool brought_ = false;
};

// Programs release the slice twice in a row (the BIOS's call, then the multiplexer's) and look
// for input only after both: neither may sleep over input the program has not looked at.
TEST_F(ManualClockTest, InputWhileTheProgramRanEndsBothReleasesOfAPair) {
  IdleWait();
  IdleWait();
  NoteInputArrived();  // a byte reached the port's ring while the program ran
  int64_t before = LocalNowMs();
  IdleWait();
  IdleWait();
  EXPECT_EQ(LocalNowMs(), before) << "a release slept with input the program has not seen";
  IdleWait();
  EXPECT_GT(LocalNowMs(), before) << "input that was seen still ends every release";
}

TEST_F(ManualClockTest, InputDuringTheFirstReleaseEndsTheSecond) {
  IdleWait();
  IdleWait();
  int64_t start = LocalNowMs();
  InputAt input(start + 20);
  IdleWait();
  EXPECT_EQ(LocalNowMs(), start + 20) << "the first release waits for the input";
  IdleWait();
  EXPECT_EQ(LocalNowMs(), start + 20) << "a pair costs one wait";
}

struct HostStepCase {
  const char* name;
  int64_t firstStepMs, secondStepMs;
};

class HostClockStepTest : public MachineTest, public ::testing::WithParamInterface<HostStepCase> {
 protected:
  SteppedHostClock host{DateTime{2026, 10, 25, 23, 59, 30, 0, 0}, false};
};

// The clock was set from the host at the start and then runs on its own, into the next day.
TEST_P(HostClockStepTest, HostClockStepsMoveNothing) {
  UseHostClock();
  ServiceMachine();
  host.Run(10000);
  host.StepWall(GetParam().firstStepMs);
  host.Run(10000);
  ServiceMachine();
  EXPECT_EQ(BiosTicks(), 1572857u);  // 23:59:50
  EXPECT_EQ(MidnightFlag(), 0);
  host.StepWall(GetParam().secondStepMs);
  host.Run(20000);
  ServiceMachine();
  EXPECT_EQ(BiosTicks(), 182u);  // 00:00:10
  EXPECT_EQ(MidnightFlag(), 1);
  Registers date = Dos(0x2A);
  EXPECT_EQ(date.cx, 2026);
  EXPECT_EQ(date.dh(), 10);
  EXPECT_EQ(date.dl(), 26);
  EXPECT_EQ(date.al(), 1);  // Monday
  Registers time = Dos(0x2C);
  EXPECT_EQ(time.ch(), 0);
  EXPECT_EQ(time.cl(), 0);
  EXPECT_EQ(time.dh(), 10);
}

INSTANTIATE_TEST_SUITE_P(Steps, HostClockStepTest,
                         ::testing::Values(HostStepCase{"BackAnHour", -Hour, 0},
                                           HostStepCase{"ForwardAnHour", Hour, 0},
                                           HostStepCase{"BackThenForward", -Hour, Hour},
                                           HostStepCase{"ForwardThenBack", Hour, -Hour},
                                           HostStepCase{"ToTheNextDay", 0, 12 * Hour}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostClockStepTest, DosSetTimeIsKeptAcrossHostSteps) {
  UseHostClock();
  SetLocalDateTime(DateTime{2027, 1, 1, 8, 0, 0, 0, 0});
  host.StepWall(-Hour);
  host.Run(1500);
  ServiceMachine();
  DateTime now = LocalNow();
  EXPECT_EQ(now.year, 2027);
  EXPECT_EQ(now.day, 1);
  EXPECT_EQ(now.hour, 8);
  EXPECT_EQ(now.minute, 0);
  EXPECT_EQ(now.second, 1);
  EXPECT_EQ(now.hundredths, 50);
  EXPECT_EQ(MidnightFlag(), 0);
}

// A host clock that counts its readings and moves only when told.
class CountingHostClock final : public HostClock {
 public:
  CountingHostClock() { SetHostClock(this); }
  ~CountingHostClock() override { SetHostClock(nullptr); }
  int64_t LocalWallMs() override { return MsFromDateTime(DateTime{2026, 12, 22, 9, 0, 0, 0, 0}); }
  int64_t MonotonicMs() override {
    ++readings;
    return ms;
  }
  int readings = 0;
  int64_t ms = 0;
};

class ClockReader final : public ServicedDevice {
 public:
  void CatchUp() override {
    for (int i = 0; i < 3; ++i) seen.push_back(LocalNowMs());
  }
  std::vector<int64_t> seen;
};

// Every device served at a service point sees the one reading of the host's clock it began
// with, and the next service point sees the clock move.
TEST_F(MachineTest, AServicePointReadsTheHostClockOnce) {
  CountingHostClock host;
  UseHostClock();
  ClockReader reader;
  AddServicedDevice(&reader);
  host.readings = 0;
  ServiceMachine();
  EXPECT_EQ(host.readings, 1);
  host.ms += 5;
  ServiceMachine();
  EXPECT_EQ(host.readings, 2);
  ASSERT_EQ(reader.seen.size(), 6u);
  for (int i : {1, 2}) EXPECT_EQ(reader.seen[i], reader.seen[0]);
  EXPECT_EQ(reader.seen[3], reader.seen[0] + 5);
  for (int i : {4, 5}) EXPECT_EQ(reader.seen[i], reader.seen[3]);
  // Outside a service point each reading is the host's own.
  host.ms += 1;
  EXPECT_EQ(LocalNowMs(), reader.seen[3] + 1);
  EXPECT_EQ(host.readings, 3);
  RemoveServicedDevice(&reader);
}

}  // namespace
