/*
 * Uses the driver the way a program does: finds its entry through INT 2Fh, then far-calls it with
 * the function in AH. The helpers wrap that path, and Move also writes the descriptor into machine
 * memory before the call. Sizes are checked against the default of 8192 KiB unless a test reboots
 * with its own TELVIK_XMS.
 */
#include "platform/bios/xms.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/machine/interrupts.h"
#include "platform/machine/memory.h"
#include "platform/testing/machine_fixture.h"

namespace {

class XmsTest : public MachineTest {};

constexpr uint16_t kDescriptorSeg = 0x3000;
constexpr uint16_t kBufferSeg = 0x4000;

// Asked for again on each call, so the helpers hold no address across a reboot.
FarPtr Entry() {
  Registers r;
  r.ax = XmsGetEntry;
  Intr(0x2F, r);
  return FarPtr(r.es, r.bx);
}

Registers Call(uint8_t ah, uint16_t dx = 0) {
  Registers r;
  r.SetAh(ah);
  r.dx = dx;
  FarCall(Entry(), r);
  return r;
}

// A failed allocation is reported but does not stop the test; DX is returned either way.
uint16_t Allocate(uint16_t kb) {
  Registers r = Call(XmsAllocate, kb);
  EXPECT_EQ(r.ax, 1);
  return r.dx;
}

Registers Move(uint32_t length, uint16_t source, uint32_t sourceOffset, uint16_t dest,
               uint32_t destOffset) {
  uint32_t d = Linear(kDescriptorSeg, 0);
  PokeD(d + XmsMoveLength, length);
  PokeW(d + XmsMoveSourceHandle, source);
  PokeD(d + XmsMoveSourceOffset, sourceOffset);
  PokeW(d + XmsMoveDestHandle, dest);
  PokeD(d + XmsMoveDestOffset, destOffset);
  Registers r;
  r.SetAh(XmsMove);
  r.ds = kDescriptorSeg;
  r.si = 0;
  FarCall(Entry(), r);
  return r;
}

// Packs a far pointer as the descriptor wants it, segment in the high word: 4000:0000 becomes
// 40000000h.
uint32_t Conventional(uint16_t seg, uint16_t off) { return FarPtr(seg, off).Packed(); }

TEST_F(XmsTest, InstalledWithAnEntryPoint) {
  Registers r;
  r.ax = XmsInstallCheck;
  Intr(0x2F, r);
  EXPECT_EQ(r.al(), XmsInstalled);
  ASSERT_NE(NativeAt(Entry()), nullptr);
  Registers v = Call(XmsGetVersion);
  EXPECT_EQ(v.ax, 0x0300);
  Registers q = Call(XmsQueryFree);
  EXPECT_EQ(q.dx, 8192);
}

TEST_F(XmsTest, OtherMultiplexCallsStillReachTheBios) {
  // The time-slice release answers AL = 0 (the BIOS's handler, chained).
  Registers r;
  // This request is neither the install check nor the entry query, so the driver has to pass it
  // on.
  r.ax = 0x1680;
  Intr(0x2F, r);
  EXPECT_EQ(r.al(), 0);
}

TEST_F(XmsTest, MovesThereAndBackByteForByte) {
  uint16_t h = Allocate(100);
  // As 13 is odd, the pattern runs through all 256 byte values before repeating, so data shifted
  // by a few bytes would not match.
  for (uint32_t i = 0; i < 0x10000; ++i) PokeB(Linear(kBufferSeg, 0) + i, uint8_t(i * 13 + 5));
  EXPECT_EQ(Move(0x10000, 0, Conventional(kBufferSeg, 0), h, 0x1000).ax, 1);
  // Wiping the buffer proves that the bytes compared below came back from the block. The return
  // address 3FFF:0010 is linear 40000h again.
  for (uint32_t i = 0; i < 0x10000; ++i) PokeB(Linear(kBufferSeg, 0) + i, 0xEE);
  // Back to another place, given as another segment:offset of the same linear address.
  EXPECT_EQ(Move(0x10000, h, 0x1000, 0, Conventional(kBufferSeg - 1, 0x10)).ax, 1);
  for (uint32_t i = 0; i < 0x10000; ++i)
    ASSERT_EQ(PeekB(Linear(kBufferSeg, 0) + i), uint8_t(i * 13 + 5)) << i;
  // Between two blocks.
  uint16_t g = Allocate(1);
  EXPECT_EQ(Move(1024, h, 0x1000, g, 0).ax, 1);
  // Bytes 1022 and 1023 are the last two of the block, so this range ends exactly at its limit and
  // must be accepted.
  EXPECT_EQ(Move(2, g, 1022, 0, Conventional(kBufferSeg, 0)).ax, 1);
  EXPECT_EQ(PeekB(Linear(kBufferSeg, 0)), uint8_t(1022 * 13 + 5));
}

TEST_F(XmsTest, FreedMemoryIsFreeAgain) {
  uint16_t h = Allocate(8000);
  EXPECT_EQ(Call(XmsQueryFree).dx, 192);
  // One KiB more than the 192 left of 8192 after taking 8000.
  Registers tooMuch = Call(XmsAllocate, 193);
  EXPECT_EQ(tooMuch.ax, 0);
  EXPECT_EQ(tooMuch.bl(), XmsAllAllocated);
  EXPECT_EQ(Call(XmsFree, h).ax, 1);
  EXPECT_EQ(Call(XmsQueryFree).dx, 8192);
  // The first free cleared the handle, so a second one is refused instead of freeing twice.
  Registers again = Call(XmsFree, h);
  EXPECT_EQ(again.ax, 0);
  EXPECT_EQ(again.bl(), XmsInvalidHandle);
}

struct MoveError {
  const char* name;
  uint32_t length;
  uint16_t source;  // kBlock: the test's 1 KiB block
  uint32_t sourceOffset;
  uint16_t dest;
  uint32_t destOffset;
  uint8_t error;
};
// Stands for a handle known only at run time; FFFFh lies outside the handle range, so it cannot
// clash with a real one.
constexpr uint16_t kBlock = 0xFFFF;

class XmsMoveErrorTest : public XmsTest, public ::testing::WithParamInterface<MoveError> {};

TEST_P(XmsMoveErrorTest, RefusedWithTheErrorCode) {
  const MoveError& c = GetParam();
  uint16_t h = Allocate(1);
  auto handle = [&](uint16_t v) { return v == kBlock ? h : v; };
  Registers r = Move(c.length, handle(c.source), c.sourceOffset, handle(c.dest), c.destOffset);
  EXPECT_EQ(r.ax, 0);
  EXPECT_EQ(r.bl(), c.error);
}

// Each case passes the checks made before the one it is meant to fail. Handle 9 was never
// allocated; 1016 + 16 is 1032, past 1024; 1026 is even, so it fails on range and not on length.
// FFFF:FFF0 is linear 10FFE0h, and 20h bytes from there run past the end of memory.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmsMoveErrorTest,
    ::testing::Values(
        MoveError{"SourceHandle", 16, 9, 0, 0, 0, XmsInvalidSourceHandle},
        MoveError{"DestHandle", 16, 0, 0, 9, 0, XmsInvalidDestHandle},
        MoveError{"OddLength", 15, kBlock, 0, 0, 0x40000000, XmsInvalidLength},
        MoveError{"PastBlockEnd", 16, kBlock, 1016, 0, 0x40000000, XmsInvalidSourceOffset},
        MoveError{"IntoPastBlockEnd", 1026, 0, 0x40000000, kBlock, 0, XmsInvalidDestOffset},
        MoveError{"PastOneMegabyte", 0x20, kBlock, 0, 0, 0xFFFFFFF0, XmsInvalidDestOffset}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(XmsTest, OffMeansNotInstalled) {
  // The reboot is needed because the setting is read only while the driver boots.
  Reboot({}, {"TELVIK_XMS=off"});
  Registers r;
  r.ax = XmsInstallCheck;
  Intr(0x2F, r);
  EXPECT_NE(r.al(), XmsInstalled);
  EXPECT_FALSE(XmsPresent());
}

TEST_F(XmsTest, SizeFromTheSetting) {
  Reboot({}, {"TELVIK_XMS=640"});
  EXPECT_EQ(Call(XmsQueryFree).dx, 640);
}

}  // namespace
