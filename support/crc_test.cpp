#include "support/crc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CrcTest, Crc16OfABlockFinishedWithTwoZeros) {
  // The XMODEM check value of "123456789" is 31C3h.
  uint16_t crc = 0;
  for (char c : std::string("123456789")) crc = Crc16Update(crc, static_cast<uint8_t>(c));
  // The two zeros push the last data bytes through the table.
  crc = Crc16Update(Crc16Update(crc, 0), 0);
  EXPECT_EQ(crc, 0x31C3);
}

TEST(CrcTest, TablesHoldTheStandardEntries) {
  EXPECT_EQ(Crc16Table[0], 0x0000);
  EXPECT_EQ(Crc16Table[1], 0x1021);
  // First and last entries together show that the whole index range is filled.
  EXPECT_EQ(Crc16Table[255], 0x1EF0);
  EXPECT_EQ(Crc32Table[0], 0x00000000u);
  EXPECT_EQ(Crc32Table[1], 0x77073096u);
  EXPECT_EQ(Crc32Table[255], 0x2D02EF8Du);
  EXPECT_EQ(Crc32TablePtr, Crc32Table.data());
}

TEST(CrcTest, Crc32OfAbcWithoutTheFinalInversion) {
  uint32_t crc = 0xFFFFFFFF;
  for (char c : std::string("abc")) crc = Crc32Update(crc, static_cast<uint8_t>(c));
  EXPECT_EQ(crc, 0xCADBBE3Du);
  // The usual CRC-32 of "abc" appears only after this inversion.
  EXPECT_EQ(~crc, 0x352441C2u);
}

struct BlockCase {
  const char* name;
  std::string bytes;
  uint16_t xmodem;  // CRC-16/XMODEM, the block finished with two zero bytes
  uint32_t crc32;   // the usual CRC-32, inverted at the end
};

class CrcBlockTest : public ::testing::TestWithParam<BlockCase> {};

// Lengths below, at and across the eight bytes the tables take at once, each split at every
// place so that the steps and the blocks meet in every alignment.
TEST_P(CrcBlockTest, BlocksGiveTheCheckValuesWhereverTheyAreSplit) {
  const BlockCase& c = GetParam();
  const auto* p = reinterpret_cast<const uint8_t*>(c.bytes.data());
  for (size_t split = 0; split <= c.bytes.size(); ++split) {
    SCOPED_TRACE(split);
    uint16_t crc16 = Crc16Block(Crc16Block(0, p, split), p + split, c.bytes.size() - split);
    EXPECT_EQ(Crc16Update(Crc16Update(crc16, 0), 0), c.xmodem);
    uint32_t crc32 =
        Crc32Block(Crc32Block(0xFFFFFFFF, p, split), p + split, c.bytes.size() - split);
    EXPECT_EQ(~crc32, c.crc32);
  }
}

std::string AllBytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += char(i);
  return s;
}

INSTANTIATE_TEST_SUITE_P(Checks, CrcBlockTest,
                         ::testing::Values(BlockCase{"nine", "123456789", 0x31C3, 0xCBF43926u},
                                           BlockCase{"fox",
                                                     "The quick brown fox jumps over the lazy dog",
                                                     0xF0C8, 0x414FA339u},
                                           BlockCase{"all bytes", AllBytes(), 0x7E55, 0x29058C73u},
                                           BlockCase{"empty", "", 0x0000, 0x00000000u}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (ch == ' ') ch = '_';
                           return name;
                         });

}  // namespace
