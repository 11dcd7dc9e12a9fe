// The ZMODEM sender: a state machine that each step takes what the port has received, queues
// what is due and returns, so the status display, the abort test and the timers are served at
// every step. Only the sending side exists.
#pragma once

#include <cstdint>
#include <type_traits>

#include "comm/timers.h"
#include "platform/machine/memory.h"
#include "platform/text/control_chars.h"

// Frame types.
constexpr uint8_t ZRQINIT = 0;
constexpr uint8_t ZRINIT = 1;
constexpr uint8_t ZSINIT = 2;
constexpr uint8_t ZACK = 3;
constexpr uint8_t ZFILE = 4;
constexpr uint8_t ZSKIP = 5;
constexpr uint8_t ZNAK = 6;
constexpr uint8_t ZABORT = 7;
constexpr uint8_t ZFIN = 8;
constexpr uint8_t ZRPOS = 9;
constexpr uint8_t ZDATA = 10;
constexpr uint8_t ZEOF = 11;
constexpr uint8_t ZFERR = 12;
constexpr uint8_t ZCRC = 13;
constexpr uint8_t ZCHALLENGE = 14;
constexpr uint8_t ZCOMPL = 15;
constexpr uint8_t ZCAN = 16;
constexpr uint8_t ZFREECNT = 17;
constexpr uint8_t ZCOMMAND = 18;

// Framing characters.
constexpr uint8_t ZPAD = '*';
constexpr uint8_t ZDLE = Can;
constexpr uint8_t ZBIN = 'A';
constexpr uint8_t ZHEX = 'B';
constexpr uint8_t ZBIN32 = 'C';
constexpr uint8_t ZCRCE = 'h';
constexpr uint8_t ZCRCG = 'i';
constexpr uint8_t ZCRCQ = 'j';
constexpr uint8_t ZCRCW = 'k';
constexpr uint8_t ZRUB0 = 'l';
constexpr uint8_t ZRUB1 = 'm';

// ZRINIT flags in ZF0.
constexpr uint8_t CANFC32 = 0x20;
constexpr uint8_t ESCCTL = 0x40;
// ZF1 of ZFILE: transfer when the source is newer.
constexpr uint8_t ZMNEW = 5;

// Header data byte positions.
constexpr int ZP0 = 0, ZP1 = 1, ZP2 = 2, ZP3 = 3;
constexpr int ZF0 = 3, ZF1 = 2;

enum ZmodemState : uint8_t {
  ZsStart,
  ZsWaitInit,
  ZsNextFile,
  ZsSendFile,
  ZsWaitFilePos,
  ZsStartData,
  ZsBuildBlock,
  ZsSendBlock,
  ZsWaitAck,
  ZsSendEof,
  ZsDrain,
  ZsWaitEofAck,
  ZsSendFin,
  ZsWaitFin,
  ZsError,
  ZsCleanup,
  ZsDone,
};

constexpr uint16_t ZmodemBlockSize = 1024;
constexpr uint16_t ZmodemMinBlockSize = 256;
constexpr uint16_t ZmodemEscapeSize = 2 * ZmodemBlockSize;
// Room a data subpacket needs beyond its escaped bytes.
constexpr uint16_t ZmodemSpareRoom = 30;
constexpr uint16_t ZmodemMinTransmitRing = ZmodemEscapeSize + ZmodemSpareRoom;
constexpr int AttentionSize = 32;

struct ZmodemRecord {
  FarPtr data;  // the ProtocolData
  bool useCrc32 = false;
  bool receiverCrc32 = false;
  uint8_t attention[AttentionSize] = {};
  uint8_t managementOption = 0;
  uint16_t finWait = 0;
  bool escapeControls = false;
  uint8_t state = ZsStart;
  uint8_t headerState = 0;
  EventTimer headerTimer;
  uint16_t escapedLength = 0;
  bool endOfFile = false;
  uint8_t frameEnd = 0;
  bool hexPending = false;
  uint8_t hexHigh = 0;
  bool zdlePending = false;
  bool ignoredChar = false;
  uint8_t hexIndex = 0;
  uint8_t binaryIndex = 0;
  bool fileStarted = false;
  uint8_t canCount = 0;
  uint16_t savedError = 0;
  uint16_t windowCount = 0;
  bool timing = false;
  bool shrunk = false;
  uint16_t goodCount = 0;
  // A ZDATA header is out and no subpacket after it yet; the position it named.
  bool headerOnly = false;
  uint32_t headerPosition = 0;
  FarPtr rawBuffer;
  uint16_t dataLength = 0;
  FarPtr escapeBuffer;
  uint8_t rxHeader[4] = {};
  uint8_t rxType = 0;
  uint8_t txHeader[4] = {};
  uint16_t receiverBufferSize = 0;
  uint8_t lastSent = 0;
  // The running CRC of the header being received (the subpacket's stays in the ProtocolData).
  uint32_t rxCrc = 0;
};
static_assert(std::is_trivially_copyable_v<ZmodemRecord>);

inline ZmodemRecord& ZmodemOf(FarPtr record) { return *FarAs<ZmodemRecord>(record); }

// LastPortError 8 when memory is short, 19936 when a port with its own rings has a transmit
// ring below 2078 bytes; record is nil then.
void ZmodemInit(FarPtr& record, FarPtr port);
void ZmodemDone(FarPtr& record);
// Sends the files of the mask; the outcome is LastPortError (0: all sent or skipped).
void ZmodemTransmit(FarPtr record);
// One step: 2 when finished, 1 in a waiting state, 0 otherwise.
int ZmodemStep(FarPtr record);
// Eight CAN and ten backspaces to the receiver, after dropping what is still queued; 9902.
void ZmodemCancel(FarPtr record);
// The attention string: 0xDD a break, 0xDE a pause of 18 ticks, other bytes as they are.
void SendAttention(FarPtr record);
