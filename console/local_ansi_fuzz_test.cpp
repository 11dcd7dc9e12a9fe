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

// Streams that end with the attribute flags on, which random bytes seldom reach: each with
// every setting, in the whole screen and in a small window.
TEST_F(LocalAnsiFuzzCorpusTest, StreamsLeavingTheFlagsOnKeepTheContract) {
  const std::string streams[] = {
      "\x1b[5;7m",        "\x1b[7;5mX",        "\x1b[1;5;7m\x1b[32m", "\x1b[5m\x1b[7m\x1b[44m",
      "\x1b[4;6mAB\x1b[", "\x1b[7m\x1b[1;30m", "\x1b[5;8m\x1b[27m",
  };
  const uint8_t windows[][4] = {{0, 0, 79, 24}, {10, 5, 3, 2}};
  for (const std::string& stream : streams)
    for (uint8_t settings = 0; settings < 8; ++settings)
      for (const auto& w : windows) {
        std::string input = std::string{char(settings), char(w[0]), char(w[1]),
                                        char(w[2]),     char(w[3]), char(0x1E)} +
                            stream;
        std::string fault =
            RunLocalAnsiFuzzInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        EXPECT_EQ(fault, "") << stream.substr(1) << ", settings " << int(settings);
      }
}

}  // namespace
