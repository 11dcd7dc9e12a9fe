/*
 * Supplies a file transfer with the files of a mask, their bytes in blocks and the figures for a
 * status display. ProtoInit allocates the ProtocolData and its read buffer and puts the default
 * operations into the record's function pointers; ProtoDone frees both. For each file the order is
 * ProtoNextFile, ProtoPrepareRead, ProtoReadBlock until it returns true, then ProtoFinishRead. The
 * caller sets pathName before preparing and moves filePos between blocks, as nothing here does.
 * Failures are reported on the record's port through PortReportError.
 */
#include "transfer/protocol_data.h"

#include <cstring>

#include "comm/port_api.h"
#include "comm/port_device_table.h"
#include "comm/port_errors.h"
#include "core/host_files.h"
#include "platform/dos/dos.h"
#include "platform/machine/clock.h"
#include "platform/machine/interrupts.h"
#include "platform/runtime/runtime.h"
#include "support/alloc.h"
#include "support/crc.h"
#include "support/paths.h"
#include "support/port_error.h"
#include "support/send_file_mode.h"
#include "transfer/proto_errors.h"

namespace {

constexpr int32_t WholeFile = 0x7FFFFFFF;
constexpr uint16_t DosSetDta = 0x1A00;
constexpr uint16_t DosGetDta = 0x2F00;
constexpr uint16_t DosFindFirst = 0x4E00;
constexpr uint16_t DosFindNext = 0x4F00;
constexpr uint16_t DosGetFileTime = 0x5700;
constexpr uint16_t MaskTextSize = 80;
constexpr uint16_t LongPathBufferSize = 261;

void NoStatus(FarPtr, bool, bool) {}

// Opens read-only with the deny-none mode of a file to send; the I/O result, 0 on success.
uint16_t OpenForSending(File& f, const Str79& path, uint8_t& savedMode) {
  savedMode = FileOpenMode;
  FileOpenMode = SendFileMode;
  Assign(f, path);
  // With checking off, a failed Reset comes back through IOResult as a code to return. The
  // caller's checking state and the global FileOpenMode are put back on success and failure alike.
  bool checking = IoChecking();
  SetIoChecking(false);
  Reset(f, 1);
  uint16_t e = static_cast<uint16_t>(IOResult());
  SetIoChecking(checking);
  FileOpenMode = savedMode;
  return e;
}

// DOS returns the date in DX and the time in CX, packed here with the date high; 0 means the call
// failed.
uint32_t FileDosTime(const File& f) {
  Registers r;
  r.ax = DosGetFileTime;
  r.bx = f.handle;
  MsDos(r);
  if (r.Carry()) return 0;
  return (uint32_t(r.dx) << 16) | r.cx;
}

// p must point into the machine's memory, within the first megabyte, for the segment to fit 16
// bits. Linear 0x12345 becomes 1234:0005.
FarPtr FarOf(const void* p) {
  uint32_t linear = static_cast<uint32_t>(static_cast<const uint8_t*>(p) - MemoryBase());
  return FarPtr(static_cast<uint16_t>(linear >> 4), static_cast<uint16_t>(linear & 0xF));
}

// One step of the DOS directory search on searchRec, with the program's DTA put back after it;
// the DOS answer (0 found).
uint16_t DosSearch(ProtocolData& d, bool first) {
  Registers r;
  r.ax = DosGetDta;
  MsDos(r);
  FarPtr saved(r.es, r.bx);
  // The record serves as the DTA, where DOS keeps its place in the search. A next step therefore
  // needs the same record, untouched since the first.
  FarPtr rec = FarOf(d.searchRec);
  r = Registers{};
  r.ax = DosSetDta;
  r.ds = rec.segment;
  r.dx = rec.offset;
  MsDos(r);
  uint16_t result = 0;
  if (first) {
    // DOS reads the mask as ASCIZ text from memory it can address.
    FarPtr text;
    if (!TryAlloc(text, MaskTextSize)) {
      result = DosInsufficientMemory;
    } else {
      // A mask of 79 characters and its closing NUL just fill the 80 bytes.
      uint8_t* p = FarAs<uint8_t>(text);
      std::memcpy(p, d.fileMask.chars, d.fileMask.length);
      p[d.fileMask.length] = 0;
      r = Registers{};
      r.ax = DosFindFirst;
      r.cx = SendSearchAttributes;
      r.ds = text.segment;
      r.dx = text.offset;
      MsDos(r);
      result = r.Carry() ? r.ax : 0;
      ReleaseBlock(text, MaskTextSize);
    }
  } else {
    r = Registers{};
    r.ax = DosFindNext;
    MsDos(r);
    result = r.Carry() ? r.ax : 0;
  }
  // Reached after each outcome above, a failed allocation included, so the DTA does not stay
  // pointed at searchRec.
  r = Registers{};
  r.ax = DosSetDta;
  r.ds = saved.segment;
  r.dx = saved.offset;
  MsDos(r);
  return result;
}

// INT 21h AX=7160h CL=02h: the long form of a path, from a DOS that has long names.
constexpr uint16_t DosLongNames = 0x7160;
constexpr uint8_t LongPathOfName = 0x02;

// False from a DOS without long names (it answers AX=7100h) or for a path it cannot resolve.
bool LongPathName(const Str79& path, Str255& longPath) {
  FarPtr text;
  if (!TryAlloc(text, MaskTextSize + LongPathBufferSize)) return false;
  char* in = FarAs<char>(text);
  std::memcpy(in, path.chars, path.length);
  in[path.length] = 0;
  // One block serves both texts: the path in the first 80 bytes, the answer in the 261 after them.
  FarPtr out(text.segment, uint16_t(text.offset + MaskTextSize));
  Registers r;
  r.ax = DosLongNames;
  r.SetCl(LongPathOfName);
  r.ds = text.segment;
  r.si = text.offset;
  r.es = out.segment;
  r.di = out.offset;
  MsDos(r);
  bool ok = !r.Carry();
  if (ok) {
    const char* got = FarAs<char>(out);
    longPath = Str255(std::string_view(got, strnlen(got, LongPathBufferSize)));
  }
  ReleaseBlock(text, MaskTextSize + LongPathBufferSize);
  return ok;
}

// The name fills the end of the 43-byte search record: 0x1E + 13 = 43, room for an 8.3 name and
// its NUL.
constexpr int DtaNameOffset = 0x1E;
constexpr int DtaNameLength = 13;

}  // namespace

const DayTime UnixEpoch{DateToDayNumber(1, 1, 1970), 0};

ProtocolData& ProtoData(FarPtr protocol) { return *FarAs<ProtocolData>(*FarAs<FarPtr>(protocol)); }

void ProtoInit(FarPtr& data, FarPtr port, uint16_t options) {
  SetLastPortError(PortErrNone);
  if (!TryAlloc(data, sizeof(ProtocolData))) {
    PortReportError(port, PortErrNoMemory);
    return;
  }
  FarPtr buffer;
  if (!TryAlloc(buffer, ReadBufferSize)) {
    // The record is given back too, so a failed start keeps no memory.
    ReleaseBlock(data, sizeof(ProtocolData));
    PortReportError(port, PortErrNoMemory);
    return;
  }
  ProtocolData& d = *FarAs<ProtocolData>(data);
  // The block is raw memory until this assignment gives each field its default; the settings below
  // must follow it.
  d = ProtocolData{};
  d.port = port;
  d.readBuffer = buffer;
  d.statusProc = NoStatus;
  d.handshakeWait = 182;
  d.retryLimit = 10;
  d.blockSize = 128;
  d.nextFile = ProtoNextFile;
  d.options = options;
  d.dataWait = 1092;
  d.statusInterval = 91;
  d.blockOverhead = 0;
  d.prepareRead = ProtoPrepareRead;
  d.readBlock = ProtoReadBlock;
  d.finishRead = ProtoFinishRead;
  d.fileOpen = false;
}

void ProtoDone(FarPtr& data) {
  if (data.IsNil()) return;
  // The read buffer goes first, because the pointer to it lives in the record freed next. The file
  // is not closed here; ProtoFinishRead does that.
  ReleaseBlock(FarAs<ProtocolData>(data)->readBuffer, ReadBufferSize);
  ReleaseBlock(data, sizeof(ProtocolData));
}

void ProtoSetStatusProc(FarPtr protocol, ProtoStatusProc proc) {
  // A null procedure becomes NoStatus, so ProtoShowStatus can call through the pointer without a
  // test.
  ProtoData(protocol).statusProc = proc ? proc : NoStatus;
}

// Leaves firstSearch as it is; ProtoNextFile starts a new search for the mask when that flag is
// true.
void ProtoSetFileMask(FarPtr protocol, const Str255& mask) { ProtoData(protocol).fileMask = mask; }

Str79 ProtoFileName(FarPtr protocol) { return JustFileName(ProtoData(protocol).pathName); }
int32_t ProtoFileSize(FarPtr protocol) { return ProtoData(protocol).fileSize; }

// With bytesSent 10000, blockSize 1024, blockOverhead 20 and 3000 bytes queued, two whole blocks
// are waiting: 3000 - 40 = 2960 data bytes, so 7040 have gone. Less than one block queued is
// ignored. blockSize must not be 0.
int32_t ProtoBytesTransferred(FarPtr protocol) {
  ProtocolData& d = ProtoData(protocol);
  int32_t n = PortOutCount(d.port);
  if (n < d.blockSize) return d.bytesSent;
  int32_t result = d.bytesSent - (n - (n / d.blockSize) * d.blockOverhead);
  return result > 0 ? result : 0;
}

int32_t ProtoBytesRemaining(FarPtr protocol) {
  int32_t left = ProtoData(protocol).fileSize - ProtoBytesTransferred(protocol);
  return left > 0 ? left : 0;
}

int32_t ProtoElapsedTicks(FarPtr protocol) { return ProtoData(protocol).elapsedTicks; }
uint16_t ProtoTotalErrors(FarPtr protocol) { return ProtoData(protocol).totalErrors; }
int32_t ProtoInitialOffset(FarPtr protocol) { return ProtoData(protocol).initialOffset; }

void ProtoShowStatus(FarPtr protocol, bool starting, bool ending) {
  uint16_t kept = GetLastPortError();
  if (kept == ZmErrHeaderReceived || kept == ZmErrNothingYet) SetLastPortError(PortErrNone);
  ProtoData(protocol).statusProc(protocol, starting, ending);
  // Put back whatever the status procedure did, so a display cannot change the outcome the
  // transfer reads next.
  SetLastPortError(kept);
}

// statusDepth counts nested openings. Two openings followed by two closings pass starting as true,
// false and ending as false, true; the count is therefore raised after the call here and lowered
// before it when closing.
void ProtoShowFirstStatus(FarPtr protocol) {
  ProtocolData& d = ProtoData(protocol);
  ProtoShowStatus(protocol, d.statusDepth == 0, false);
  ++d.statusDepth;
}

void ProtoShowLastStatus(FarPtr protocol) {
  ProtocolData& d = ProtoData(protocol);
  // A closing call without an opening one is ignored, which keeps the unsigned count from
  // wrapping.
  if (d.statusDepth == 0) return;
  --d.statusDepth;
  ProtoShowStatus(protocol, false, d.statusDepth == 0);
}

void ProtoResetStatus(FarPtr protocol) {
  ProtocolData& d = ProtoData(protocol);
  // While a display is open, the file's size and remaining bytes survive the reset; the running
  // counts below are cleared either way.
  if (d.statusDepth == 0) {
    d.fileSize = 0;
    d.bytesRemaining = 0;
  }
  d.bytesSent = 0;
  d.elapsedTicks = 0;
  d.retries = 0;
  d.totalErrors = 0;
}

bool ProtoNextFile(FarPtr protocol, Str79& name) {
  ProtocolData& d = ProtoData(protocol);
  SetLastPortError(PortErrNone);
  name = Str79();
  if (d.fileMask.Empty()) {
    PortReportError(d.port, ProtoErrNoFileName);
    SetLastPortError(ProtoErrNoFileName);
    return false;
  }
  uint16_t answer = 0;
  if (d.firstSearch) {
    answer = DosSearch(d, true);
    d.firstSearch = false;
    // No match is an error on the first search alone. On later searches the same answers are the
    // normal end of the list and return false without a report.
    if (answer == DosNoMoreFiles || answer == DosFileNotFound) {
      PortReportError(d.port, ProtoErrNoFiles);
      return false;
    }
  } else {
    answer = DosSearch(d, false);
  }
  if (answer == 0) {
    const uint8_t* found = d.searchRec + DtaNameOffset;
    size_t n = strnlen(reinterpret_cast<const char*>(found), DtaNameLength);
    Str255 full = AddBackslash(JustPath(d.fileMask));
    full.Append(found, n);
    name = full;
    // The found name is the 8.3 one; for an alias a DOS with long names tells the file's own,
    // and the receiver gets that whenever it fits.
    Str255 longName;
    // The last test tells an alias from a name that is already 8.3: README.TXT stays as found,
    // while LONGFI~1.TXT takes its long name. The directory is kept as the mask gave it.
    if (LongPathName(name, longName) && longName.Length() <= Str79::kCapacity &&
        UpperCase(JustFileName(longName)) != Str79(Str255::FromBytes(found, n)))
      name = AddBackslash(JustPath(d.fileMask)) + JustFileName(longName);
    return true;
  }
  if (answer == DosPathNotFound) PortReportError(d.port, ProtoErrNoDirectory);
  return false;
}

// Searches with a temporary record, so the search position of a running transfer is not disturbed.
bool ProtoMaskMatches(const Str255& mask) {
  FarPtr block;
  if (!TryAlloc(block, sizeof(ProtocolData))) return true;
  // The search record must be where DOS can address it, as the transfer's own is.
  ProtocolData& d = *FarAs<ProtocolData>(block);
  d = ProtocolData{};
  d.fileMask = mask;
  uint16_t answer = DosSearch(d, true);
  ReleaseBlock(block, sizeof(ProtocolData));
  return answer == 0;
}

void ProtoPrepareRead(FarPtr protocol) {
  ProtocolData& d = ProtoData(protocol);
  SetLastPortError(PortErrNone);
  // A second call for an open file changes nothing, so its read window survives.
  if (d.fileOpen) return;
  if (d.pathName.Empty()) {
    PortReportError(d.port, DosFileNotFound);
    return;
  }
  if (uint16_t e = OpenForSending(d.file, d.pathName, d.savedFileMode)) {
    PortReportError(d.port, e);
    return;
  }
  d.fileSize = FileSize(d.file);
  d.bytesRemaining = d.fileSize;
  ProtoShowStatus(protocol, false, false);
  d.fileTime = FileDosTime(d.file);
  // An empty window makes the first read of any bytes load the buffer. filePos is left to the
  // caller, who may start past 0.
  d.bufStart = d.bufEnd = d.lastPos = 0;
  d.eofInBuffer = false;
  d.fileOpen = true;
}

// The buffer holds the file from bufStart up to bufEnd. count may be at most ReadBufferSize, and
// buffer must have room for the count asked, since that many bytes are copied even when count is
// then cut.
bool ProtoReadBlock(FarPtr protocol, uint8_t* buffer, uint16_t& count) {
  ProtocolData& d = ProtoData(protocol);
  SetLastPortError(PortErrNone);
  uint8_t* rb = ProtoReadBuffer(d);
  // A jump past the window or a step back from the last read empties it at filePos, so keep
  // becomes 0 and the data is read afresh.
  if (d.filePos > d.bufEnd) d.bufEnd = d.filePos;
  if (d.filePos < d.lastPos) d.bufEnd = d.filePos;
  if (d.filePos + count > d.bufEnd) {
    // Unread bytes move to the front and the rest is filled behind them. With a window of 0 to
    // 8192, filePos 8000 and count 1024, 192 bytes are kept, 8000 are read at 8192, and the window
    // becomes 8000 to 16192.
    uint16_t keep = static_cast<uint16_t>(d.bufEnd - d.filePos);
    if (keep) std::memmove(rb, rb + (d.filePos - d.bufStart), keep);
    bool checking = IoChecking();
    SetIoChecking(false);
    Seek(d.file, d.bufEnd);
    uint16_t got = 0;
    uint16_t e = static_cast<uint16_t>(IOResult());
    if (e == 0) {
      BlockRead(d.file, rb + keep, static_cast<uint16_t>(ReadBufferSize - keep), &got);
      e = static_cast<uint16_t>(IOResult());
    }
    SetIoChecking(checking);
    if (e != 0) {
      PortReportError(d.port, e);
      // A failed read looks like the end of the file with no data; the error reported on the port
      // tells them apart.
      count = 0;
      return true;
    }
    d.bufStart = d.filePos;
    d.bufEnd = d.filePos + ReadBufferSize;
    // A short read marks the end of the file. bufEnd still covers the padding, so a last partial
    // block needs no further read.
    if (keep + got < ReadBufferSize) {
      std::memset(rb + keep + got, ReadBufferPad, ReadBufferSize - keep - got);
      d.eofPos = d.bufStart + keep + got;
      d.eofInBuffer = true;
    } else {
      d.eofInBuffer = false;
    }
  }
  std::memcpy(buffer, rb + (d.filePos - d.bufStart), count);
  d.lastPos = d.filePos;
  // A 10000-byte file read at 9024 for 1024 bytes gives count 976 and true. A file of exactly 8192
  // bytes gives false for its last full block, then true with count 0.
  if (d.eofInBuffer && d.filePos + count >= d.eofPos) {
    count = static_cast<uint16_t>(d.eofPos - d.filePos);
    return true;
  }
  return false;
}

uint16_t ProtoFinishRead(FarPtr protocol) {
  ProtocolData& d = ProtoData(protocol);
  if (!d.fileOpen) return 0;
  bool checking = IoChecking();
  SetIoChecking(false);
  Close(d.file);
  uint16_t e = static_cast<uint16_t>(IOResult());
  SetIoChecking(checking);
  // Cleared even when Close fails, so a repeated call returns 0 without touching the file.
  d.fileOpen = false;
  return e;
}

// Uses its own file and buffer, leaving the transfer's open file and read window alone. Returns 0
// after reporting a failed allocation or open.
uint32_t FileCrc32(FarPtr protocol, const Str79& path, int32_t maxBytes) {
  ProtocolData& d = ProtoData(protocol);
  SetLastPortError(PortErrNone);
  if (maxBytes == 0) maxBytes = WholeFile;
  FarPtr buffer;
  if (!TryAlloc(buffer, ReadBufferSize)) {
    PortReportError(d.port, ErrorClassStep + PortErrNoMemory);
    return 0;
  }
  File f;
  uint8_t saved = 0;
  if (uint16_t e = OpenForSending(f, path, saved)) {
    PortReportError(d.port, static_cast<uint16_t>(ErrorClassStep + e));
    ReleaseBlock(buffer, ReadBufferSize);
    return 0;
  }
  uint8_t* bytes = FarAs<uint8_t>(buffer);
  uint32_t crc = 0xFFFFFFFF;
  int32_t total = 0;
  bool checking = IoChecking();
  SetIoChecking(false);
  for (;;) {
    uint16_t got = 0;
    BlockRead(f, bytes, ReadBufferSize, &got);
    if (IOResult() != 0) break;
    uint16_t use = got;
    if (maxBytes != WholeFile) {
      // With maxBytes 10000 in a longer file, the second read brings 8192 bytes but 1808 are used.
      // total counts what was read, so it then passes the limit and ends the loop. For a whole
      // file total stays 0 and an empty read ends it.
      if (total + got > maxBytes) use = static_cast<uint16_t>(maxBytes - total);
      total += got;
    }
    crc = Crc32Block(crc, bytes, use);
    if (got == 0 || total >= maxBytes) break;
  }
  Close(f);
  // Takes the result of Close before checking is restored; the CRC does not depend on it.
  IOResult();
  SetIoChecking(checking);
  ReleaseBlock(buffer, ReadBufferSize);
  return crc;
}

// Unpacks day, month and years since 1980 from the high word, and hour, minute and two-second
// units from the low one. 0x582153CA is 1 January 2024 10:30:20, which gives 1704105020 on a host
// at UTC and 3600 less where the offset is 3600.
uint32_t DosTimeToUnix(uint32_t dosTime) {
  uint16_t date = dosTime >> 16, time = dosTime & 0xFFFF;
  int day = date & 0x1F, month = (date >> 5) & 0x0F, year = 1980 + (date >> 9);
  int hour = time >> 11, minute = (time >> 5) & 0x3F, second = (time & 0x1F) * 2;
  DayTime t{DateToDayNumber(day, month, year), TimeToSeconds(hour, minute, second)};
  // Shifts nothing while TimeZoneHours is 0; another value would add to the host's offset below,
  // and beyond nine hours it would not fit int16_t.
  DayTimeAdd(t, t, 0, -int16_t(TimeZoneHours * 3600));
  // A DOS time is the host's local time: the receiver gets the moment itself, in UTC.
  DayTimeAdd(t, t, 0,
             -HostUtcOffsetSeconds(DateTime{year, month, day, hour, minute, second, 0, 0}));
  // DOS dates run from 1980 to 2107, after the epoch and near enough for the day count to fit 16
  // bits.
  uint16_t days = 0;
  int32_t seconds = 0;
  DayTimeDiff(t, UnixEpoch, days, seconds);
  return uint32_t(days) * 86400u + uint32_t(seconds);
}

// Fills from the last digit back, three bits at a time, so 8 gives 000000000010. 32 bits need at
// most eleven octal digits, which makes the first character 0 for every value.
Str12 OctalText12(uint32_t value) {
  Str12 s;
  s.SetLength(12);
  for (int i = 12; i >= 1; --i) {
    s[i] = "01234567"[value & 7];
    value >>= 3;
  }
  return s;
}
