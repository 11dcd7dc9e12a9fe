/*
 * Checks that a full heap and a zero size both give false with nil, that releasing restores the
 * free total, and that InRange includes both bounds.
 */
#include "support/alloc.h"

#include <gtest/gtest.h>

#include "platform/runtime/heap.h"
#include "platform/testing/machine_fixture.h"
#include "support/in_range.h"

namespace {

class AllocTest : public MachineTest {};

TEST_F(AllocTest, ShortageIsFalseWithNil) {
  // Starts non-nil, so the nil at the end must come from the failed call.
  FarPtr p = FarPtr(0x1234, 0);
  int blocks = 0;
  while (TryAlloc(p, 65520)) ++blocks;
  // At least five blocks, 327600 bytes, must fit before the shortage.
  EXPECT_GT(blocks, 4);
  EXPECT_TRUE(p.IsNil());
  EXPECT_LT(HeapMaxAvail(), 65520u);
}

TEST_F(AllocTest, ReleaseGivesTheMemoryBackAndClearsThePointer) {
  uint32_t before = HeapMemAvail();
  FarPtr p;
  ASSERT_TRUE(TryAlloc(p, 5000));
  EXPECT_FALSE(p.IsNil());
  EXPECT_LT(HeapMemAvail(), before);
  ReleaseBlock(p, 5000);
  EXPECT_TRUE(p.IsNil());
  EXPECT_EQ(HeapMemAvail(), before);
  ReleaseBlock(p, 5000);  // nil: nothing to do
  // A second real release would show here as a changed total.
  EXPECT_EQ(HeapMemAvail(), before);
}

TEST_F(AllocTest, ZeroBytesIsNoBlock) {
  FarPtr p = FarPtr(0x1234, 0);
  EXPECT_FALSE(TryAlloc(p, 0));
  EXPECT_TRUE(p.IsNil());
}

TEST(InRangeTest, BoundsAreIncluded) {
  EXPECT_TRUE(InRange(10, 10, 65521));
  EXPECT_TRUE(InRange(65521, 10, 65521));
  EXPECT_FALSE(InRange(9, 10, 65521));
  EXPECT_FALSE(InRange(65522, 10, 65521));
}

}  // namespace
