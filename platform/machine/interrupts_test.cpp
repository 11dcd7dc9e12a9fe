/*
 * Drives vectors, the interrupt flag and the dispatcher with small native handlers and made-up
 * request sources. A handler is a plain function with no object of its own, so it reports through
 * file-level variables or static members, which a test clears first. The sources hand out vector
 * 0x0C, and ServiceMachine or a waiting BIOS call gives them their turn. The dispatcher keeps just
 * a pointer to its source, so a source on the stack must be taken out before it is destroyed.
 */
#include "platform/machine/interrupts.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/bios/keyboard.h"
#include "platform/dos/dos.h"
#include "platform/machine/machine.h"
#include "platform/runtime/runtime.h"
#include "platform/testing/machine_fixture.h"

namespace {

int calls;
bool flagInside;
void Counter(Registers& r) {
  ++calls;
  flagInside = InterruptsEnabled();
  r.ax = 0x1234;
}

class InterruptsTest : public MachineTest {};

TEST_F(InterruptsTest, VectorsChainThroughFarPointers) {
  calls = 0;
  FarPtr old = SetIntVec(0x60, Counter);
  EXPECT_TRUE(old.IsNil());
  EXPECT_EQ(NativeAt(GetIntVec(0x60)), &Counter);
  Registers r;
  Intr(0x60, r);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(r.ax, 0x1234);
  EXPECT_FALSE(flagInside);
  EXPECT_TRUE(InterruptsEnabled());
  // A vector with nothing behind it is a bare IRET.
  Registers untouched;
  untouched.ax = 5;
  Intr(0x61, untouched);
  EXPECT_EQ(untouched.ax, 5);
}

TEST_F(InterruptsTest, SavedFlagsRestoreTheInterruptState) {
  uint16_t outer = SaveAndDisableInterrupts();
  EXPECT_FALSE(InterruptsEnabled());
  // This save finds the flag already clear, so restoring it keeps interrupts off; only the outer
  // value turns them on again.
  uint16_t inner = SaveAndDisableInterrupts();
  RestoreInterrupts(inner);
  EXPECT_FALSE(InterruptsEnabled());
  RestoreInterrupts(outer);
  EXPECT_TRUE(InterruptsEnabled());
}

class OneShot final : public InterruptSource {
 public:
  int pending = 0;
  // With pending at 2 the answers are 0x0C, 0x0C and -1. The call that finds nothing also counts
  // down, leaving -1, so a test assigns pending rather than adding to it.
  int AcknowledgePending() override { return pending-- > 0 ? 0x0C : -1; }
};

TEST_F(InterruptsTest, PendingRequestsWaitForTheInterruptFlag) {
  calls = 0;
  SetIntVec(0x0C, Counter);
  OneShot pic;
  pic.pending = 2;
  SetInterruptSource(&pic);
  DisableInterrupts();
  ServiceMachine();
  EXPECT_EQ(calls, 0);
  EnableInterrupts();
  ServiceMachine();
  // One service point serves both requests, because the dispatcher loops until the source answers
  // -1.
  EXPECT_EQ(calls, 2);
  SetInterruptSource(nullptr);
}

TEST_F(InterruptsTest, DosVersionDateAndTime) {
  Registers r;
  r.SetAh(0x30);
  MsDos(r);
  EXPECT_EQ(r.al(), DosMajorVersion);
  r = Registers{};
  r.SetAh(0x2A);
  MsDos(r);
  EXPECT_EQ(r.cx, 2026);
  EXPECT_EQ(r.dh(), 12);
  EXPECT_EQ(r.dl(), 21);
  EXPECT_EQ(r.al(), 1);  // Monday
  r = Registers{};
  r.SetAh(0x2C);
  MsDos(r);
  EXPECT_EQ(r.ch(), 10);
  EXPECT_EQ(r.cl(), 15);
  r = Registers{};
  r.SetAh(0x2D);
  // Hour 24 is out of range, which this function reports as FF in AL.
  r.SetCh(24);
  MsDos(r);
  EXPECT_EQ(r.al(), 0xFF);
  r = Registers{};
  r.SetAh(0xEE);
  MsDos(r);
  EXPECT_TRUE(r.Carry());
  EXPECT_EQ(r.ax, DosInvalidFunction);
}

// A request raised while a BIOS service waits, and a key once it was served (or after a bound,
// so a wait that never serves it still ends).
class RequestDuringAWait final : public ServicedDevice, public InterruptSource {
 public:
  RequestDuringAWait() {
    AddServicedDevice(this);
    SetInterruptSource(this);
  }
  ~RequestDuringAWait() override {
    SetInterruptSource(nullptr);
    RemoveServicedDevice(this);
  }
  void CatchUp() override {
    if (!raised_) raised_ = pending_ = true;
    // The key lets a blocked key read return. It comes once the request was served inside the
    // wait, or at the 201st call if that never happens, and a push that fails is tried again at
    // the next call.
    if (!keyed_ && (servedInWait || ++points_ > 200)) keyed_ = PushBiosKey(BiosKey{'k', 0x25, 0});
  }
  int AcknowledgePending() override {
    if (!pending_) return -1;
    pending_ = false;
    return 0x0C;
  }
  // Static so that NoteServed, which gets only registers, can reach them. The test sets inWait
  // just around the BIOS call, so a request served before or after it doesn't count.
  static inline bool inWait = false;
  static inline bool servedInWait = false;

 private:
  bool raised_ = false, pending_ = false, keyed_ = false;
  int points_ = 0;
};

void NoteServed(Registers&) {
  if (RequestDuringAWait::inWait) RequestDuringAWait::servedInWait = true;
}

struct WaitCase {
  const char* name;
  uint8_t vector;
  uint16_t ax;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class WaitingService : public InterruptsTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitingService, ServesRequestsRaisedWhileItWaits) {
  SetIntVec(0x0C, NoteServed);
  // The result outlives each case, so a stale true from the one before would hide a service that
  // never dispatches.
  RequestDuringAWait::servedInWait = false;
  RequestDuringAWait device;
  Registers r;
  r.ax = GetParam().ax;
  RequestDuringAWait::inWait = true;
  Intr(GetParam().vector, r);
  RequestDuringAWait::inWait = false;
  EXPECT_TRUE(RequestDuringAWait::servedInWait);
  EXPECT_TRUE(InterruptsEnabled()) << "the caller's flag comes back";
}

INSTANTIATE_TEST_SUITE_P(Bios, WaitingService,
                         ::testing::Values(WaitCase{"KeyRead", 0x16, 0x0000},
                                           WaitCase{"ExtendedKeyRead", 0x16, 0x1000},
                                           WaitCase{"ReleaseSlice", 0x15, 0x1000},
                                           WaitCase{"ReleaseVmSlice", 0x2F, 0x1680}),
                         [](const auto& info) { return std::string(info.param.name); });

int servedAfterHalt;
bool flagInExitHandler;
ExitProcedure previousExit;

void HaltingHandler(Registers&) { Halt(7); }
void CountingHandler(Registers&) { ++servedAfterHalt; }

// Runs as an exit handler after HaltingHandler has unwound out of the dispatcher. It raises a
// second request, which is served only if that unwinding restored the interrupt flag and cleared
// the dispatching mark.
void ExitHandlerServesARequest() {
  ExitProc = previousExit;
  flagInExitHandler = InterruptsEnabled();
  // The vector still leads to HaltingHandler, which would halt again on the new request.
  SetIntVec(0x0C, CountingHandler);
  static OneShot again;
  again.pending = 1;
  SetInterruptSource(&again);
  ServiceMachine();
  SetInterruptSource(nullptr);
}

TEST_F(InterruptsTest, HaltInAHandlerLeavesInterruptsToTheExitHandlers) {
  servedAfterHalt = 0;
  flagInExitHandler = false;
  int code = RunCaptured(
      [] {
        previousExit = ExitProc;
        ExitProc = ExitHandlerServesARequest;
        SetIntVec(0x0C, HaltingHandler);
        // Halt leaves this lambda with the source still set, so the object has to outlive it.
        static OneShot pic;
        pic.pending = 1;
        SetInterruptSource(&pic);
        ServiceMachine();
      },
      nullptr);
  SetInterruptSource(nullptr);
  EXPECT_EQ(code, 7);
  EXPECT_TRUE(flagInExitHandler);
  EXPECT_EQ(servedAfterHalt, 1) << "the dispatcher was left busy";
  EXPECT_FALSE(InInterruptHandler());
}

}  // namespace
