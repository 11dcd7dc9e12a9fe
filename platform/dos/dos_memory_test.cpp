/*
 * Checks the arena from two sides. The parameterized test plays a list of INT 21h calls through
 * MsDos on a small arena, checks the registers after each call, then compares the whole resulting
 * chain with the expected one. The DosArenaTest cases call the Arena functions directly, mostly to
 * see how they answer when MCB bytes have been overwritten. Allocations made by a case are
 * remembered in order, so later steps can name them by index.
 */
#include "platform/dos/dos_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/memory.h"
#include "platform/testing/machine_fixture.h"

namespace {

// A small arena of its own: one free block of 256 paragraphs.
constexpr uint16_t kFirst = 0x1000;
// One paragraph goes to the MCB: 1101h - 1000h - 1 = 256.
constexpr uint16_t kEnd = 0x1101;
// Must differ from OwnerFree, or owned and free blocks could not be told apart in the chain.
constexpr uint16_t kOwner = 0x0777;
// Marks a step whose BX is not checked.
constexpr uint16_t kNoBx = 0xFFFF;

// Free and Resize name a block by its allocation index; FreeSeg passes a raw segment, for
// addresses that no allocation returned.
enum class Call { Alloc, Free, Resize, FreeSeg };

struct Step {
  Call call;
  // Counts successful Alloc steps only, from 0; Alloc itself ignores it.
  int block;  // index of an earlier allocation (or a raw segment for FreeSeg)
  uint16_t paras;
  // 0 means the call must succeed.
  uint16_t error = 0;   // expected AX on failure
  uint16_t bx = kNoBx;  // expected BX on failure
};

struct Block {
  char type;
  bool owned;
  uint16_t sizeParas;
};

struct ArenaCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  std::vector<Step> steps;
  std::vector<Block> chain;
};

class DosMemoryTest : public MachineTest, public ::testing::WithParamInterface<ArenaCase> {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // Comes after the base set-up, so the steps run on this small arena. The PSP set next is the
    // owner that allocations through INT 21h receive.
    InitArena(kFirst, kEnd);
    SetCurrentPsp(kOwner);
  }
};

TEST_P(DosMemoryTest, ChainAfterCalls) {
  const ArenaCase& c = GetParam();
  // Segments are never removed after a Free, so the indexes of later steps do not shift.
  std::vector<uint16_t> blocks;
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    // Fresh registers for each step, so no result of one call can leak into the next.
    Registers r;
    switch (s.call) {
      case Call::Alloc:
        r.ax = 0x4800;
        r.bx = s.paras;
        break;
      case Call::Free:
        r.ax = 0x4900;
        r.es = blocks.at(s.block);
        break;
      case Call::FreeSeg:
        r.ax = 0x4900;
        r.es = static_cast<uint16_t>(s.block);
        break;
      case Call::Resize:
        r.ax = 0x4A00;
        r.es = blocks.at(s.block);
        r.bx = s.paras;
        break;
    }
    MsDos(r);
    SCOPED_TRACE("step " + std::to_string(i));
    if (s.error) {
      EXPECT_TRUE(r.Carry());
      EXPECT_EQ(r.ax, s.error);
      if (s.bx != kNoBx) {
        EXPECT_EQ(r.bx, s.bx);
      }
    } else {
      // Stops the case at once, since later steps would index an allocation that was never
      // recorded.
      ASSERT_FALSE(r.Carry()) << "error " << r.ax;
      if (s.call == Call::Alloc) blocks.push_back(r.ax);
    }
  }
  std::vector<McbInfo> chain;
  ASSERT_EQ(WalkArena(chain), 0);
  // Has to stop on a mismatch, because the loop below indexes both vectors with the same i.
  ASSERT_EQ(chain.size(), c.chain.size());
  for (size_t i = 0; i < chain.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i));
    EXPECT_EQ(chain[i].type, c.chain[i].type);
    EXPECT_EQ(chain[i].owner, c.chain[i].owned ? kOwner : OwnerFree);
    EXPECT_EQ(chain[i].sizeParas, c.chain[i].sizeParas);
  }
}

using C = Call;
// In each expected chain the sizes plus one paragraph per MCB add up to 257, the whole arena: 16 +
// 32 + 206 + 3. A new case can be checked the same way. The failed requests also show the joining:
// two free blocks of 16 are reported as 33, and so is a block of 16 that could grow over a free 16
// behind it.
INSTANTIATE_TEST_SUITE_P(
    Sequences, DosMemoryTest,
    ::testing::Values(
        ArenaCase{"AllocationsSplitTheFreeBlock",
                  {{C::Alloc, 0, 16}, {C::Alloc, 0, 32}},
                  {{'M', true, 16}, {'M', true, 32}, {'Z', false, 206}}},
        ArenaCase{"ExactFitTakesTheWholeBlock", {{C::Alloc, 0, 256}}, {{'Z', true, 256}}},
        ArenaCase{"TooLargeAnswersTheLargestBlock",
                  {{C::Alloc, 0, 257, DosInsufficientMemory, 256}},
                  {{'Z', false, 256}}},
        ArenaCase{"FFFFhAsksForTheLargestBlock",
                  {{C::Alloc, 0, 16}, {C::Alloc, 0, 0xFFFF, DosInsufficientMemory, 239}},
                  {{'M', true, 16}, {'Z', false, 239}}},
        ArenaCase{"FirstFitReusesTheFirstHole",
                  {{C::Alloc, 0, 16}, {C::Alloc, 0, 16}, {C::Free, 0, 0}, {C::Alloc, 0, 8}},
                  {{'M', true, 8}, {'M', false, 7}, {'M', true, 16}, {'Z', false, 222}}},
        ArenaCase{"FreeLeavesNeighboursApartUntilTheNextAllocation",
                  {{C::Alloc, 0, 16},
                   {C::Alloc, 0, 16},
                   {C::Alloc, 0, 16},
                   {C::Free, 0, 0},
                   {C::Free, 1, 0}},
                  {{'M', false, 16}, {'M', false, 16}, {'M', true, 16}, {'Z', false, 205}}},
        ArenaCase{"AllocationJoinsFollowingFreeBlocks",
                  {{C::Alloc, 0, 16},
                   {C::Alloc, 0, 16},
                   {C::Alloc, 0, 16},
                   {C::Free, 0, 0},
                   {C::Free, 1, 0},
                   {C::Alloc, 0, 33}},
                  {{'M', true, 33}, {'M', true, 16}, {'Z', false, 205}}},
        ArenaCase{"LargestBlockCountsJoinedNeighbours",
                  {{C::Alloc, 0, 16},
                   {C::Alloc, 0, 16},
                   {C::Alloc, 0, 222},
                   {C::Free, 0, 0},
                   {C::Free, 1, 0},
                   {C::Alloc, 0, 0xFFFF, DosInsufficientMemory, 33}},
                  {{'M', false, 33}, {'Z', true, 222}}},
        ArenaCase{"ShrinkSplitsOffAFreeBlock",
                  {{C::Alloc, 0, 64}, {C::Alloc, 0, 16}, {C::Resize, 0, 16}},
                  {{'M', true, 16}, {'M', false, 47}, {'M', true, 16}, {'Z', false, 174}}},
        ArenaCase{"ShrinkJoinsTheFreeBlockBehind",
                  {{C::Alloc, 0, 64}, {C::Resize, 0, 16}},
                  {{'M', true, 16}, {'Z', false, 239}}},
        ArenaCase{"GrowTakesTheFollowingFreeBlocks",
                  {{C::Alloc, 0, 16}, {C::Alloc, 0, 16}, {C::Free, 1, 0}, {C::Resize, 0, 40}},
                  {{'M', true, 40}, {'Z', false, 215}}},
        ArenaCase{"FailedGrowAnswersTheMostAndKeepsTheSize",
                  {{C::Alloc, 0, 16},
                   {C::Alloc, 0, 16},
                   {C::Alloc, 0, 16},
                   {C::Free, 1, 0},
                   {C::Resize, 0, 100, DosInsufficientMemory, 33}},
                  {{'M', true, 16}, {'M', false, 16}, {'M', true, 16}, {'Z', false, 205}}},
        ArenaCase{"LastBlockCannotGrowPastTheArena",
                  {{C::Alloc, 0, 256}, {C::Resize, 0, 300, DosInsufficientMemory, 256}},
                  {{'Z', true, 256}}},
        ArenaCase{"FreeOfASegmentInsideABlockIsError9",
                  {{C::Alloc, 0, 16}, {C::FreeSeg, kFirst + 5, 0, DosInvalidBlock}},
                  {{'M', true, 16}, {'Z', false, 239}}},
        ArenaCase{"FreeOfASegmentPastTheArenaIsError9",
                  {{C::FreeSeg, kEnd + 1, 0, DosInvalidBlock}},
                  {{'Z', false, 256}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Has no small arena of its own; a test that needs one calls InitArena first.
class DosArenaTest : public MachineTest {};

TEST_F(DosArenaTest, DamagedChainIsError7) {
  InitArena(kFirst, kEnd);
  uint16_t a = 0, b = 0, result = 0;
  ASSERT_EQ(ArenaAllocate(16, kOwner, &a), 0);
  ASSERT_EQ(ArenaAllocate(16, kOwner, &b), 0);
  // Spoils the MCB of the second block, at 1011h: the first has its MCB at 1000h and 16 paragraphs
  // after it.
  PokeB(Linear(b - 1, McbType), 'X');
  std::vector<McbInfo> chain;
  EXPECT_EQ(WalkArena(chain), DosMcbDestroyed);
  EXPECT_EQ(ArenaAllocate(300, kOwner, &result), DosMcbDestroyed);
  // The type byte is checked before the segment is compared, so even the right address is refused.
  EXPECT_EQ(ArenaFree(b), DosMcbDestroyed);
  uint16_t most = 0;
  // Block a itself is intact; the error comes from looking at the MCB behind it. Nothing has been
  // written by then, so the size below is still 16.
  EXPECT_EQ(ArenaResize(a, 100, &most), DosMcbDestroyed);
  EXPECT_EQ(ReadMcb(a - 1).sizeParas, 16);
}

TEST_F(DosArenaTest, SizeRunningPastTheArenaIsError7) {
  InitArena(kFirst, kEnd);
  // The type byte stays 'Z', so only the bounds check can object: 1000h + 1 + 200h = 1201h, past
  // the end at 1101h.
  PokeW(Linear(kFirst, McbSize), 0x0200);
  std::vector<McbInfo> chain;
  EXPECT_EQ(WalkArena(chain), DosMcbDestroyed);
}

TEST_F(DosArenaTest, ListOfListsPointsAtTheFirstMcb) {
  Registers r;
  r.ax = 0x5200;
  MsDos(r);
  EXPECT_EQ(PeekW(FarPtr(r.es, r.bx - 2)), FirstMcb());
  // No InitArena here: this is the fixture's arena, whose first block must have another one behind
  // it.
  EXPECT_EQ(PeekB(Linear(FirstMcb(), McbType)), McbMiddle);
}

}  // namespace
