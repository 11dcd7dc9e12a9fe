/*
 * Describes four host records field by field in constant tables and checks those tables while
 * compiling. A row pairs a name with an offset constant from the header, a type and a size. The
 * static_asserts refuse a table whose fields overlap, run backwards or pass the record's end. The
 * exported layouts wrap the tables with a name, the record size and the row count, and
 * OpenTextLimit relies on the same ascending order to find how far an open text may reach.
 */
#include "core/record_layout.h"

#include <iterator>

namespace {

using T = FieldType;

// Text sizes are the bytes the field takes: capacity + 1.
constexpr FieldInfo kDoorInfoFields[] = {
    {"userName", OffsetUserName, T::Text, 31},
    {"userLocation", OffsetUserLocation, T::Text, 31},
    {"extraText", OffsetExtraText, T::Text, 16},
    {"phoneNumber", OffsetPhoneNumber, T::Text, 16},
    {"lastCallTime", OffsetLastCallTime, T::Text, 9},
    {"lastCallDate", OffsetLastCallDate, T::Text, 9},
    {"firstCallDate", OffsetFirstCallDate, T::Text, 9},
    {"birthDate", OffsetBirthDate, T::OpenText, 0},
    {"conferenceAccess", OffsetConferenceAccess, T::ByteArray, 1, ConferenceAccessCount, 1},
    {"messagesPosted", OffsetMessagesPosted, T::U16, 2},
    {"messagesReceived", OffsetMessagesReceived, T::U16, 2},
    {"securityLevel", OffsetSecurityLevel, T::U16, 2},
    {"lastConference", OffsetLastConference, T::U16, 2},
    {"callCount", OffsetCallCount, T::U16, 2},
    {"uploadCount", OffsetUploadCount, T::U16, 2},
    {"downloadCount", OffsetDownloadCount, T::U16, 2},
    {"ratio", OffsetRatio, T::U16, 2},
    {"ratioType", OffsetRatioType, T::U16, 2},
    {"pageLength", OffsetPageLength, T::U16, 2},
    {"computerType", OffsetComputerType, T::U16, 2},
    {"timePerDay", OffsetTimePerDay, T::U16, 2},
    {"dailyDownloadBytes", OffsetDailyDownloadBytes, T::I32, 4},
    {"uploadBytes", OffsetUploadBytes, T::I32, 4},
    {"downloadBytes", OffsetDownloadBytes, T::I32, 4},
    {"killUser", OffsetKillUser, T::Flag, 1},
    {"vipUser", OffsetVipUser, T::Flag, 1},
    {"comment", OffsetComment, T::Text, 46},
    {"uploadBytesWeek", OffsetUploadBytesWeek, T::I32, 4},
    {"downloadBytesWeek", OffsetDownloadBytesWeek, T::I32, 4},
    {"topUploadCps", OffsetTopUploadCps, T::I16, 2},
    {"topDownloadCps", OffsetTopDownloadCps, T::I16, 2},
    {"byteCredit", OffsetByteCredit, T::I32, 4},
    {"fileCredit", OffsetFileCredit, T::I16, 2},
    {"uploadBytesMonth", OffsetUploadBytesMonth, T::I32, 4},
    {"downloadBytesMonth", OffsetDownloadBytesMonth, T::I32, 4},
    {"proLineIndex", OffsetProLineIndex, T::U8, 1},
    {"chatRequested", OffsetChatRequested, T::Flag, 1},
    {"comPort", OffsetComPort, T::U8, 1},
    {"baudRate", OffsetBaudRate, T::I32, 4},
    {"lockedRate", OffsetLockedRate, T::I32, 4},
    {"currentConference", OffsetCurrentConference, T::U8, 1},
    {"nodeNumber", OffsetNodeNumber, T::U8, 1},
    {"minutesLeft", OffsetMinutesLeft, T::I16, 2},
    {"ansi", OffsetAnsi, T::Flag, 1},
    {"localLogin", OffsetLocalLogin, T::Flag, 1},
    {"commDriver", OffsetCommDriver, T::U8, 1},
    {"footerText", OffsetFooterText, T::OpenText, 0},
};

// A color text takes 11 bytes, so the four pipe colors follow one another without a gap: 1920,
// 1931, 1942, 1953.
constexpr FieldInfo kHostConfigFields[] = {
    {"nodeSpeed", OffsetNodeSpeed, T::U16, 2},
    {"boardName", OffsetBoardName, T::Text, 31},
    {"sysopName", OffsetSysopName, T::OpenText, 0},
    {"computerTypeNames", OffsetComputerTypeNames, T::TextTable, ComputerTypeNameSize,
     ComputerTypeNameCount, 0},
    {"screenDirectory", OffsetScreenDirectory, T::OpenText, 0},
    {"pipeColor51", OffsetPipeColor51, T::Text, ColorTextCapacity + 1},
    {"pipeColor52", OffsetPipeColor52, T::Text, ColorTextCapacity + 1},
    {"pipeColor53", OffsetPipeColor53, T::Text, ColorTextCapacity + 1},
    {"pipeColor54", OffsetPipeColor54, T::Text, ColorTextCapacity + 1},
    {"sysopChatColor", OffsetSysopChatColor, T::Text, ColorTextCapacity + 1},
    {"userChatColor", OffsetUserChatColor, T::Text, ColorTextCapacity + 1},
    {"comIrq", OffsetComIrq, T::U8, 1},
    {"comBaseAddress", OffsetComBaseAddress, T::U16, 2},
    {"bbsLocation", OffsetBbsLocation, T::OpenText, 0},
};

// Gaps are allowed: totalCalls ends at 4 and callsToday starts at 17, with no row for the bytes
// between.
constexpr FieldInfo kBbsCountersFields[] = {
    {"totalCalls", OffsetTotalCalls, T::I32, 4},
    {"callsToday", OffsetCallsToday, T::U16, 2},
};

// conferencePath starts at 17, where the name's 17 bytes end, and may run up to hasMessageBase at
// 691.
constexpr FieldInfo kConferenceFields[] = {
    {"conferenceName", OffsetConferenceName, T::Text, 17},
    {"conferencePath", OffsetConferencePath, T::OpenText, 0},
    {"hasMessageBase", OffsetHasMessageBase, T::Flag, 1},
};

// An OpenText row has size 0, so it counts as ending where it starts; its real extent comes from
// OpenTextLimit.
template <size_t N>
constexpr bool InOrderAndInside(const FieldInfo (&fields)[N], uint16_t size) {
  for (size_t i = 0; i < N; ++i) {
    // One past the field's last byte, in 32 bits so that it cannot wrap at 65536. conferenceAccess
    // gives 939 + 1 * 200 = 1139, just where messagesPosted starts.
    uint32_t end = fields[i].offset + uint32_t(fields[i].size) * fields[i].count;
    if (end > size) return false;
    // The last row has no successor, so i + 1 < N must be tested before fields[i + 1] is read.
    if (i + 1 < N && end > fields[i + 1].offset) return false;
  }
  return true;
}
static_assert(InOrderAndInside(kDoorInfoFields, DoorInfoSize));
static_assert(InOrderAndInside(kHostConfigFields, HostConfigSize));
static_assert(InOrderAndInside(kBbsCountersFields, BbsCountersSize));
static_assert(InOrderAndInside(kConferenceFields, ConferenceSize));
// A 36th name would end at 1808, inside the screen directory's text.
static_assert(OffsetComputerTypeNames + ComputerTypeNameSize * ComputerTypeNameCount <=
              OffsetScreenDirectory);

}  // namespace

// The header's extern declarations give these const objects external linkage. The row count is
// taken from the array, so an added row is counted without further change.
const RecordLayout DoorInfoLayout = {"doorinfo", DoorInfoSize, kDoorInfoFields,
                                     int(std::size(kDoorInfoFields))};
const RecordLayout HostConfigLayout = {"config", HostConfigSize, kHostConfigFields,
                                       int(std::size(kHostConfigFields))};
const RecordLayout BbsCountersLayout = {"counters", BbsCountersSize, kBbsCountersFields,
                                        int(std::size(kBbsCountersFields))};
const RecordLayout ConferenceLayout = {"conference", ConferenceSize, kConferenceFields,
                                       int(std::size(kConferenceFields))};

// Returns the first offset greater than the given one, which is the nearest following field
// because the rows ascend. birthDate at 121 gives 939; footerText at 1391 is the last row, so it
// gives the record size, 1704.
uint16_t OpenTextLimit(const RecordLayout& layout, uint16_t offset) {
  for (int i = 0; i < layout.fieldCount; ++i)
    if (layout.fields[i].offset > offset) return layout.fields[i].offset;
  return layout.size;
}
