/*
 * Checks the rate lookup and the table searches directly, then drives them through a whole modem.
 * The search tests use tables of a few bytes, laid out to hide or repeat an entry. The last test
 * swaps the modem record's three table pointers and sends commands, so the row found, the text
 * sent and the scripted answer meet in one path.
 */
#include "comm/modem_tables.h"

#include <gtest/gtest.h>

#include "comm/modem.h"
#include "comm/testing/modem_script.h"
#include "support/port_error.h"

namespace {

using ModemOwnTablesTest = ScriptedModemTest;

}  // namespace

TEST(ModemTablesTest, RateMaskNamesOneRate) {
  struct Case {
    uint16_t mask;
    int32_t rate;
  };
  // 0x000C sets two rate bits and so names no rate; 0x8010 has bit 15 outside RateMaskRateBits,
  // which leaves 0x0010, 2400.
  const Case cases[] = {
      {0x0000, 0},     {0x0001, 0},    {0x0002, 0},     {0x0004, 600},
      {0x0005, 600},   {0x0008, 1200}, {0x0010, 2400},  {0x0020, 4800},
      {0x0040, 7200},  {0x0080, 9600}, {0x0100, 12000}, {0x0200, 14400},
      {0x0201, 14400}, {0x000C, 0},    {0x0400, 0},     {0x8010, 2400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(RateOfMask(c.mask), c.rate);
  }
}

TEST(ModemTablesTest, CodeSearchEndsAtTheFirstLaterZero) {
  // The first entry's answer 0 is data, but the third entry's 0 ends the table, so the entry for
  // answer 2 behind it is out of reach.
  static const uint8_t Codes[] = {0, 0, 0, 0, 1, 0, 0x80, 1, 0, 0, 0, 0, 2, 0, 0, 2};
  uint16_t mask = 0;
  uint8_t result = 0;
  EXPECT_TRUE(FindModemCode(Codes, 1, mask, result));
  EXPECT_EQ(mask, 0x0080);
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(FindModemCode(Codes, 2, mask, result));
  EXPECT_FALSE(FindModemCode(Codes, -1, mask, result));
  EXPECT_FALSE(FindModemCode(HayesCodes, 256, mask, result));
}

TEST(ModemTablesTest, CommandSearchTakesTheFirstEntryOfAnId) {
  static const uint8_t Commands[] = {3, 0, 'X', 5, 4, 1, 'Y', 'Z', 5, 0};
  uint8_t flags = 0xFF;
  Str255 text;
  EXPECT_TRUE(FindModemCommand(Commands, 5, flags, text));
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(text.ToStdString(), "X");
  EXPECT_FALSE(FindModemCommand(Commands, 6, flags, text));
}

TEST_F(ModemOwnTablesTest, DoorCanBringItsOwnTables) {
  static const uint8_t Commands[] = {4, CmdFlagPrefix | CmdFlagAppendEnd, '&', 'F', 30, 0};
  static const uint8_t Responses[] = {6, 'R', 'E', 'A', 'D', 'Y', ModemResultOk, 0};
  // Mask 0x0081 is the reliable bit plus 0x0080, hence the 9600 and reliable expected below.
  static const uint8_t Codes[] = {11, 0x00, 0x81, ModemResultConnect, 0, 0, 0, 0};
  ModemState& m = ModemRecord(modem);
  m.commandTable = Commands;
  m.responseTable = Responses;
  m.codeTable = Codes;
  script->Answer("AT&F", "\r\nREADY\r\n");
  ModemCommand(modem, 30, -1);
  EXPECT_EQ(GetLastPortError(), 0);
  // OK is not in this response table, so the same command now ends in 9940.
  script->Answer("AT&F", "\r\nOK\r\n");
  ModemCommand(modem, 30, -1);
  EXPECT_EQ(GetLastPortError(), 9940);
  script->Answer("AT&F", "11\r");
  ModemCommand(modem, 30, -1);
  EXPECT_EQ(GetLastPortError(), 9941);
  EXPECT_EQ(m.connectRate, 9600);
  EXPECT_TRUE(m.reliable);
  ModemCommand(modem, ModemCmdHangUp, 0);
  EXPECT_EQ(GetLastPortError(), 12931);
}
