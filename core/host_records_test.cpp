/*
 * Checks the raw record images: byte order of numbers, cutting and reading of length-prefixed
 * texts, and the bounds of the computer type table. The first tests use records of their own,
 * while the last one fills the global records and clears them afterwards.
 */
#include "core/host_records.h"

#include <gtest/gtest.h>

namespace {

TEST(RecordImageTest, LittleEndianFieldsAtTheirOffsets) {
  DoorInfoRecord r;
  r.SetI16(OffsetMinutesLeft, -3);
  r.SetI32(OffsetUploadBytes, 0x01020304);
  r.SetU16(OffsetSecurityLevel, 0xABCD);
  // As 16 bits, -3 is 0xFFFD, and the low byte FD is stored first.
  EXPECT_EQ(r.bytes[OffsetMinutesLeft], 0xFD);
  EXPECT_EQ(r.bytes[OffsetMinutesLeft + 1], 0xFF);
  EXPECT_EQ(r.bytes[OffsetUploadBytes], 0x04);
  EXPECT_EQ(r.bytes[OffsetUploadBytes + 3], 0x01);
  EXPECT_EQ(r.I16(OffsetMinutesLeft), -3);
  EXPECT_EQ(r.I32(OffsetUploadBytes), 0x01020304);
  EXPECT_EQ(r.U16(OffsetSecurityLevel), 0xABCD);
}

TEST(RecordImageTest, TextsKeepTheBytesBehindTheirLength) {
  DoorInfoRecord r;
  r.SetText<30>(OffsetUserName, Str255("A MUCH TOO LONG NAME FOR THIS FIELD, REALLY"));
  // The text is longer than the field, so it is cut to 30 and the length byte says so.
  EXPECT_EQ(r.bytes[OffsetUserName], 30);
  EXPECT_EQ(r.bytes[OffsetUserLocation], 0) << "the next field is untouched";
  r.bytes[OffsetUserName + 5] = 'Z';
  r.SetText<30>(OffsetUserName, Str255("BOB"));
  EXPECT_EQ(r.Text<30>(OffsetUserName), "BOB");
  // BOB fills the length byte and the three after it, so the byte at 5 is not reached.
  EXPECT_EQ(r.bytes[OffsetUserName + 5], 'Z');
  // A length byte over the capacity reads only the capacity.
  r.bytes[OffsetUserName] = 200;
  EXPECT_EQ(r.Text<30>(OffsetUserName).Length(), 30);
  // An open text near the record's end stops there.
  r.bytes[DoorInfoSize - 3] = 255;
  // Only two bytes follow this length byte, so 255 is cut to 2.
  EXPECT_EQ(r.OpenText(DoorInfoSize - 3).Length(), 2);
}

TEST(ComputerTypeNameTest, PastTheTableIsEmpty) {
  HostConfig.SetText<15>(OffsetComputerTypeNames + ComputerTypeNameSize * 2, Str15("AMIGA"));
  HostConfig.SetText<15>(OffsetComputerTypeNames + ComputerTypeNameSize * 34, Str15("LAST"));
  // What lies behind the table must never be read as a name.
  HostConfig.SetText<15>(OffsetComputerTypeNames + ComputerTypeNameSize * 35, Str15("\x05ZZZZ"));
  struct {
    uint16_t type;
    const char* name;
  } cases[] = {{2, "AMIGA"}, {34, "LAST"}, {35, ""}, {65535, ""}};
  for (auto& c : cases) {
    DoorInfo.SetU16(OffsetComputerType, c.type);
    EXPECT_EQ(ComputerTypeName(), c.name) << c.type;
  }
  // Empties the shared records so that no other test sees these names.
  HostConfig = HostConfigRecord{};
  DoorInfo = DoorInfoRecord{};
}

}  // namespace
