#include "comm/testing/port_get_string_case.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/boot.h"
#include "platform/machine/machine.h"

namespace {

class PortGetStringCaseTest : public ::testing::Test {
 protected:
  void SetUp() override { PrepareGetStringMachine(); }
  void TearDown() override { ShutdownMachine(); }
};

// Header bytes may be 0, which would cut off a string made from a literal, so they are appended
// one by one.
std::string Bytes(std::initializer_list<int> head, const std::string& tail = "") {
  std::string s;
  for (int b : head) s.push_back(static_cast<char>(b));
  return s + tail;
}

}  // namespace

// The fuzz target's body over a fixed corpus: options, limit, terminators, ring, access.
TEST_F(PortGetStringCaseTest, CorpusKeepsTheContract) {
  const std::string corpus[] = {
      "",
      Bytes({0x00}),
      Bytes({0x03, 0, 1, '\r', 100, 0}, "OK\r\nRING\r\nCONNECT 2400\r\n"),
      Bytes({0x02, 0, 2, '\r', '\n', 100, 1}, "byte by byte\r\n\r\n"),
      Bytes({0x08, 0, 1, 'g', 200, 0}, "abcGdefgHIJ"),
      Bytes({0x01, 5, 0, 200, 0}, "ABCDEFGHIJKLMNOP"),
      Bytes({0x00, 0, 0, 200, 0}, "no terminators and no limit"),
      Bytes({0x03, 0, 1, 0, 200, 0}, std::string(600, 'x')),
      Bytes({0x01, 0, 1, 0, 200, 1}, std::string(600, 'y')),
      Bytes({0x00, 0, 1, '!', 0, 0}, "overflowing a ten-byte ring!"),
      Bytes({0x02, 255, 4, 'a', 'b', 'c', 'd', 255, 0}, std::string(300, 'e') + "d"),
      Bytes({0x0B, 1, 1, 0x60, 3, 0}, "@`@`\x80\x80"),
      Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
      Bytes({0x00, 5, 0, 200, 0}, "ABCDE"),
      Bytes({0x08, 0, 1, 'g', 200, 0}, "abcGdef"),
      Bytes({0x08, 0, 1, 0x80, 200, 0}, "AB@CD"),
      // More than the FOSSIL driver's buffer holds: it takes the rest as it hands bytes out.
      Bytes({0x09, 0, 1, 'y', 0, 1}, std::string(2600, '{')),
      // Bytes left in the FOSSIL driver, which keeps them for the next open.
      Bytes({0x00, 0, 0, 0, 1}, "left behind"),
      Bytes({0x02, 0, 1, '\r', 0, 1}, "next\r"),
  };
  for (const std::string& input : corpus) {
    std::string failure =
        RunPortGetStringCase(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    EXPECT_EQ(failure, "") << "input of " << input.size() << " bytes";
  }
}
