/*
 * Ends simulated calls through HangUpAndExit or the kit's own inactivity and time-limit ends, and
 * checks that a caller still on the line gets the farewell before DTR drops. A paced or held line
 * stands in for a slow one, and its first DTR drop tells how much had been sent by then. DtrWatch
 * measures how long DTR stays low.
 */
#include "core/hang_up.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/com_port.h"
#include "comm/modem_state.h"
#include "comm/port_api.h"
#include "comm/testing/scripted_port_fixture.h"
#include "comm/timers.h"
#include "core/call_state.h"
#include "core/key_input.h"
#include "core/testing/remote_call_fixture.h"
#include "output/door_output.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"

namespace {

// Notes every change of DTR the line sees, with the tick it was seen at.
class DtrWatch final : public ServicedDevice {
 public:
  // Registered for as long as it lives, so no service call reaches a destroyed watch; the line
  // must outlive it.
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
                // Freeing the modem state sends HangUpAndExit down its other branch, which moves
                // DTR on the port itself; both must look the same on the line.
                if (!withModem) ModemFree(Call.modemState);
                watch.CatchUp();
                // The list starts afresh with DTR up, so a hang-up adds exactly two entries, the
                // drop and the rise. Only those two are subtracted, so the tick 0 does not matter.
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
    // A wait of 8 ticks that begins partway through one can read as 9.
    EXPECT_GE(low, 8);
    EXPECT_LE(low, 9);
    EXPECT_TRUE(line->Dtr()) << "closing the port at exit keeps the line up";
    EXPECT_TRUE(Call.modemState.IsNil());
  }
}

TEST_F(HangUpTest, LocalCallLeavesTheLineAlone) {
  DtrWatch watch(*line);
  EXPECT_EQ(RunDoor([&] {
              // Set with the port open, so this flag alone keeps HangUpAndExit off the line.
              Call.localMode = true;
              watch.CatchUp();
              watch.changes = {{true, 0}};
              HangUpAndExit();
            }),
            0);
  watch.CatchUp();
  EXPECT_EQ(watch.changes.size(), 1u) << "DTR never dropped";
}

// 1200 bit/s at 10 bits a byte is 120 bytes a second, about 8 ms each. The 135 bytes need 135 * 8
// = 1080 ms, well inside the 91 ticks (about 5 s) of the drain.
constexpr int64_t MsPerByteAt1200 = 8;
const std::string Farewell135 =
    "Thank you for calling. Your time has been saved; the next call starts where this one "
    "ended. Goodbye, and see you again tomorrow night!!";

struct FarewellCase {
  const char* name;
  int16_t minutesLeft;
  void (*body)();
  const char* lastWords;
};

void PrintTo(const FarewellCase& c, std::ostream* os) { *os << c.name; }

// The door's port opened again, as the port set-up opens it through the FOSSIL driver.
void ReopenThroughFossil() {
  // The modem state is tied to the port, so it goes first and is made again last, on the new port.
  ModemFree(Call.modemState);
  PortClose(Call.port);
  OpenPortAsSetUp(Call.port, 0, 5000, 5000, PortLayer::Fossil);
  PortSetOptions(Call.port, OptFossilWaitSend | OptFossilOneIsEmpty);
  PortClearOptions(Call.port, OptDropOnClose);
  ModemCreate(Call.modemState, Call.port);
}

class SlowLineFarewellTest : public RemoteCallTest,
                             public ::testing::WithParamInterface<FarewellCase> {};

TEST_P(SlowLineFarewellTest, ArrivesBeforeDtrDrops) {
  const FarewellCase& c = GetParam();
  Prepare(c.minutesLeft);
  line->PaceTransmit(MsPerByteAt1200);
  EXPECT_EQ(RunDoor(c.body), 0);
  const std::string sent = line->Sent();
  // Without this the subtraction below would wrap for a short text and substr would throw.
  ASSERT_GE(sent.size(), std::string(c.lastWords).size());
  EXPECT_EQ(sent.substr(sent.size() - std::string(c.lastWords).size()), c.lastWords);
  ASSERT_NE(line->FirstDtrDrop(), nullptr);
  EXPECT_EQ(line->FirstDtrDrop()->sentBefore, sent.size()) << "all of it before the line dropped";
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SlowLineFarewellTest,
    ::testing::Values(FarewellCase{"HangUpAfterAText", 60,
                                   [] {
                                     DoorWrite(Str255(Farewell135));
                                     HangUpAndExit();
                                   },
                                   "see you again tomorrow night!!"},
                      FarewellCase{"Inactivity", 60, [] { DoorGetChar(); },
                                   "on Monday December 21, 2026."},
                      FarewellCase{"TimeLimit", 0, [] { DoorGetChar(); },
                                   "Your time limit has expired, please call back tomorrow."},
                      // The driver's buffer holds all of it when the ring is empty.
                      FarewellCase{"ThroughFossil", 60,
                                   [] {
                                     ReopenThroughFossil();
                                     DoorWrite(Str255(Farewell135));
                                     HangUpAndExit();
                                   },
                                   "see you again tomorrow night!!"}));

TEST_F(HangUpTest, DrainStopsWhenTheCallerHangsUp) {
  // At 20 ms a byte the text needs 2700 ms, but the carrier goes after 1000 ms, when about 50
  // bytes are out; the drain must end there.
  line->PaceTransmit(20);
  EXPECT_EQ(RunDoor([this] {
              DoorWrite(Str255(Farewell135));
              line->DropCarrierAfterMs(1000);
              HangUpAndExit();
            }),
            0);
  ASSERT_NE(line->FirstDtrDrop(), nullptr);
  EXPECT_LT(line->FirstDtrDrop()->sentBefore, Farewell135.size())
      << "no waiting for a caller who is gone";
}

TEST_F(HangUpTest, LineThatTakesNothingIsStillDropped) {
  // Far longer than the drain, whose two waits of 91 ticks come to about 10 s at most, so DTR
  // drops with the line still held.
  line->HoldTransmitForMs(30 * 60 * 1000);
  EXPECT_EQ(RunDoor([] {
              DoorWrite(Str255(Farewell135));
              HangUpAndExit();
            }),
            0);
  EXPECT_NE(line->FirstDtrDrop(), nullptr);
  EXPECT_TRUE(line->Sent().empty()) << "the drain gave up while the line was held";
}

}  // namespace
