// Byte layouts of the host's record files: every field's offset, in one table per record.
// The kit reads and writes the records at these offsets; telvik-hostfile dumps and makes
// them from the same tables.
#pragma once

#include <cstdint>

enum class FieldType : uint8_t {
  U8,
  U16,
  I16,
  I32,
  Flag,
  Text,       // StrN: a length byte and up to N characters, N+1 bytes
  OpenText,   // a length byte at the offset; capacity not fixed
  ByteArray,  // count bytes, element n (from firstIndex) at offset + n - firstIndex
  TextTable,  // count StrN entries of size bytes each, entry k (from firstIndex) at offset + size*k
};

struct FieldInfo {
  const char* name;
  uint16_t offset;
  FieldType type;
  uint16_t size;       // bytes of one value (one entry of a table)
  uint16_t count = 1;  // entries of a ByteArray or TextTable
  uint8_t firstIndex = 0;
};

struct RecordLayout {
  const char* name;
  uint16_t size;
  const FieldInfo* fields;
  int fieldCount;
};

// Door information record (ZVXDOOR.DA<node>).
constexpr uint16_t DoorInfoSize = 1704;
constexpr uint16_t OffsetUserName = 0;
constexpr uint16_t OffsetUserLocation = 31;
constexpr uint16_t OffsetExtraText = 62;
constexpr uint16_t OffsetPhoneNumber = 78;
constexpr uint16_t OffsetLastCallTime = 94;
constexpr uint16_t OffsetLastCallDate = 103;
constexpr uint16_t OffsetFirstCallDate = 112;
constexpr uint16_t OffsetBirthDate = 121;
// conferenceAccess: the byte at 938 + n is conference n (1..200).
constexpr uint16_t OffsetConferenceAccess = 939;
constexpr uint16_t ConferenceAccessCount = 200;
constexpr uint8_t ConferenceAccessAllowed = 1;
constexpr uint16_t OffsetMessagesPosted = 1139;
constexpr uint16_t OffsetMessagesReceived = 1141;
constexpr uint16_t OffsetSecurityLevel = 1143;
constexpr uint16_t OffsetLastConference = 1145;
constexpr uint16_t OffsetCallCount = 1147;
constexpr uint16_t OffsetUploadCount = 1149;
constexpr uint16_t OffsetDownloadCount = 1151;
constexpr uint16_t OffsetRatio = 1153;
constexpr uint16_t OffsetRatioType = 1155;
constexpr uint16_t OffsetPageLength = 1157;
constexpr uint16_t OffsetComputerType = 1159;
constexpr uint16_t OffsetTimePerDay = 1161;
constexpr uint16_t OffsetDailyDownloadBytes = 1165;
constexpr uint16_t OffsetUploadBytes = 1173;
constexpr uint16_t OffsetDownloadBytes = 1177;
constexpr uint16_t OffsetKillUser = 1184;
constexpr uint16_t OffsetVipUser = 1193;
constexpr uint16_t OffsetComment = 1205;
constexpr uint16_t OffsetUploadBytesWeek = 1251;
constexpr uint16_t OffsetDownloadBytesWeek = 1255;
constexpr uint16_t OffsetTopUploadCps = 1260;
constexpr uint16_t OffsetTopDownloadCps = 1262;
constexpr uint16_t OffsetByteCredit = 1264;
constexpr uint16_t OffsetFileCredit = 1268;
constexpr uint16_t OffsetUploadBytesMonth = 1272;
constexpr uint16_t OffsetDownloadBytesMonth = 1276;
constexpr uint16_t OffsetProLineIndex = 1280;
constexpr uint16_t OffsetChatRequested = 1285;
constexpr uint16_t OffsetComPort = 1306;
constexpr uint16_t OffsetBaudRate = 1307;
constexpr uint16_t OffsetLockedRate = 1311;
constexpr uint16_t OffsetCurrentConference = 1315;
constexpr uint16_t OffsetNodeNumber = 1316;
constexpr uint16_t OffsetMinutesLeft = 1317;
constexpr uint16_t OffsetAnsi = 1319;
constexpr uint16_t OffsetLocalLogin = 1383;
constexpr uint16_t OffsetCommDriver = 1384;
constexpr uint16_t OffsetFooterText = 1391;
constexpr uint8_t CommDriverFossil = 3;

// Node configuration record (ZAVRIX.CF<node>).
constexpr uint16_t HostConfigSize = 15211;
constexpr uint16_t OffsetNodeSpeed = 3;
constexpr uint16_t OffsetBoardName = 501;
constexpr uint16_t OffsetSysopName = 532;
constexpr uint16_t OffsetComputerTypeNames = 1232;
constexpr uint16_t ComputerTypeNameSize = 16;
// The entries that fit before the screen directory.
constexpr uint16_t ComputerTypeNameCount = 35;
constexpr uint16_t OffsetScreenDirectory = 1798;
constexpr uint16_t OffsetPipeColor51 = 1920;
constexpr uint16_t OffsetPipeColor52 = 1931;
constexpr uint16_t OffsetPipeColor53 = 1942;
constexpr uint16_t OffsetPipeColor54 = 1953;
constexpr uint16_t OffsetSysopChatColor = 3662;
constexpr uint16_t OffsetUserChatColor = 3673;
constexpr uint16_t OffsetComIrq = 5053;
constexpr uint16_t OffsetComBaseAddress = 5054;
constexpr uint16_t OffsetBbsLocation = 5271;
constexpr uint16_t ColorTextCapacity = 10;

// Board counters (the first record of BBS.DAT).
constexpr uint16_t BbsCountersSize = 131;
constexpr uint16_t OffsetTotalCalls = 0;
constexpr uint16_t OffsetCallsToday = 17;

// Conference configuration (CONFER.CFG), one record per conference.
constexpr uint16_t ConferenceSize = 718;
constexpr uint16_t ConferenceCount = 200;
constexpr uint16_t OffsetConferenceName = 0;
constexpr uint16_t OffsetConferencePath = 17;
constexpr uint16_t OffsetHasMessageBase = 691;

extern const RecordLayout DoorInfoLayout;
extern const RecordLayout HostConfigLayout;
extern const RecordLayout BbsCountersLayout;
extern const RecordLayout ConferenceLayout;

// Where the text of an OpenText field at offset may run to: the next field's offset or the
// record's end.
uint16_t OpenTextLimit(const RecordLayout& layout, uint16_t offset);
