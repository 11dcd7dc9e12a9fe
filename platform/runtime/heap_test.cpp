/*
 * Checks the run-time's heap through its public calls on a freshly booted machine, comparing block
 * addresses and free byte counts before and after each step. The cases rely on the heap starting
 * as one free block, so the largest free block then equals the total. Filling or shrinking the
 * heap is also checked against the DOS memory chain, which must still walk without error.
 */
#include "platform/runtime/heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_memory.h"
#include "platform/runtime/runtime.h"
#include "platform/testing/machine_fixture.h"

namespace {

class HeapTest : public MachineTest {};

struct Rounding {
  uint32_t size;
  uint32_t taken;
};

TEST_F(HeapTest, BlocksAreWholeParagraphsInsideTheHeap) {
  const Rounding cases[] = {{1, 16}, {15, 16}, {16, 16}, {17, 32}, {1000, 1008}, {65535, 65536}};
  for (const Rounding& c : cases) {
    SCOPED_TRACE(c.size);
    uint32_t before = HeapMemAvail();
    FarPtr p = HeapGetMem(c.size);
    ASSERT_FALSE(p.IsNil());
    EXPECT_EQ(Linear(p) % 16, 0u);
    EXPECT_GE(Linear(p), Linear(HeapOrg()));
    EXPECT_LE(Linear(p) + c.taken, Linear(HeapEnd()));
    EXPECT_EQ(before - HeapMemAvail(), c.taken);
    HeapFreeMem(p, c.size);
    EXPECT_EQ(HeapMemAvail(), before);
  }
  EXPECT_TRUE(HeapGetMem(0).IsNil());
}

TEST_F(HeapTest, FreedNeighboursJoinInAnyOrder) {
  const int orders[][3] = {{0, 1, 2}, {2, 1, 0}, {0, 2, 1}, {1, 0, 2}};
  uint32_t whole = HeapMaxAvail();
  for (const auto& order : orders) {
    FarPtr p[3];
    for (FarPtr& b : p) b = HeapGetMem(100);
    for (int i : order) HeapFreeMem(p[i], 100);
    EXPECT_EQ(HeapMaxAvail(), whole);
    EXPECT_EQ(HeapMemAvail(), whole);
  }
}

TEST_F(HeapTest, FirstFitReusesTheLowestHole) {
  FarPtr a = HeapGetMem(64);
  FarPtr b = HeapGetMem(64);
  FarPtr c = HeapGetMem(64);
  // Each block is 4 paragraphs, and b keeps the holes of a and c apart. The first 32 bytes take
  // the lower half of a's hole and the next 32 the half at a.segment + 2, so the last 16 bytes
  // must go to c.
  HeapFreeMem(a, 64);
  HeapFreeMem(c, 64);
  EXPECT_EQ(HeapGetMem(32), a);
  EXPECT_EQ(HeapGetMem(32), FarPtr(a.segment + 2, 0));
  EXPECT_EQ(HeapGetMem(16), c);
  (void)b;
}

TEST_F(HeapTest, FullHeapAnswersNilAndLeavesTheChainAlone) {
  std::vector<McbInfo> before, after;
  ASSERT_EQ(WalkArena(before), 0);
  // These 256 bytes just behind the heap must come out unchanged; they are not compared when the
  // heap ends at 0xA0000 or above, where conventional memory stops.
  std::vector<uint8_t> behind(256);
  uint32_t endLinear = Linear(HeapEnd());
  bool atTop = endLinear >= 0xA0000;
  if (!atTop) CopyFromMemory(behind.data(), HeapEnd(), behind.size());

  uint32_t blocks = 0;
  // Falling sizes fill the heap quickly, and the last pass takes single paragraphs, so nothing is
  // left over.
  for (uint32_t size : {65000u, 1000u, 16u}) {
    for (FarPtr p = HeapGetMem(size); !p.IsNil(); p = HeapGetMem(size)) {
      std::memset(HostPtr(p, size), 0xEE, size);
      ++blocks;
    }
  }
  EXPECT_GT(blocks, 8u);
  EXPECT_EQ(HeapMemAvail(), 0u);
  EXPECT_TRUE(HeapGetMem(1).IsNil());
  ASSERT_EQ(WalkArena(after), 0);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].type, before[i].type);
    EXPECT_EQ(after[i].owner, before[i].owner);
    EXPECT_EQ(after[i].sizeParas, before[i].sizeParas);
  }
  if (!atTop) {
    std::vector<uint8_t> now(behind.size());
    CopyFromMemory(now.data(), HeapEnd(), now.size());
    EXPECT_EQ(now, behind);
  }
}

TEST_F(HeapTest, HeapStaysInsideAShrunkProgramBlock) {
  uint16_t psp = CurrentPsp();
  uint16_t heapParas = HeapEnd().segment - HeapOrg().segment;
  // Leaves 0x100 paragraphs of heap, 4096 bytes: 0x2000 bytes no longer fit, 0x1000 fit exactly.
  uint16_t keep = HeapOrg().segment - psp + 0x100;
  uint16_t most = 0;
  ASSERT_EQ(ArenaResize(psp, keep, &most), 0);
  EXPECT_TRUE(HeapGetMem(0x2000).IsNil());
  FarPtr p = HeapGetMem(0x1000);
  ASSERT_FALSE(p.IsNil());
  EXPECT_LE(Linear(p) + 0x1000, Linear(psp + keep, 0));
  std::vector<McbInfo> chain;
  EXPECT_EQ(WalkArena(chain), 0);
  HeapFreeMem(p, 0x1000);
  // Asks for 0x100 paragraphs more than reach the heap's old end, so it fails and puts the largest
  // possible size in most, which the next call takes.
  ASSERT_EQ(ArenaResize(psp, keep + heapParas, &most), DosInsufficientMemory);
  ASSERT_EQ(ArenaResize(psp, most, &most), 0);
  EXPECT_EQ(HeapMaxAvail(), uint32_t(heapParas) * 16);
  EXPECT_FALSE(HeapGetMem(uint32_t(heapParas) * 16).IsNil());
}

// RunCaptured takes a plain function pointer, so its lambda cannot capture; each case goes through
// these globals.
FarPtr badBlock;
uint32_t badSize;

TEST_F(HeapTest, ReleasingWhatTheHeapDidNotGiveIsRunError204) {
  FarPtr a = HeapGetMem(64);
  FarPtr b = HeapGetMem(64);
  HeapFreeMem(a, 64);
  struct Bad {
    const char* what;
    FarPtr block;
    uint32_t size;
  };
  // b holds 64 bytes, so releasing 144 from it reaches 80 bytes into the free space behind it.
  const Bad cases[] = {
      {"already free", a, 64},
      {"overlapping a free block", b, 128 + 16},
      {"below the heap", FarPtr(HeapOrg().segment - 1, 0), 16},
      {"past the heap", HeapEnd(), 16},
      {"not on a paragraph", FarPtr(b.segment, 8), 16},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.what);
    badBlock = c.block;
    badSize = c.size;
    uint32_t avail = HeapMemAvail();
    std::string out;
    EXPECT_EQ(RunCaptured([] { HeapFreeMem(badBlock, badSize); }, &out), 204);
    EXPECT_EQ(HeapMemAvail(), avail);
  }
}

}  // namespace
