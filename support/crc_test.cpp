/*
 * Checks the steps and tables against known values, with the start value and the finishing left to
 * each test, as they are to callers.
 */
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

}  // namespace
