/*
 * Exercises the interrupt layer on a fixture machine: native handlers behind vectors, the
 * interrupt flag, requests from a pluggable source, and DOS calls made through a register block.
 * Counter reports through the file-level calls and flagInside, so a test that counts its runs must
 * zero calls first.
 */
#include "platform/interrupts.h"

#include <gtest/gtest.h>

#include "platform/dos.h"
#include "platform/testing/machine_fixture.h"

namespace {

int calls;
bool flagInside;
// Samples the flag during the handler, which shows whether it was entered with interrupts off; the
// AX value shows that register changes reach the caller.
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
  // Taken with interrupts already off, so restoring inner must leave them off.
  uint16_t inner = SaveAndDisableInterrupts();
  RestoreInterrupts(inner);
  EXPECT_FALSE(InterruptsEnabled());
  RestoreInterrupts(outer);
  EXPECT_TRUE(InterruptsEnabled());
}

class OneShot final : public InterruptSource {
 public:
  int pending = 0;
  // With pending at 2 the answers are 0x0C, 0x0C, then -1.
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
  EXPECT_EQ(calls, 2);
  // pic is a local, so it is unhooked before it goes out of scope.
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
  // One past the last valid hour, 23.
  r.SetCh(24);
  MsDos(r);
  EXPECT_EQ(r.al(), 0xFF);
  r = Registers{};
  r.SetAh(0xEE);
  MsDos(r);
  EXPECT_TRUE(r.Carry());
  EXPECT_EQ(r.ax, DosInvalidFunction);
}

}  // namespace
