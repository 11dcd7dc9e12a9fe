#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/testing/local_ansi_fuzz_body.h"
#include "platform/testing/machine_fixture.h"

namespace {

// Bytes the parser cares about, so random streams reach deep into sequences.
const std::string kInteresting = "\x1b\x1b\x1b[[[;;0123456789?=HfABCDJKhlmsunz\r\n\b\a\f ";

std::vector<uint8_t> RandomInput(std::mt19937& rng) {
  std::uniform_int_distribution<int> length(6, 400);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<size_t> pick(0, kInteresting.size() - 1);
  std::vector<uint8_t> input(length(rng));
  for (size_t i = 0; i < input.size(); ++i)
    input[i] = (i < 6 || byte(rng) < 64) ? byte(rng) : kInteresting[pick(rng)];
  return input;
}

class LocalAnsiFuzzCorpusTest : public MachineTest {};

TEST_F(LocalAnsiFuzzCorpusTest, RandomStreamsStayInsideTheWindow) {
  std::mt19937 rng(20261221);
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> input = RandomInput(rng);
    std::string fault = RunLocalAnsiFuzzInput(input.data(), input.size());
    ASSERT_EQ(fault, "") << "input " << i;
  }
}

}  // namespace
