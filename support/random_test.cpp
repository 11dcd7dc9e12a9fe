#include "support/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RandomTest, FirstDrawsFromSeedZero) {
  RandomSeed = 0;
  std::vector<uint32_t> seeds;
  for (int i = 0; i < 3; ++i) {
    Random(1);
    seeds.push_back(RandomSeed);
  }
  // seed * 134775813 + 1 modulo 2^32, from 0.
  EXPECT_EQ(seeds, (std::vector<uint32_t>{1u, 134775814u, 3698175007u}));
}

TEST(RandomTest, ScalesTheSeedIntoTheRange) {
  // 0xFFFFFFFE * 134775813 + 1 is 4025415671 modulo 2^32; 15 times that, shifted by 32, is 14.
  RandomSeed = 0xFFFFFFFEu;
  EXPECT_EQ(Random(15), 14u);
  EXPECT_EQ(RandomSeed, 4025415671u);
  RandomSeed = 0;
  EXPECT_EQ(Random(15), 0u);  // seed 1
  EXPECT_EQ(Random(0), 0u);
}

}  // namespace
