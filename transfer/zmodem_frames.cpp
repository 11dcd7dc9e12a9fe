/*
 * Turns headers and file data into line bytes for the sending side of ZMODEM, and line bytes back
 * into headers. For data, BuildSubpacket must run before SendSubpacket, which sends the bytes left
 * in escapeBuffer and finishes the CRC left in d.crc. Binary output follows the rules of
 * EscapeByte, and lastSent is carried from one piece to the next because a carriage return is
 * judged by the byte before it. ReceiveHeader is a state machine that keeps its place in the
 * record, so a header may arrive spread over several calls.
 */
#include "transfer/zmodem_frames.h"

#include <array>

#include "comm/port_api.h"
#include "comm/port_device_table.h"
#include "support/crc.h"
#include "support/port_error.h"
#include "transfer/proto_errors.h"

namespace {

constexpr char HexDigits[] = "0123456789abcdef";
constexpr uint8_t LfHigh = 0x8A;
// What the register holds after running over data followed by its own inverted CRC, low byte
// first. Comparing with it spares TakeHeaderByte from picking the received CRC apart.
constexpr uint32_t Crc32Residue = 0xDEBB20E3;
constexpr uint8_t HeaderBytes = 5;
// The longest line is 21 bytes either way: hex 4 + 10 + 4 + 3, binary 3 + 2 * (5 + 4) with each
// byte escaped.
constexpr int MaxHeaderLine = 32;

// Headers and frame ends are queued whole without a test for room; the port reports 2921 for
// a byte it cannot take.
void Queue(FarPtr port, const uint8_t* bytes, uint16_t n) {
  if (n == 0) return;
  if (PortOutFree(port) >= n) {
    uint16_t written = 0;
    PortPutBlock(port, bytes, n, written);
    if (written == n) return;
    bytes += written;
    n = static_cast<uint16_t>(n - written);
  }
  // What the block call left over goes byte by byte; the first error stops the loop, so its code
  // is still there for the caller.
  for (uint16_t i = 0; i < n; ++i) {
    PortPutChar(port, bytes[i]);
    if (GetLastPortError() != 0) return;
  }
}

int PutHex(uint8_t* out, uint8_t b) {
  out[0] = HexDigits[b >> 4];
  out[1] = HexDigits[b & 0x0F];
  return 2;
}

// The inverted CRC-32 low byte first, or the CRC-16 high byte first, each byte escaped.
int PutCrc(ZmodemRecord& z, uint32_t crc, uint8_t* out) {
  int n = 0;
  if (z.useCrc32) {
    crc = ~crc;
    for (int i = 0; i < 4; ++i) n += EscapeByte(z, uint8_t(crc >> (8 * i)), out + n);
  } else {
    n += EscapeByte(z, uint8_t(crc >> 8), out + n);
    n += EscapeByte(z, uint8_t(crc), out + n);
  }
  return n;
}

uint32_t FinishCrc16(uint32_t crc) {
  // The two zero bytes push the last data bits through the register. A receiver that runs over the
  // data and this CRC then ends at 0, the test TakeHeaderByte makes.
  return Crc16Update(Crc16Update(static_cast<uint16_t>(crc), 0), 0);
}

int HexValue(uint8_t c) {
  for (int i = 0; i < 16; ++i)
    if (HexDigits[i] == c) return i;
  // Anything but 0-9 and a-f counts as 0 without an error here; the header's CRC has to show
  // whether it mattered.
  return 0;
}

bool IsFlowChar(uint8_t c) { return (c & 0x7F) == Xon || (c & 0x7F) == Xoff; }

// What the escaping asks of each byte, as bits: escaped always (ZDLE, DLE, XON, XOFF and their
// high twins), escaped when the receiver asked for every control character, a carriage return
// (escaped after '@').
constexpr uint8_t EscapeAlways = 0x01, EscapeControl = 0x02, EscapeCr = 0x04;

constexpr std::array<uint8_t, 256> MakeEscapeKinds() {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    uint8_t k = 0;
    // Takes in 0x00-0x1F and 0x80-0x9F. Kinds add up: 0x8D gets EscapeControl and EscapeCr, 0x06.
    if ((b & 0x60) == 0) k |= EscapeControl;
    if (b == 0x10 || b == 0x11 || b == 0x13 || b == 0x18 || b == 0x90 || b == 0x91 || b == 0x93)
      k |= EscapeAlways;
    if ((b & 0x7F) == Cr) k |= EscapeCr;
    t[b] = k;
  }
  return t;
}
constexpr std::array<uint8_t, 256> EscapeKinds = MakeEscapeKinds();

// The kinds that may need an escape under the receiver's flags.
uint8_t EscapeMask(const ZmodemRecord& z) {
  return EscapeAlways | EscapeCr | (z.escapeControls ? EscapeControl : 0);
}

// kind must be masked and not 0; the callers test that first, or a plain letter after '@' would be
// escaped too. EscapeCr alone comes down to the byte before, '@' or 0xC0.
bool NeedsEscape(uint8_t kind, uint8_t lastSent) {
  return (kind & (EscapeAlways | EscapeControl)) || (lastSent & 0x7F) == '@';
}

// One header byte in: type, the four data bytes, then the CRC. True when the header is done
// (good or bad), which ends the pass.
bool TakeHeaderByte(ZmodemRecord& z, ProtocolData& d, uint8_t b, uint8_t& index) {
  bool crc32 = z.headerState == 4;
  if (index == 0) {
    z.rxType = b;
    z.rxCrc = crc32 ? 0xFFFFFFFF : 0;
  } else if (index < HeaderBytes) {
    z.rxHeader[index - 1] = b;
  }
  z.rxCrc = crc32 ? Crc32Update(z.rxCrc, b) : Crc16Update(static_cast<uint16_t>(z.rxCrc), b);
  ++index;
  // Nine bytes with CRC-32, seven with CRC-16. The CRC's own bytes run through the register but
  // are not stored.
  if (index < HeaderBytes + (crc32 ? 4 : 2)) return false;
  bool good = crc32 ? z.rxCrc == Crc32Residue : (z.rxCrc & 0xFFFF) == 0;
  if (good) {
    z.headerState = 6;
    SetLastPortError(ZmErrHeaderReceived);
  } else {
    PortReportError(d.port, ZmErrBadHeaderReport);
    ++d.totalErrors;
    z.headerState = 0;
  }
  return true;
}

}  // namespace

int EscapeByte(ZmodemRecord& z, uint8_t b, uint8_t* out) {
  uint8_t kind = EscapeKinds[b] & EscapeMask(z);
  if (!kind || !NeedsEscape(kind, z.lastSent)) {
    out[0] = b;
    z.lastSent = b;
    return 1;
  }
  out[0] = ZDLE;
  out[1] = b ^ 0x40;
  // The byte as it went out, not b: the '@' rule looks at the line.
  z.lastSent = out[1];
  return 2;
}

void SendHexHeader(ZmodemRecord& z, ProtocolData& d, uint8_t type) {
  uint8_t line[MaxHeaderLine];
  int n = 0;
  line[n++] = ZPAD;
  line[n++] = ZPAD;
  line[n++] = ZDLE;
  line[n++] = ZHEX;
  uint16_t crc = 0;
  uint8_t bytes[HeaderBytes] = {type, z.txHeader[0], z.txHeader[1], z.txHeader[2], z.txHeader[3]};
  for (uint8_t b : bytes) {
    n += PutHex(line + n, b);
    crc = Crc16Update(crc, b);
  }
  crc = static_cast<uint16_t>(FinishCrc16(crc));
  n += PutHex(line + n, uint8_t(crc >> 8));
  n += PutHex(line + n, uint8_t(crc));
  line[n++] = Cr;
  line[n++] = LfHigh;
  // The XON restarts a peer that a stray XOFF has stopped; ZFIN and ZACK go without it.
  if (type != ZFIN && type != ZACK) line[n++] = Xon;
  Queue(d.port, line, static_cast<uint16_t>(n));
}

void SendBinaryHeader(ZmodemRecord& z, ProtocolData& d, uint8_t type) {
  z.useCrc32 = z.receiverCrc32;
  uint8_t line[MaxHeaderLine];
  int n = 0;
  line[n++] = ZPAD;
  line[n++] = ZDLE;
  line[n++] = z.useCrc32 ? ZBIN32 : ZBIN;
  uint32_t crc = z.useCrc32 ? 0xFFFFFFFF : 0;
  uint8_t bytes[HeaderBytes] = {type, z.txHeader[0], z.txHeader[1], z.txHeader[2], z.txHeader[3]};
  for (uint8_t b : bytes) {
    n += EscapeByte(z, b, line + n);
    crc = z.useCrc32 ? Crc32Update(crc, b) : Crc16Update(static_cast<uint16_t>(crc), b);
  }
  if (!z.useCrc32) crc = FinishCrc16(crc);
  n += PutCrc(z, crc, line + n);
  Queue(d.port, line, static_cast<uint16_t>(n));
}

void BuildSubpacket(ZmodemRecord& z, ProtocolData& d) {
  z.useCrc32 = z.receiverCrc32;
  const uint8_t* raw = FarAs<uint8_t>(z.rawBuffer);
  uint8_t* out = FarAs<uint8_t>(z.escapeBuffer);
  uint16_t n = 0;
  // Runs over the raw bytes and stays unfinished, because the frame end belongs to the CRC too and
  // is added in SendSubpacket.
  d.crc = z.useCrc32 ? Crc32Block(0xFFFFFFFF, raw, z.dataLength) : Crc16Block(0, raw, z.dataLength);
  // Most bytes need no escape: one look in the table, and the last byte sent is kept in hand.
  uint8_t mask = EscapeMask(z);
  uint8_t last = z.lastSent;
  // escapeBuffer needs room for twice dataLength, for the case that each byte is escaped: 2048 for
  // 1024.
  for (uint16_t i = 0; i < z.dataLength; ++i) {
    uint8_t b = raw[i];
    uint8_t kind = EscapeKinds[b] & mask;
    if (!kind || !NeedsEscape(kind, last)) {
      out[n++] = b;
      last = b;
    } else {
      out[n++] = ZDLE;
      out[n++] = last = b ^ 0x40;
    }
  }
  z.lastSent = last;
  z.escapedLength = n;
}

void SendSubpacket(ZmodemRecord& z, ProtocolData& d) {
  if (z.escapedLength) {
    uint16_t written = 0;
    PortPutBlock(d.port, FarAs<uint8_t>(z.escapeBuffer), z.escapedLength, written);
  }
  uint32_t crc = d.crc;
  // useCrc32 may have been set by a header since the build; the subpacket keeps its own.
  z.useCrc32 = z.receiverCrc32;
  if (z.useCrc32) {
    crc = Crc32Update(crc, z.frameEnd);
  } else {
    crc = FinishCrc16(Crc16Update(static_cast<uint16_t>(crc), z.frameEnd));
  }
  uint8_t tail[16];
  int n = 0;
  tail[n++] = ZDLE;
  tail[n++] = z.frameEnd;
  n += PutCrc(z, crc, tail + n);
  if (z.frameEnd == ZCRCW) tail[n++] = Xon;
  Queue(d.port, tail, static_cast<uint16_t>(n));
  // The counts move by bytes of the file, not by the longer escaped form.
  d.filePos += z.dataLength;
  d.bytesSent += z.dataLength;
  d.bytesRemaining -= z.dataLength;
  d.forceStatus = true;
}

void ReceiveHeader(ZmodemRecord& z, ProtocolData& d) {
  SetLastPortError(ZmErrNothingYet);
  while (PortCharReady(d.port)) {
    uint8_t ch = 0;
    PortGetChar(d.port, ch);
    SetLastPortError(ZmErrNothingYet);
    if (z.headerState <= 2) {
      if (ch == Xon || ch == Xoff) continue;
      ch &= 0x7F;
      if (ch == Can) {
        if (++z.canCount >= 5) {
          PortReportError(d.port, ProtoErrCancelled);
          return;
        }
      } else {
        z.canCount = 0;
      }
      switch (z.headerState) {
        case 0:
          if (ch == ZPAD) z.headerState = 1;
          break;
        case 1:
          // Further ZPADs stay in state 1, so one or two before the ZDLE both work; anything else
          // starts the hunt again.
          z.headerState = ch == ZPAD ? 1 : ch == ZDLE ? 2 : 0;
          break;
        default:
          // This byte names the format. Indexes and flags are cleared here, so a header broken off
          // earlier leaves nothing behind.
          z.hexIndex = z.binaryIndex = 0;
          z.hexPending = z.zdlePending = z.ignoredChar = false;
          z.headerState = ch == ZBIN ? 3 : ch == ZBIN32 ? 4 : ch == ZHEX ? 5 : 0;
          break;
      }
      continue;
    }
    if (z.headerState == 5) {
      if (ch == Can) {
        if (++z.canCount >= 5) {
          PortReportError(d.port, ProtoErrCancelled);
          return;
        }
      } else {
        z.canCount = 0;
      }
      int digit = HexValue(ch);
      if (!z.hexPending) {
        // 'a' then '3': 160 is kept, then 160 + 3 gives 0xA3. The half is kept in the record, as
        // the second digit may come in a later call.
        z.hexHigh = static_cast<uint8_t>(digit * 16);
        z.hexPending = true;
        continue;
      }
      z.hexPending = false;
      if (TakeHeaderByte(z, d, static_cast<uint8_t>(z.hexHigh + digit), z.hexIndex)) return;
      continue;
    }
    // A binary header byte.
    z.ignoredChar = IsFlowChar(ch);
    // A flow character between a ZDLE and its byte is dropped as well; zdlePending stays set for
    // the next one.
    if (z.ignoredChar) continue;
    uint8_t b = ch;
    if (z.zdlePending) {
      z.zdlePending = false;
      if (ch == Can) {
        if (++z.canCount >= 5) {
          PortReportError(d.port, ProtoErrCancelled);
          return;
        }
      } else {
        z.canCount = 0;
      }
      switch (ch) {
        case ZRUB0:
          b = 0x7F;
          break;
        case ZRUB1:
          b = 0xFF;
          break;
        case ZCRCE:
          SetLastPortError(ZmErrFrameEndCrcE);
          return;
        case ZCRCG:
          SetLastPortError(ZmErrFrameEndCrcG);
          return;
        case ZCRCQ:
          SetLastPortError(ZmErrFrameEndCrcQ);
          return;
        case ZCRCW:
          SetLastPortError(ZmErrFrameEndCrcW);
          return;
        default:
          b = ch ^ 0x40;
      }
    } else if (ch == ZDLE) {
      // A run of CANs is counted here and in the escaped branch by turns. From 0, the fifth passes
      // here and the sixth ends the pass there.
      if (++z.canCount >= 6) {
        PortReportError(d.port, ProtoErrCancelled);
        return;
      }
      z.zdlePending = true;
      continue;
    } else {
      z.canCount = 0;
    }
    if (TakeHeaderByte(z, d, b, z.binaryIndex)) return;
  }
}
