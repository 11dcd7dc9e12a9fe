/*
 * Compares the kit's four record layouts with a second copy of the numbers typed as literals, so
 * that a changed offset constant cannot alter both sides at once. The expected rows are gathered
 * by record in Records, and one test walks them beside the kit's tables, pairing rows by index.
 * Two further tests pin constants the records use and read a computer type name from bytes placed
 * by hand in the global record images.
 */
#include "core/record_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "core/host_records.h"

namespace {

using T = FieldType;

// The host's layouts as the host writes them, every number typed out: the kit's table and its
// named offsets must both say the same. A text's size is its capacity + 1; an open text (only
// its start is fixed) has size 0.
struct Expected {
  const char* name;
  uint16_t offset;
  FieldType type;
  uint16_t size;
  uint16_t count;
  uint8_t firstIndex;
  uint16_t constant;  // the named offset the kit reads the field with
};

// Rows must stand in the order of the kit's table, since they are matched by position and not
// looked up by name. conferenceAccess is the one row here with a count above 1 and a first index
// of 1.
const Expected DoorInfoFields[] = {
    {"userName", 0, T::Text, 31, 1, 0, OffsetUserName},
    {"userLocation", 31, T::Text, 31, 1, 0, OffsetUserLocation},
    {"extraText", 62, T::Text, 16, 1, 0, OffsetExtraText},
    {"phoneNumber", 78, T::Text, 16, 1, 0, OffsetPhoneNumber},
    {"lastCallTime", 94, T::Text, 9, 1, 0, OffsetLastCallTime},
    {"lastCallDate", 103, T::Text, 9, 1, 0, OffsetLastCallDate},
    {"firstCallDate", 112, T::Text, 9, 1, 0, OffsetFirstCallDate},
    {"birthDate", 121, T::OpenText, 0, 1, 0, OffsetBirthDate},
    {"conferenceAccess", 939, T::ByteArray, 1, 200, 1, OffsetConferenceAccess},
    {"messagesPosted", 1139, T::U16, 2, 1, 0, OffsetMessagesPosted},
    {"messagesReceived", 1141, T::U16, 2, 1, 0, OffsetMessagesReceived},
    {"securityLevel", 1143, T::U16, 2, 1, 0, OffsetSecurityLevel},
    {"lastConference", 1145, T::U16, 2, 1, 0, OffsetLastConference},
    {"callCount", 1147, T::U16, 2, 1, 0, OffsetCallCount},
    {"uploadCount", 1149, T::U16, 2, 1, 0, OffsetUploadCount},
    {"downloadCount", 1151, T::U16, 2, 1, 0, OffsetDownloadCount},
    {"ratio", 1153, T::U16, 2, 1, 0, OffsetRatio},
    {"ratioType", 1155, T::U16, 2, 1, 0, OffsetRatioType},
    {"pageLength", 1157, T::U16, 2, 1, 0, OffsetPageLength},
    {"computerType", 1159, T::U16, 2, 1, 0, OffsetComputerType},
    {"timePerDay", 1161, T::U16, 2, 1, 0, OffsetTimePerDay},
    {"dailyDownloadBytes", 1165, T::I32, 4, 1, 0, OffsetDailyDownloadBytes},
    {"uploadBytes", 1173, T::I32, 4, 1, 0, OffsetUploadBytes},
    {"downloadBytes", 1177, T::I32, 4, 1, 0, OffsetDownloadBytes},
    {"killUser", 1184, T::Flag, 1, 1, 0, OffsetKillUser},
    {"vipUser", 1193, T::Flag, 1, 1, 0, OffsetVipUser},
    {"comment", 1205, T::Text, 46, 1, 0, OffsetComment},
    {"uploadBytesWeek", 1251, T::I32, 4, 1, 0, OffsetUploadBytesWeek},
    {"downloadBytesWeek", 1255, T::I32, 4, 1, 0, OffsetDownloadBytesWeek},
    {"topUploadCps", 1260, T::I16, 2, 1, 0, OffsetTopUploadCps},
    {"topDownloadCps", 1262, T::I16, 2, 1, 0, OffsetTopDownloadCps},
    {"byteCredit", 1264, T::I32, 4, 1, 0, OffsetByteCredit},
    {"fileCredit", 1268, T::I16, 2, 1, 0, OffsetFileCredit},
    {"uploadBytesMonth", 1272, T::I32, 4, 1, 0, OffsetUploadBytesMonth},
    {"downloadBytesMonth", 1276, T::I32, 4, 1, 0, OffsetDownloadBytesMonth},
    {"proLineIndex", 1280, T::U8, 1, 1, 0, OffsetProLineIndex},
    {"chatRequested", 1285, T::Flag, 1, 1, 0, OffsetChatRequested},
    {"comPort", 1306, T::U8, 1, 1, 0, OffsetComPort},
    {"baudRate", 1307, T::I32, 4, 1, 0, OffsetBaudRate},
    {"lockedRate", 1311, T::I32, 4, 1, 0, OffsetLockedRate},
    {"currentConference", 1315, T::U8, 1, 1, 0, OffsetCurrentConference},
    {"nodeNumber", 1316, T::U8, 1, 1, 0, OffsetNodeNumber},
    {"minutesLeft", 1317, T::I16, 2, 1, 0, OffsetMinutesLeft},
    {"ansi", 1319, T::Flag, 1, 1, 0, OffsetAnsi},
    {"localLogin", 1383, T::Flag, 1, 1, 0, OffsetLocalLogin},
    {"commDriver", 1384, T::U8, 1, 1, 0, OffsetCommDriver},
    {"footerText", 1391, T::OpenText, 0, 1, 0, OffsetFooterText},
};

// The computer type names run from 1232 in 16-byte entries; 35 of them end at 1792, before
// the screen directory at 1798.
const Expected HostConfigFields[] = {
    {"nodeSpeed", 3, T::U16, 2, 1, 0, OffsetNodeSpeed},
    {"boardName", 501, T::Text, 31, 1, 0, OffsetBoardName},
    {"sysopName", 532, T::OpenText, 0, 1, 0, OffsetSysopName},
    {"computerTypeNames", 1232, T::TextTable, 16, 35, 0, OffsetComputerTypeNames},
    {"screenDirectory", 1798, T::OpenText, 0, 1, 0, OffsetScreenDirectory},
    {"pipeColor51", 1920, T::Text, 11, 1, 0, OffsetPipeColor51},
    {"pipeColor52", 1931, T::Text, 11, 1, 0, OffsetPipeColor52},
    {"pipeColor53", 1942, T::Text, 11, 1, 0, OffsetPipeColor53},
    {"pipeColor54", 1953, T::Text, 11, 1, 0, OffsetPipeColor54},
    {"sysopChatColor", 3662, T::Text, 11, 1, 0, OffsetSysopChatColor},
    {"userChatColor", 3673, T::Text, 11, 1, 0, OffsetUserChatColor},
    {"comIrq", 5053, T::U8, 1, 1, 0, OffsetComIrq},
    {"comBaseAddress", 5054, T::U16, 2, 1, 0, OffsetComBaseAddress},
    {"bbsLocation", 5271, T::OpenText, 0, 1, 0, OffsetBbsLocation},
};

// The offset 17 cannot be worked out from the row before, which ends at 4, so it has to be typed
// out.
const Expected BbsCountersFields[] = {
    {"totalCalls", 0, T::I32, 4, 1, 0, OffsetTotalCalls},
    {"callsToday", 17, T::U16, 2, 1, 0, OffsetCallsToday},
};

// The name's 17 bytes are a length byte and 16 characters. The path's size is 0 although 674 bytes
// lie between it and the flag at 691.
const Expected ConferenceFields[] = {
    {"conferenceName", 0, T::Text, 17, 1, 0, OffsetConferenceName},
    {"conferencePath", 17, T::OpenText, 0, 1, 0, OffsetConferencePath},
    {"hasMessageBase", 691, T::Flag, 1, 1, 0, OffsetHasMessageBase},
};

// One record to check: the layout under test beside the literal values it must have.
struct RecordCase {
  const RecordLayout* layout;
  const char* name;
  uint16_t size;
  // The header's own size constant, kept apart from the literal so that it is checked as well as
  // the size stored in the layout.
  uint16_t sizeConstant;
  // A vector because the four expected tables differ in length and one array must hold them.
  std::vector<Expected> fields;
};

// Only the addresses of the layouts are taken here, so this array does not depend on the order in
// which globals of different files are initialized.
const RecordCase Records[] = {
    {&DoorInfoLayout,
     "doorinfo",
     1704,
     DoorInfoSize,
     {std::begin(DoorInfoFields), std::end(DoorInfoFields)}},
    {&HostConfigLayout,
     "config",
     15211,
     HostConfigSize,
     {std::begin(HostConfigFields), std::end(HostConfigFields)}},
    {&BbsCountersLayout,
     "counters",
     131,
     BbsCountersSize,
     {std::begin(BbsCountersFields), std::end(BbsCountersFields)}},
    {&ConferenceLayout,
     "conference",
     718,
     ConferenceSize,
     {std::begin(ConferenceFields), std::end(ConferenceFields)}},
};

TEST(RecordLayoutTest, EveryFieldAtTheHostsOffsetWithItsSize) {
  for (const RecordCase& r : Records) {
    // Puts the record's name into each failure message of this pass; the checks sit on the same
    // lines for the four records, so the line alone would not tell which one failed.
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(r.layout->name, r.name);
    EXPECT_EQ(r.layout->size, r.size);
    EXPECT_EQ(r.sizeConstant, r.size);
    // An ASSERT because the loop below indexes both tables with i: if the kit's table were
    // shorter, it would be read past its end. A failure here ends the test, leaving later records
    // unchecked.
    ASSERT_EQ(r.layout->fieldCount, int(r.fields.size())) << "fields in the kit's table";
    for (size_t i = 0; i < r.fields.size(); ++i) {
      const Expected& e = r.fields[i];
      const FieldInfo& f = r.layout->fields[i];
      SCOPED_TRACE(e.name);
      EXPECT_STREQ(f.name, e.name);
      EXPECT_EQ(f.offset, e.offset);
      EXPECT_EQ(e.constant, e.offset) << "the named offset";
      // A scoped enum does not convert to a number by itself; the casts make a failure print both
      // values as integers.
      EXPECT_EQ(int(f.type), int(e.type));
      EXPECT_EQ(f.size, e.size);
      EXPECT_EQ(f.count, e.count);
      EXPECT_EQ(f.firstIndex, e.firstIndex);
    }
  }
}

// ConferenceCount, ConferenceAccessAllowed and CommDriverFossil appear in no table row, so the
// test above would not notice a change to them. ColorTextCapacity reaches the tables only as 11,
// the capacity plus the length byte.
TEST(RecordLayoutTest, CountsAndValuesTheRecordsUse) {
  EXPECT_EQ(ConferenceAccessCount, 200);
  EXPECT_EQ(ConferenceAccessAllowed, 1);
  EXPECT_EQ(ConferenceCount, 200);
  EXPECT_EQ(CommDriverFossil, 3);
  EXPECT_EQ(ComputerTypeNameSize, 16);
  EXPECT_EQ(ComputerTypeNameCount, 35);
  EXPECT_EQ(ColorTextCapacity, 10);
}

// Entry k of the computer type names is at 1232 + 16 k; the door information names k at 1159.
TEST(RecordLayoutTest, ComputerTypeNameIsReadAtTheHostsBytes) {
  // A length byte of 5 and then the five characters, the stored form of a StrN.
  const uint8_t name[] = {5, 'A', 'M', 'I', 'G', 'A'};
  // 1264 is 1232 + 16 * 2, the start of entry 2, which the computer type set next selects.
  std::copy(std::begin(name), std::end(name), HostConfig.bytes + 1264);
  DoorInfo.bytes[1159] = 2;
  EXPECT_EQ(ComputerTypeName(), "AMIGA");
  // Both images are globals shared with other tests in the same program, so blank records are put
  // back to keep this name and type from reaching them.
  HostConfig = HostConfigRecord{};
  DoorInfo = DoorInfoRecord{};
}

}  // namespace
