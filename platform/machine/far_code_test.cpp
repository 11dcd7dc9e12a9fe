/*
 * Checks that a far jump copied into ordinary memory runs its native routine, and that bytes
 * leading nowhere run nothing. The routine counts its calls in a variable the tests share, so each
 * test clears it before running any code.
 */
#include "platform/machine/far_code.h"

#include <gtest/gtest.h>

#include "platform/testing/machine_fixture.h"

namespace {

class FarCodeTest : public MachineTest {};

int calls = 0;
void Routine(Registers& r) {
  ++calls;
  r.ax = 0x1234;
}

TEST_F(FarCodeTest, ACopiedFarJumpLeadsToItsRoutine) {
  uint8_t code[FarJumpSize];
  EncodeFarJump(code, Routine);
  EXPECT_EQ(code[0], OpcodeJumpFar);
  // The jump holds an absolute target, so its bytes work unchanged at an address unrelated to
  // where they were encoded.
  FarPtr at(0x5000, 0x0031);
  CopyToMemory(at, code, sizeof code);
  calls = 0;
  Registers r;
  EXPECT_EQ(RunCodeAt(at, r), CodeRun::Ran);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(r.ax, 0x1234);
  // The routine's own address runs it as well.
  EXPECT_EQ(RunCodeAt(NativeAddress(Routine), r), CodeRun::Ran);
  EXPECT_EQ(calls, 2);
}

TEST_F(FarCodeTest, AReturnRunsNothingAndOtherBytesAreNoCode) {
  struct Case {
    uint8_t bytes[FarJumpSize];
    CodeRun run;
  };
  const Case cases[] = {
      {{OpcodeReturnFar, 0, 0, 0, 0}, CodeRun::Returned},
      {{OpcodeBreakpoint, 0, 0, 0, 0}, CodeRun::NoCode},
      // A far jump to an address where no routine lives.
      {{OpcodeJumpFar, 0x00, 0x10, 0x00, 0x50}, CodeRun::NoCode},
  };
  calls = 0;
  for (const Case& c : cases) {
    FarPtr at(0x5000, 0);
    CopyToMemory(at, c.bytes, sizeof c.bytes);
    Registers r;
    EXPECT_EQ(RunCodeAt(at, r), c.run);
  }
  EXPECT_EQ(calls, 0);
}

}  // namespace
