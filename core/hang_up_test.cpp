#include "core/hang_up.h"

#include <gtest/gtest.h>

#include <vector>

#include "comm/modem_state.h"
#include "comm/timers.h"
#include "core/call_state.h"
#include "core/testing/remote_call_fixture.h"
#include "platform/clock.h"
#include "platform/machine.h"

namespace {

// Notes every change of DTR the line sees, with the tick it was seen at.
class DtrWatch final : public ServicedDevice {
 public:
  explicit DtrWatch(ScriptedLine& line) : line_(line) { AddServicedDevice(this); }
  ~DtrWatch() override { RemoveServicedDevice(this); }
  void CatchUp() override {
    bool dtr = line_.Dtr();
    if (changes.empty() || changes.back().dtr != dtr)
      changes.push_back({dtr, int32_t(TicksSinceMidnight())});
  }
  struct Change {
    bool dtr;
    int32_t tick;
  };
  std::vector<Change> changes;

 private:
  ScriptedLine& line_;
};

using HangUpTest = RemoteCallTest;

TEST_F(HangUpTest, DropsDtrForEightTicksAndEndsWithZero) {
  for (bool withModem : {true, false}) {
    Prepare(60);
    DtrWatch watch(*line);
    bool returned = false;
    EXPECT_EQ(RunDoor([&] {
                if (!withModem) ModemFree(Call.modemState);
                watch.CatchUp();
                watch.changes = {{true, 0}};
                HangUpAndExit();
                returned = true;
              }),
              0);
    watch.CatchUp();
    EXPECT_FALSE(returned);
    ASSERT_EQ(watch.changes.size(), 3u);
    EXPECT_FALSE(watch.changes[1].dtr);
    EXPECT_TRUE(watch.changes[2].dtr);
    int32_t low = watch.changes[2].tick - watch.changes[1].tick;
    EXPECT_GE(low, 8);
    EXPECT_LE(low, 9);
    EXPECT_TRUE(line->Dtr()) << "closing the port at exit keeps the line up";
    EXPECT_TRUE(Call.modemState.IsNil());
  }
}

TEST_F(HangUpTest, LocalCallLeavesTheLineAlone) {
  DtrWatch watch(*line);
  EXPECT_EQ(RunDoor([&] {
              Call.localMode = true;
              watch.CatchUp();
              watch.changes = {{true, 0}};
              HangUpAndExit();
            }),
            0);
  watch.CatchUp();
  EXPECT_EQ(watch.changes.size(), 1u) << "DTR never dropped";
}

}  // namespace
