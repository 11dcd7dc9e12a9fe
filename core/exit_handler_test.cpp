#include "core/exit_handler.h"

#include <gtest/gtest.h>

#include "core/call_state.h"
#include "core/host_files.h"
#include "core/host_records.h"
#include "core/startup.h"
#include "core/testing/host_dir_fixture.h"
#include "platform/clock.h"
#include "platform/runtime.h"

namespace {

using ExitHandlerTest = HostDirTest;

int minutesToPass = 0;

void CallThatLasts() {
  DoorStartup();
  AdvanceMs(int64_t(minutesToPass) * 60 * 1000);
}

int16_t MinutesLeftInFile(const ScratchDir& home) {
  std::string b = home.Read("ZVXDOOR.DA0");
  return static_cast<int16_t>(uint8_t(b[OffsetMinutesLeft]) |
                              (uint8_t(b[OffsetMinutesLeft + 1]) << 8));
}

struct WriteBackCase {
  int16_t minutesLeft;
  int minutesToPass;
  std::vector<std::string> args;
  int16_t written;
};

class MinutesLeftWriteBackTest : public ExitHandlerTest,
                                 public ::testing::WithParamInterface<WriteBackCase> {};

TEST_P(MinutesLeftWriteBackTest, FollowsDoorTimeLeftUnlessOverridden) {
  const WriteBackCase& c = GetParam();
  WriteRecord("ZVXDOOR.DA0", LocalCaller(0, c.minutesLeft));
  WriteRecord("ZAVRIX.CF0", Config(0));
  BootWith(c.args);
  minutesToPass = c.minutesToPass;
  EXPECT_EQ(RunCaptured(CallThatLasts, nullptr), 0);
  EXPECT_EQ(MinutesLeftInFile(home), c.written);
}

INSTANTIATE_TEST_SUITE_P(Cases, MinutesLeftWriteBackTest,
                         ::testing::Values(WriteBackCase{60, 0, {}, 60},
                                           WriteBackCase{60, 25, {}, 35},
                                           WriteBackCase{10, 25, {}, -15},
                                           WriteBackCase{60, 25, {"-T"}, 60},
                                           WriteBackCase{10, 25, {"/t"}, 10}));

TEST_F(ExitHandlerTest, MidnightDuringTheCall) {
  WriteRecord("ZVXDOOR.DA0", LocalCaller(0, 20));
  WriteRecord("ZAVRIX.CF0", Config(0));
  BootWith({});
  SetLocalDateTime(DateTime{2026, 12, 21, 23, 50, 0, 0, 0});
  minutesToPass = 20;
  EXPECT_EQ(RunCaptured(CallThatLasts, nullptr), 0);
  EXPECT_EQ(MinutesLeftInFile(home), 0);
}

void StartAndRaiseSecurity() {
  DoorStartup();
  DoorInfo.SetU16(OffsetSecurityLevel, 255);
  RunError(201);
}

TEST_F(ExitHandlerTest, RecordsWrittenBackOnARunTimeErrorAndHandlerRemoved) {
  WriteRecord("ZVXDOOR.DA0", LocalCaller(0, 20));
  WriteRecord("ZAVRIX.CF0", Config(0));
  BootWith({});
  RunCaptured(StartAndRaiseSecurity, nullptr);
  std::string b = home.Read("ZVXDOOR.DA0");
  EXPECT_EQ(uint8_t(b[OffsetSecurityLevel]), 255);
  EXPECT_EQ(ExitProc, nullptr) << "the handler put the previous one (none) back";
  EXPECT_EQ(FileOpenMode, OpenModeDefault);
}

void StartAndFailOnTheCommandLine() { DoorStartup(); }

TEST_F(ExitHandlerTest, CommandLineErrorBeforeLoadingWritesNothing) {
  WriteRecord("ZVXDOOR.DA0", LocalCaller(0, 20));
  std::string before = home.Read("ZVXDOOR.DA0");
  BootWith({"-N99"});
  EXPECT_EQ(RunCaptured(StartAndFailOnTheCommandLine, nullptr), 2);
  EXPECT_TRUE(home.Read("ZVXDOOR.DA0") == before);
}

}  // namespace
