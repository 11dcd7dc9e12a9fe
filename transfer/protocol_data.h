// The protocol-independent part of a file transfer: the files of a mask, the read-ahead of the
// file being sent, the figures the status display shows and the status calls. A protocol
// record (a ZmodemRecord) holds a pointer to its ProtocolData as its first field; every
// operation here takes that protocol record.
#pragma once

#include <cstdint>
#include <type_traits>

#include "comm/timers.h"
#include "platform/machine/memory.h"
#include "platform/runtime/files.h"
#include "platform/text/str.h"
#include "support/dates.h"

using Str12 = Str<12>;

// Called with starting true once when the transfer begins, ending true once when it ends, and
// with both false to refresh the figures.
using ProtoStatusProc = void (*)(FarPtr protocol, bool starting, bool ending);
using ProtoPrepareProc = void (*)(FarPtr protocol);
using ProtoReadProc = bool (*)(FarPtr protocol, uint8_t* buffer, uint16_t& count);
using ProtoFinishProc = uint16_t (*)(FarPtr protocol);
using ProtoNextFileProc = bool (*)(FarPtr protocol, Str79& name);

constexpr uint16_t ReadBufferSize = 8192;
constexpr uint8_t ReadBufferPad = 0x1A;
constexpr int TimeZoneHours = 0;
constexpr int DosSearchRecSize = 43;
// Read-only, hidden, system and archive files; no directories or labels.
constexpr uint8_t SendSearchAttributes = 0x27;

struct ProtocolData {
  FarPtr port;
  int32_t fileSize = 0;
  uint32_t fileTime = 0;  // DOS packed: date in the high word
  ProtoStatusProc statusProc = nullptr;
  uint32_t crc = 0;
  uint16_t handshakeWait = 0;
  uint16_t retryLimit = 0;
  uint16_t blockSize = 0;
  uint16_t dataWait = 0;
  int32_t initialOffset = 0;
  Str79 pathName;
  uint8_t searchRec[DosSearchRecSize] = {};
  Str79 fileMask;
  bool firstSearch = false;
  int32_t bytesRemaining = 0;
  int32_t bytesSent = 0;
  uint16_t retries = 0;
  uint16_t totalErrors = 0;
  EventTimer elapsedTimer;
  int32_t elapsedTicks = 0;
  uint8_t statusDepth = 0;
  uint16_t blockOverhead = 0;
  EventTimer statusTimer;
  bool forceStatus = false;
  uint16_t statusInterval = 0;
  ProtoPrepareProc prepareRead = nullptr;
  ProtoReadProc readBlock = nullptr;
  ProtoFinishProc finishRead = nullptr;
  ProtoNextFileProc nextFile = nullptr;
  File file;
  FarPtr readBuffer;
  int32_t bufStart = 0;
  int32_t bufEnd = 0;
  int32_t lastPos = 0;
  int32_t filePos = 0;
  int32_t eofPos = 0;
  bool eofInBuffer = false;
  bool fileOpen = false;
  uint8_t savedFileMode = 0;
  uint16_t options = 0;
};
static_assert(std::is_trivially_copyable_v<ProtocolData>);

// The record behind a protocol record's first field.
ProtocolData& ProtoData(FarPtr protocol);
inline uint8_t* ProtoReadBuffer(ProtocolData& d) { return FarAs<uint8_t>(d.readBuffer); }

// 1 January 1970 00:00 as a DayTime.
extern const DayTime UnixEpoch;

// Reports 8 on the port when memory is short, data left nil.
void ProtoInit(FarPtr& data, FarPtr port, uint16_t options);
void ProtoDone(FarPtr& data);
void ProtoSetStatusProc(FarPtr protocol, ProtoStatusProc proc);
void ProtoSetFileMask(FarPtr protocol, const Str255& mask);

Str79 ProtoFileName(FarPtr protocol);
int32_t ProtoFileSize(FarPtr protocol);
// bytesSent less what the port still holds (the framing of whole queued blocks not counted).
int32_t ProtoBytesTransferred(FarPtr protocol);
int32_t ProtoBytesRemaining(FarPtr protocol);
int32_t ProtoElapsedTicks(FarPtr protocol);
uint16_t ProtoTotalErrors(FarPtr protocol);
int32_t ProtoInitialOffset(FarPtr protocol);

// Calls the status procedure with LastPortError kept, and hidden when it is 9937 or 9938.
void ProtoShowStatus(FarPtr protocol, bool starting, bool ending);
// The first opening call opens the display; the closing call matching it closes it.
void ProtoShowFirstStatus(FarPtr protocol);
void ProtoShowLastStatus(FarPtr protocol);
void ProtoResetStatus(FarPtr protocol);

// The next file of the mask (directory search); false at the end or on an error.
bool ProtoNextFile(FarPtr protocol, Str79& name);
// Whether ProtoNextFile's first search for mask finds a file, asked before any transfer; true
// when memory is too short to ask.
bool ProtoMaskMatches(const Str255& mask);
void ProtoPrepareRead(FarPtr protocol);
// count bytes at filePos into buffer; true at the end of the file, count then cut to it.
bool ProtoReadBlock(FarPtr protocol, uint8_t* buffer, uint16_t& count);
uint16_t ProtoFinishRead(FarPtr protocol);

// Reflected CRC-32 of the file's first maxBytes bytes (0: all), without the final inversion.
uint32_t FileCrc32(FarPtr protocol, const Str79& path, int32_t maxBytes);
uint32_t DosTimeToUnix(uint32_t dosTime);
Str12 OctalText12(uint32_t value);
