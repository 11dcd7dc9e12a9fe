#include "transfer/zmodem.h"

#include <cstring>

#include "comm/port_api.h"
#include "comm/port_device_table.h"
#include "comm/port_errors.h"
#include "platform/text/str.h"
#include "support/alloc.h"
#include "support/paths.h"
#include "support/port_error.h"
#include "transfer/proto_errors.h"
#include "transfer/protocol_data.h"
#include "transfer/zmodem_frames.h"

namespace {

constexpr uint16_t ZmodemBlockOverhead = 20;
constexpr uint16_t ZmodemHandshakeWait = 1092;
constexpr uint16_t ZmodemFinWait = 364;
constexpr uint16_t EofRetryLimit = 20;
constexpr int32_t DrainStatusTicks = 18;
constexpr int32_t AttentionPauseTicks = 18;
constexpr uint8_t AttentionBreak = 0xDD;
constexpr uint8_t AttentionPause = 0xDE;
constexpr char AutoStart[] = "rz\r";
constexpr int CancelCans = 8;
constexpr int CancelBackspaces = 10;

// The last step found nothing to do but wait for the receiver or for room on the line.
bool stepOnlyWaited = false;

// The states in which ZmodemStep reads input and tests headerTimer. ZsDrain is left out: headers
// that come while the ZEOF is still going out stay in the port until ZsWaitEofAck, and Act tests
// the timer for it.
bool IsWaitingState(uint8_t s) {
  return s == ZsWaitInit || s == ZsWaitFilePos || s == ZsSendBlock || s == ZsWaitAck ||
         s == ZsWaitEofAck || s == ZsWaitFin;
}

// The position travels low byte first: 00 04 00 00 is 1024.
uint32_t RxPosition(const ZmodemRecord& z) {
  return z.rxHeader[0] | (uint32_t(z.rxHeader[1]) << 8) | (uint32_t(z.rxHeader[2]) << 16) |
         (uint32_t(z.rxHeader[3]) << 24);
}

void SetTxPosition(ZmodemRecord& z, uint32_t v) {
  for (int i = 0; i < 4; ++i) z.txHeader[i] = uint8_t(v >> (8 * i));
}

void BuildFileInformation(ZmodemRecord& z, ProtocolData& d) {
  uint8_t* raw = FarAs<uint8_t>(z.rawBuffer);
  std::memset(raw, 0, ZmodemBlockSize);
  d.pathName = UpperCase(d.pathName);
  Str255 info = JustFileName(d.pathName);
  for (int i = 1; i <= info.Length(); ++i)
    if (info[i] >= 'A' && info[i] <= 'Z') info[i] = uint8_t(info[i] + ('a' - 'A'));
  info += uint8_t(0);
  char digits[16];
  int n = 0;
  uint32_t size = uint32_t(d.fileSize);
  do {
    digits[n++] = char('0' + size % 10);
    size /= 10;
  } while (size);
  while (n) info += uint8_t(digits[--n]);
  if (d.fileTime != 0) {
    info += ' ';
    info += OctalText12(DosTimeToUnix(d.fileTime));
    info += uint8_t(0);
  }
  std::memcpy(raw, info.chars, info.length);
  z.dataLength = info.length;
  d.bytesRemaining = d.fileSize;
  d.bytesSent = 0;
  d.forceStatus = true;
}

// Goes back to the position in the header just received. The block size halves down to 256 (1024,
// 512, 256), and clearing goodCount makes ActBuildBlock build four blocks at the reduced size
// before the fifth returns to 1024. After ZEOF the caller passes countError as false.
void Reposition(ZmodemRecord& z, ProtocolData& d, bool countError) {
  int32_t p = int32_t(RxPosition(z));
  d.filePos = p;
  d.bytesSent = p;
  d.bytesRemaining = d.fileSize - p;
  if (d.blockSize > ZmodemMinBlockSize) d.blockSize /= 2;
  z.shrunk = true;
  z.goodCount = 0;
  if (countError) ++d.totalErrors;
  // The receiver asks again for the position the header just sent names (it asks once for each
  // error it saw). That header stays, and the data follows it at the new size: a second header
  // would come where the receiver reads the first one's data, which it would take for a damaged
  // subpacket and ask again, over and over.
  if (z.headerOnly && uint32_t(p) == z.headerPosition) {
    z.windowCount = 0;  // the block built after the header never went out
    z.state = ZsBuildBlock;
    return;
  }
  // Data still queued belongs to the old position; dropping it lets the new ZDATA header go out
  // without waiting behind it.
  PortFlushOutput(d.port);
  z.state = ZsStartData;
}

// Repeats the ZFILE header with the subpacket that ZsSendFile left in escapeBuffer. SendSubpacket
// counts the file information as file data, so the counters are cleared afterwards.
void SendFileHeader(ZmodemRecord& z, ProtocolData& d) {
  SendBinaryHeader(z, d, ZFILE);
  SendSubpacket(z, d);
  d.bytesSent = 0;
  d.bytesRemaining = 0;
}

bool Cancelling(uint8_t type) { return type == ZCAN || type == ZABORT; }

void ActWaitInit(ZmodemRecord& z, ProtocolData& d, uint16_t code) {
  if (code == ZmErrHeaderReceived) {
    switch (z.rxType) {
      case ZRINIT:
        // Zero means the receiver takes data without a pause; another size makes ActBuildBlock
        // stop for an acknowledgement each time that many bytes are out.
        z.receiverBufferSize = uint16_t(z.rxHeader[ZP0] | (z.rxHeader[ZP1] << 8));
        z.receiverCrc32 = z.rxHeader[ZF0] & CANFC32;
        z.escapeControls = z.rxHeader[ZF0] & ESCCTL;
        z.state = ZsNextFile;
        return;
      case ZCHALLENGE:
        std::memcpy(z.txHeader, z.rxHeader, 4);
        SendHexHeader(z, d, ZACK);
        return;
      case ZRQINIT:
        return;
      default:
        SendHexHeader(z, d, ZNAK);
        return;
    }
  }
  // Just a damaged header or an expired timer counts as a retry; ZmErrNothingYet leaves the timer
  // running.
  if (code != ZmErrBadHeader && code != PortErrTimedOut) return;
  ++d.retries;
  ++d.totalErrors;
  if (d.retries > d.retryLimit) {
    PortReportError(d.port, ZmErrNoReceiver);
    z.state = ZsError;
    return;
  }
  SendHexHeader(z, d, ZRQINIT);
  TimerStartTicks(z.headerTimer, d.handshakeWait);
}

void ActNextFile(FarPtr record, ZmodemRecord& z, ProtocolData& d) {
  Str79 name;
  if (!d.nextFile(record, name)) {
    z.state = ZsSendFin;
    return;
  }
  // Set before the file is opened, so ZsError calls finishRead even when prepareRead has failed.
  z.fileStarted = true;
  d.pathName = UpperCase(name);
  d.prepareRead(record);
  if (GetLastPortError() != 0) {
    ZmodemCancel(record);
    z.state = ZsError;
    return;
  }
  TimerStartTicks(d.elapsedTimer, 1);
  z.timing = true;
  std::memset(z.txHeader, 0, 4);
  z.txHeader[ZF1] = z.managementOption;
  BuildFileInformation(z, d);
  z.state = ZsSendFile;
}

// The receiver will not have this file: 9930 for one status, then on to the next.
void SkipFile(FarPtr record, ZmodemRecord& z, ProtocolData& d) {
  SetLastPortError(ZmErrSkipped);
  ProtoShowStatus(record, false, false);
  SetLastPortError(PortErrNone);
  d.finishRead(record);
  z.state = ZsNextFile;
}

void ActWaitFilePos(FarPtr record, ZmodemRecord& z, ProtocolData& d, uint16_t code) {
  if (code == ZmErrHeaderReceived) {
    switch (z.rxType) {
      case ZCRC: {
        uint32_t crc = FileCrc32(record, d.pathName, 0);
        if (GetLastPortError() != 0) {
          z.state = ZsError;
          return;
        }
        SetTxPosition(z, crc);
        SendHexHeader(z, d, ZCRC);
        return;
      }
      case ZSKIP:
        SkipFile(record, z, d);
        return;
      case ZRPOS: {
        int32_t p = int32_t(RxPosition(z));
        d.filePos = d.bytesSent = d.initialOffset = p;
        d.bytesRemaining = d.fileSize - p;
        z.state = ZsStartData;
        return;
      }
      default:
        return;
    }
  }
  if (code != ZmErrBadHeader && code != PortErrTimedOut) return;
  ++d.retries;
  ++d.totalErrors;
  if (d.retries > d.retryLimit) {
    PortReportError(d.port, PortErrTimedOut);
    z.state = ZsError;
    return;
  }
  SendFileHeader(z, d);
  TimerStartTicks(z.headerTimer, d.handshakeWait);
}

void ActBuildBlock(FarPtr record, ZmodemRecord& z, ProtocolData& d) {
  if (z.shrunk && ++z.goodCount > 4) {
    z.shrunk = false;
    d.blockSize = ZmodemBlockSize;
  }
  z.dataLength = d.blockSize;
  z.endOfFile = d.readBlock(record, FarAs<uint8_t>(z.rawBuffer), z.dataLength);
  // ZmodemCancel leaves the cancelled code as the last error, so the read error is put back after
  // it.
  if (uint16_t e = GetLastPortError()) {
    ZmodemCancel(record);
    SetLastPortError(e);
    z.state = ZsError;
    return;
  }
  // With a 4096-byte receiver buffer and 1024-byte blocks, the fourth block brings windowCount to
  // 4096 and ends with ZCRCW, after which a ZACK is awaited. End of file is tested first, since
  // ZEOF follows that block directly.
  if (z.receiverBufferSize != 0) z.windowCount = uint16_t(z.windowCount + z.dataLength);
  if (z.endOfFile)
    z.frameEnd = ZCRCE;
  else if (z.receiverBufferSize != 0 && z.windowCount >= z.receiverBufferSize)
    z.frameEnd = ZCRCW;
  else
    z.frameEnd = ZCRCG;
  BuildSubpacket(z, d);
  // Limits how long the block may wait for room; if it runs out, ActSendBlock reports a full
  // buffer.
  TimerStartTicks(z.headerTimer, d.dataWait);
  d.retries = 0;
  z.state = ZsSendBlock;
}

void ActSendBlock(FarPtr record, ZmodemRecord& z, ProtocolData& d, uint16_t code) {
  switch (code) {
    case ZmErrNothingYet:
      if (z.escapedLength + ZmodemSpareRoom >= PortOutFree(d.port)) {
        // Waiting for room costs no processor at any bit rate: the release returns when the
        // line has taken a batch, and the line was kept full meanwhile.
        stepOnlyWaited = true;
        return;
      }
      SendSubpacket(z, d);
      z.headerOnly = false;
      if (z.endOfFile) {
        d.retries = 0;
        z.state = ZsSendEof;
      } else if (z.frameEnd == ZCRCW) {
        TimerStartTicks(z.headerTimer, d.dataWait);
        z.state = ZsWaitAck;
      } else {
        z.state = ZsBuildBlock;
      }
      return;
    case ZmErrHeaderReceived:
      if (Cancelling(z.rxType)) {
        PortReportError(d.port, ProtoErrCancelled);
        z.state = ZsError;
      } else if (z.rxType == ZRPOS) {
        Reposition(z, d, true);
      } else if (z.rxType == ZSKIP) {
        // A receiver skips a file it finds it has while the data come (zmodem.js does).
        SkipFile(record, z, d);
      } else if (z.rxType != ZACK && z.rxType != ZRINIT) {
        SendBinaryHeader(z, d, ZNAK);
      }
      return;
    case ZmErrBadHeader:
      SendBinaryHeader(z, d, ZNAK);
      return;
    case PortErrTimedOut:
      PortReportError(d.port, PortErrBufferFull);
      z.state = ZsError;
      return;
    default:
      return;
  }
}

void ActWaitAck(FarPtr record, ZmodemRecord& z, ProtocolData& d, uint16_t code) {
  if (code == ZmErrHeaderReceived) {
    if (Cancelling(z.rxType)) {
      PortReportError(d.port, ProtoErrCancelled);
      z.state = ZsError;
    } else if (z.rxType == ZSKIP) {
      SkipFile(record, z, d);
    } else if (z.rxType == ZACK) {
      z.state = ZsStartData;
    } else if (z.rxType == ZRPOS) {
      Reposition(z, d, true);
    } else {
      SendBinaryHeader(z, d, ZNAK);
    }
    return;
  }
  if (code == ZmErrBadHeader || code == PortErrTimedOut) {
    ++d.totalErrors;
    z.state = ZsStartData;
  }
}

// With ZRINIT the receiver accepts the file and is ready for the next one. ZRPOS means it still
// lacks data, and ZACK is passed over while the wait goes on.
void ActWaitEofAck(FarPtr record, ZmodemRecord& z, ProtocolData& d, uint16_t code) {
  if (code == ZmErrHeaderReceived) {
    if (Cancelling(z.rxType)) {
      PortReportError(d.port, ProtoErrCancelled);
      z.state = ZsError;
    } else if (z.rxType == ZRPOS) {
      Reposition(z, d, false);
    } else if (z.rxType == ZSKIP || z.rxType == ZRINIT) {
      d.finishRead(record);
      SetLastPortError(PortErrNone);
      z.state = ZsNextFile;
    } else if (z.rxType != ZACK) {
      SendBinaryHeader(z, d, ZNAK);
    }
    return;
  }
  if (code != ZmErrBadHeader && code != PortErrTimedOut) return;
  ++d.retries;
  ++d.totalErrors;
  // The first 20 failures send ZEOF again, the 21st gives up. ZsSendEof must not reset retries, or
  // the count would start over in each round.
  z.state = d.retries > EofRetryLimit ? ZsError : ZsSendEof;
}

void Act(FarPtr record, ZmodemRecord& z, ProtocolData& d) {
  uint16_t code = GetLastPortError();
  switch (z.state) {
    case ZsStart:
      z.canCount = 0;
      std::memset(z.attention, 0, AttentionSize);
      std::memcpy(z.attention, AutoStart, sizeof AutoStart - 1);
      SendAttention(record);
      std::memset(z.attention, 0, AttentionSize);
      std::memset(z.txHeader, 0, 4);
      SendHexHeader(z, d, ZRQINIT);
      d.retries = 0;
      TimerStartTicks(z.headerTimer, d.handshakeWait);
      z.headerState = 0;
      z.state = ZsWaitInit;
      return;
    case ZsWaitInit:
      ActWaitInit(z, d, code);
      return;
    case ZsNextFile:
      ActNextFile(record, z, d);
      return;
    case ZsSendFile:
      SendBinaryHeader(z, d, ZFILE);
      z.frameEnd = ZCRCW;
      BuildSubpacket(z, d);
      SendSubpacket(z, d);
      d.bytesSent = 0;
      d.bytesRemaining = 0;
      d.retries = 0;
      TimerStartTicks(z.headerTimer, d.handshakeWait);
      z.headerState = 0;
      z.state = ZsWaitFilePos;
      return;
    case ZsWaitFilePos:
      ActWaitFilePos(record, z, d, code);
      return;
    case ZsStartData:
      z.windowCount = 0;
      d.retries = 0;
      SetTxPosition(z, uint32_t(d.filePos));
      SendBinaryHeader(z, d, ZDATA);
      z.headerOnly = true;
      z.headerPosition = uint32_t(d.filePos);
      z.state = ZsBuildBlock;
      return;
    case ZsBuildBlock:
      ActBuildBlock(record, z, d);
      return;
    case ZsSendBlock:
      ActSendBlock(record, z, d, code);
      return;
    case ZsWaitAck:
      ActWaitAck(record, z, d, code);
      return;
    case ZsSendEof:
      SetTxPosition(z, uint32_t(d.filePos));
      SendBinaryHeader(z, d, ZEOF);
      TimerStartTicks(z.headerTimer, d.dataWait);
      TimerStartTicks(d.statusTimer, DrainStatusTicks);
      z.state = ZsDrain;
      return;
    case ZsDrain:
      if (PortOutCount(d.port) == 0) {
        z.headerState = 0;
        TimerStartTicks(z.headerTimer, z.finWait);
        z.state = ZsWaitEofAck;
      } else if (TimerExpired(z.headerTimer)) {
        SetLastPortError(PortErrTimedOut);
        z.state = ZsError;
      } else {
        stepOnlyWaited = true;
      }
      return;
    case ZsWaitEofAck:
      ActWaitEofAck(record, z, d, code);
      return;
    case ZsSendFin:
      SetTxPosition(z, uint32_t(d.filePos));
      SendHexHeader(z, d, ZFIN);
      TimerStartTicks(z.headerTimer, z.finWait);
      d.retries = 0;
      z.headerState = 0;
      z.state = ZsWaitFin;
      return;
    case ZsWaitFin:
      if (code == ZmErrHeaderReceived && z.rxType == ZFIN) {
        PortPutString(d.port, Str255("OO"));
        z.state = ZsCleanup;
      } else if (code == ZmErrHeaderReceived || code == ZmErrBadHeader || code == PortErrTimedOut) {
        SetLastPortError(PortErrNone);
        z.state = ZsCleanup;
      }
      return;
    case ZsError:
      if (z.fileStarted) d.finishRead(record);
      PortFlushOutput(d.port);
      SetLastPortError(code);
      z.state = ZsCleanup;
      return;
    case ZsCleanup:
      PortFlushInput(d.port);
      SetLastPortError(code);
      ProtoShowLastStatus(record);
      PortRecord(d.port).stripErrorClass = false;
      if (code == PortErrNone && !z.fileStarted) SetLastPortError(ProtoErrNoFiles);
      z.timing = false;
      z.state = ZsDone;
      return;
    default:
      return;
  }
}

}  // namespace

// Allocates the protocol data, the record and the two buffers in turn, and gives back what it has
// when a step fails. record is assigned last, so the caller sees either nil or a complete record.
void ZmodemInit(FarPtr& record, FarPtr port) {
  SetLastPortError(PortErrNone);
  record = FarPtr();
  FarPtr data;
  ProtoInit(data, port, 0);
  if (GetLastPortError() != PortErrNone) return;
  FarPtr rec;
  if (!TryAlloc(rec, sizeof(ZmodemRecord))) {
    PortReportError(port, PortErrNoMemory);
    ProtoDone(data);
    return;
  }
  ComPort& p = PortRecord(port);
  // A full block with each byte escaped takes 2048 bytes, and 30 more for the tail make 2078.
  // Ports without directAccess are not tested.
  if (p.directAccess && p.outSize < ZmodemMinTransmitRing) {
    SetLastPortError(ZmErrSmallBuffer);
    ReleaseBlock(rec, sizeof(ZmodemRecord));
    ProtoDone(data);
    return;
  }
  FarPtr raw, escaped;
  bool gotRaw = TryAlloc(raw, ZmodemBlockSize);
  bool gotEscaped = gotRaw && TryAlloc(escaped, ZmodemEscapeSize);
  if (!gotEscaped) {
    ReleaseBlock(raw, ZmodemBlockSize);
    ReleaseBlock(rec, sizeof(ZmodemRecord));
    ProtoDone(data);
    PortReportError(port, PortErrNoMemory);
    return;
  }
  ZmodemRecord& z = ZmodemOf(rec);
  z = ZmodemRecord{};
  z.data = data;
  z.rawBuffer = raw;
  z.escapeBuffer = escaped;
  ProtocolData& d = *FarAs<ProtocolData>(data);
  d.blockSize = ZmodemBlockSize;
  d.blockOverhead = ZmodemBlockOverhead;
  d.handshakeWait = ZmodemHandshakeWait;
  d.filePos = 0;
  d.fileTime = 0;
  d.fileOpen = false;
  z.useCrc32 = z.receiverCrc32 = true;
  z.managementOption = ZMNEW;
  z.finWait = ZmodemFinWait;
  z.escapeControls = z.shrunk = z.zdlePending = z.hexPending = false;
  z.goodCount = 0;
  record = rec;
}

// The record goes last, since it holds the pointers to the other blocks. The nil record that a
// failed ZmodemInit leaves is accepted.
void ZmodemDone(FarPtr& record) {
  if (record.IsNil()) return;
  ZmodemRecord& z = ZmodemOf(record);
  ReleaseBlock(z.escapeBuffer, ZmodemEscapeSize);
  ReleaseBlock(z.rawBuffer, ZmodemBlockSize);
  ProtoDone(z.data);
  ReleaseBlock(record, sizeof(ZmodemRecord));
}

void ZmodemTransmit(FarPtr record) {
  ZmodemRecord& z = ZmodemOf(record);
  ProtocolData& d = ProtoData(record);
  d.firstSearch = true;
  PortRecord(d.port).stripErrorClass = true;
  z.headerState = 0;
  ProtoResetStatus(record);
  ProtoShowFirstStatus(record);
  TimerStartTicks(d.statusTimer, d.statusInterval);
  d.forceStatus = z.timing = z.fileStarted = false;
  z.savedError = 0;
  SetLastPortError(PortErrNone);
  z.state = ZsStart;
  while (ZmodemStep(record) != 2) {
    // Waiting on the receiver or the line costs no CPU: the release returns as soon as input
    // arrives or a device needs service.
    if (stepOnlyWaited) PortIdle();
  }
  ProtoShowLastStatus(record);
  PortRecord(d.port).stripErrorClass = false;
}

// The order counts: the abort test comes first so that a cancel takes effect in this step, then
// the status, then input, whose result Act reads from the last port error.
int ZmodemStep(FarPtr record) {
  ZmodemRecord& z = ZmodemOf(record);
  ProtocolData& d = ProtoData(record);
  stepOnlyWaited = false;
  SetLastPortError(z.savedError);
  // Once cancelled, the abort test is not called again; otherwise ZmodemCancel could run anew
  // while the error states finish.
  if (GetLastPortError() != ProtoErrCancelled && PortRecord(d.port).abortFunc()) {
    ZmodemCancel(record);
    PortReportError(d.port, ProtoErrCancelled);
    SetLastPortError(ProtoErrCancelled);
    z.state = ZsError;
  }
  if (d.forceStatus || TimerExpired(d.statusTimer)) {
    if (z.timing) d.elapsedTicks = TimerElapsedTicks(d.elapsedTimer);
    ProtoShowStatus(record, false, false);
    TimerStartTicks(d.statusTimer, z.state == ZsDrain ? DrainStatusTicks : d.statusInterval);
    d.forceStatus = false;
  }
  if (IsWaitingState(z.state)) {
    // Input goes before the timer, so an answer that arrives late but ahead of this step is still
    // used.
    if (PortCharReady(d.port)) {
      ReceiveHeader(z, d);
      if (GetLastPortError() == ProtoErrCancelled) z.state = ZsError;
    } else if (TimerExpired(z.headerTimer)) {
      SetLastPortError(PortErrTimedOut);
    } else {
      SetLastPortError(ZmErrNothingYet);
      // ActSendBlock decides this for its own state, since it tests whether the line has room.
      stepOnlyWaited = z.state != ZsSendBlock;
    }
  }
  Act(record, z, d);
  int result = 0;
  switch (z.state) {
    case ZsDone:
      result = 2;
      break;
    case ZsWaitInit:
    case ZsWaitFilePos:
    case ZsBuildBlock:
    case ZsSendBlock:
    case ZsWaitAck:
    case ZsDrain:
    case ZsWaitEofAck:
    case ZsWaitFin:
      result = 1;
      break;
    default:
      result = 0;
  }
  uint16_t e = GetLastPortError();
  // Both codes are events of a single step; left in savedError they would enter the next step as
  // if they were an error.
  if (e == ZmErrHeaderReceived || e == ZmErrNothingYet) SetLastPortError(PortErrNone);
  if (z.headerState == 6) z.headerState = 0;
  z.savedError = GetLastPortError();
  return result;
}

// Takes back from bytesSent an estimate of the file bytes still queued, which are dropped here.
// With 3000 queued and 1024-byte blocks, the overhead of two blocks at 20 bytes is left out, so
// 2960 are subtracted.
void ZmodemCancel(FarPtr record) {
  ProtocolData& d = ProtoData(record);
  int32_t n = PortOutCount(d.port);
  if (n > d.blockSize) d.bytesSent -= n - (n / d.blockSize) * d.blockOverhead;
  PortFlushOutput(d.port);
  Str255 cancel;
  for (int i = 0; i < CancelCans; ++i) cancel += Can;
  for (int i = 0; i < CancelBackspaces; ++i) cancel += Bs;
  PortPutString(d.port, cancel);
  // ZsError flushes the output queue afterwards, which would discard cancel characters that have
  // not left yet.
  PortDrainOutput(d.port, 1);
  SetLastPortError(ProtoErrCancelled);
}

void SendAttention(FarPtr record) {
  ZmodemRecord& z = ZmodemOf(record);
  ProtocolData& d = ProtoData(record);
  for (int i = 0; i < AttentionSize && z.attention[i] != 0; ++i) {
    uint8_t b = z.attention[i];
    if (b == AttentionBreak) {
      PortSendBreak(d.port);
    } else if (b == AttentionPause) {
      DelayTicks(AttentionPauseTicks);
    } else {
      PortPutChar(d.port, b);
      if (GetLastPortError() != PortErrNone) return;
    }
  }
}
