#include "platform/runtime/files.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/dos_files.h"
#include "platform/runtime/runtime.h"
#include "platform/text/control_chars.h"

uint8_t FileMode = 2;

namespace {

constexpr uint8_t CtrlZ = 0x1A;
constexpr uint8_t DefaultFileMode = 2;
constexpr uint8_t TextInputMode = 0;   // read access, compatibility sharing
constexpr uint8_t TextAppendMode = 2;  // read and write access
constexpr uint16_t StandardInput = 0;
constexpr uint16_t StandardOutput = 1;
constexpr uint16_t LastStandardHandle = 2;
// Largest piece handed to one DOS read or write.
constexpr uint32_t MaxTransfer = 0x8000;

bool IsOpenMode(uint16_t mode) {
  return mode == FileModeInput || mode == FileModeOutput || mode == FileModeInOut;
}

// A failure on a file: the run-time error names it.
void FailOn(const File& f, int code) { IoFail(code, f.name.ToStdString()); }
void FailOn(const Text& t, int code) { IoFail(code, t.name); }

template <typename AnyFile>
bool Fail(const AnyFile& file, int code) {
  FailOn(file, code);
  return false;
}

std::string NameOf(const File& f) { return f.name.ToStdString(); }

bool FileReady(File& f) {
  if (IoBlocked()) return false;
  if (!IsOpenMode(f.mode)) return Fail(f, f.mode == FileModeClosed ? IoNotOpen : IoNotAssigned);
  return true;
}

uint8_t* Buf(Text& t) { return t.bufPtr ? t.bufPtr : t.buffer; }

int DosTextClose(Text& t) {
  // The standard handles stay open for the rest of the program.
  if (t.handle <= LastStandardHandle) return 0;
  return DosClose(t.handle);
}

// Positions an append before a Ctrl-Z that ends the last block, as editors of the time left it.
int SeekBeforeEofMark(uint16_t handle) {
  uint32_t size = 0, at = 0;
  if (uint16_t e = DosSeek(handle, SeekFromEnd, 0, &size)) return e;
  uint32_t start = size > TextBufferSize ? size - TextBufferSize : 0;
  uint8_t tail[TextBufferSize];
  uint16_t got = 0;
  if (uint16_t e = DosSeek(handle, SeekFromStart, start, &at)) return e;
  if (uint16_t e = DosRead(handle, tail, size - start, &got)) return e;
  const uint8_t* mark = std::find(tail, tail + got, CtrlZ);
  if (mark == tail + got) return 0;
  if (uint16_t e = DosSeek(handle, SeekFromStart, start + (mark - tail), &at)) return e;
  uint16_t none = 0;
  return DosWrite(handle, tail, 0, &none);
}

void OpenText(Text& t, uint16_t mode) {
  if (IoBlocked()) return;
  if (!t.openFunc || (t.mode != FileModeClosed && !IsOpenMode(t.mode))) {
    FailOn(t, IoNotAssigned);
    return;
  }
  if (IsOpenMode(t.mode)) Close(t);
  if (IoBlocked()) return;
  t.mode = mode;
  t.bufPos = t.bufEnd = 0;
  if (int e = t.openFunc(t)) {
    t.mode = FileModeClosed;
    FailOn(t, e);
  }
}

bool TextReady(Text& t, bool forOutput) {
  if (IoBlocked()) return false;
  if (t.mode == FileModeOutput) return forOutput || Fail(t, IoNotOpenForInput);
  if (t.mode == FileModeInput) return !forOutput || Fail(t, IoNotOpenForOutput);
  return Fail(t, t.mode == FileModeClosed ? IoNotOpen : IoNotAssigned);
}

// The next character without taking it; false at the end of the file or on an error.
bool PeekText(Text& t, uint8_t* c) {
  if (t.bufPos >= t.bufEnd) {
    if (int e = t.inOutFunc(t)) {
      FailOn(t, e);
      return false;
    }
    if (t.bufEnd == 0) return false;
  }
  *c = Buf(t)[t.bufPos];
  return *c != CtrlZ;
}

bool PutText(Text& t, uint8_t c) {
  Buf(t)[t.bufPos++] = c;
  if (t.bufPos < t.bufSize) return true;
  if (int e = t.inOutFunc(t)) return Fail(t, e);
  if (t.bufPos >= t.bufSize) return Fail(t, IoDiskWrite);
  return true;
}

void FlushAfterWrite(Text& t) {
  if (!t.flushFunc) return;
  if (int e = t.flushFunc(t)) FailOn(t, e);
}

Text standardInput;
Text standardOutput;

}  // namespace

int DosTextRead(Text& t) {
  uint16_t done = 0;
  uint16_t e = DosRead(t.handle, Buf(t), t.bufSize, &done);
  t.bufPos = 0;
  t.bufEnd = e ? 0 : done;
  return e;
}

int DosTextWrite(Text& t) {
  uint16_t count = t.bufPos, done = 0;
  t.bufPos = 0;
  if (count == 0) return 0;
  if (uint16_t e = DosWrite(t.handle, Buf(t), count, &done)) return e;
  return done < count ? IoDiskWrite : 0;
}

int DosTextOpen(Text& t) {
  bool standard = t.name[0] == '\0';
  uint16_t e = 0;
  t.closeFunc = DosTextClose;
  t.flushFunc = nullptr;
  if (t.mode == FileModeInput) {
    t.inOutFunc = DosTextRead;
    if (standard)
      t.handle = StandardInput;
    else
      e = DosOpen(t.name, TextInputMode, &t.handle);
    return e;
  }
  t.inOutFunc = DosTextWrite;
  if (standard) {
    t.handle = StandardOutput;
  } else if (t.mode == FileModeInOut) {
    e = DosOpen(t.name, TextAppendMode, &t.handle);
    if (!e && (e = SeekBeforeEofMark(t.handle))) DosClose(t.handle);
  } else {
    e = DosCreate(t.name, 0, &t.handle);
  }
  if (e) return e;
  t.mode = FileModeOutput;
  // A device sees every Write at once; a disk file only when the buffer fills.
  uint16_t info = 0;
  if (DosDeviceInfo(t.handle, &info) == 0 && (info & DevInfoDevice)) t.flushFunc = DosTextWrite;
  return 0;
}

void Assign(File& f, const Str79& name) {
  f = File{};
  f.name = name;
}

void Reset(File& f, uint16_t recordSize) {
  assert(recordSize > 0);
  if (IoBlocked()) return;
  if (IsOpenMode(f.mode)) Close(f);
  if (IoBlocked()) return;
  if (uint16_t e = DosOpen(NameOf(f), FileMode, &f.handle)) return FailOn(f, e);
  f.mode = FileModeInOut;
  f.recordSize = recordSize;
}

void Rewrite(File& f, uint16_t recordSize) {
  assert(recordSize > 0);
  if (IoBlocked()) return;
  if (IsOpenMode(f.mode)) Close(f);
  if (IoBlocked()) return;
  if (uint16_t e = DosCreate(NameOf(f), 0, &f.handle)) return FailOn(f, e);
  f.mode = FileModeInOut;
  f.recordSize = recordSize;
}

void Close(File& f) {
  if (!FileReady(f)) return;
  f.mode = FileModeClosed;
  if (uint16_t e = DosClose(f.handle)) FailOn(f, e);
}

void BlockRead(File& f, void* buffer, uint16_t count, uint16_t* done) {
  if (done) *done = 0;
  if (!FileReady(f)) return;
  uint32_t total = uint32_t(count) * f.recordSize, got = 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (got < total) {
    uint16_t piece = static_cast<uint16_t>(std::min(total - got, MaxTransfer)), n = 0;
    if (uint16_t e = DosRead(f.handle, bytes + got, piece, &n)) return FailOn(f, e);
    got += n;
    if (n < piece) break;
  }
  uint16_t records = static_cast<uint16_t>(got / f.recordSize);
  if (done)
    *done = records;
  else if (records < count)
    FailOn(f, IoReadPastEnd);
}

void BlockWrite(File& f, const void* buffer, uint16_t count, uint16_t* done) {
  if (done) *done = 0;
  if (!FileReady(f)) return;
  uint32_t total = uint32_t(count) * f.recordSize, put = 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (put < total) {
    uint16_t piece = static_cast<uint16_t>(std::min(total - put, MaxTransfer)), n = 0;
    if (uint16_t e = DosWrite(f.handle, bytes + put, piece, &n)) return FailOn(f, e);
    put += n;
    if (n < piece) break;
  }
  uint16_t records = static_cast<uint16_t>(put / f.recordSize);
  if (done)
    *done = records;
  else if (records < count)
    FailOn(f, IoDiskWrite);
}

void Seek(File& f, int32_t record) {
  if (!FileReady(f)) return;
  uint32_t at = 0;
  if (uint16_t e = DosSeek(f.handle, SeekFromStart, record * int32_t(f.recordSize), &at))
    FailOn(f, e);
}

int32_t FilePos(File& f) {
  if (!FileReady(f)) return 0;
  uint32_t at = 0;
  if (uint16_t e = DosSeek(f.handle, SeekFromCurrent, 0, &at)) return FailOn(f, e), 0;
  return static_cast<int32_t>(at / f.recordSize);
}

int32_t FileSize(File& f) {
  if (!FileReady(f)) return 0;
  uint32_t at = 0, end = 0, back = 0;
  if (uint16_t e = DosSeek(f.handle, SeekFromCurrent, 0, &at)) return FailOn(f, e), 0;
  if (uint16_t e = DosSeek(f.handle, SeekFromEnd, 0, &end)) return FailOn(f, e), 0;
  if (uint16_t e = DosSeek(f.handle, SeekFromStart, at, &back)) return FailOn(f, e), 0;
  return static_cast<int32_t>(end / f.recordSize);
}

bool Eof(File& f) {
  if (!FileReady(f)) return true;
  int32_t pos = FilePos(f);
  return IoBlocked() || pos >= FileSize(f);
}

void Erase(File& f) {
  if (IoBlocked()) return;
  if (uint16_t e = DosDelete(NameOf(f))) FailOn(f, e);
}

void Truncate(File& f) {
  if (!FileReady(f)) return;
  uint16_t none = 0;
  if (uint16_t e = DosWrite(f.handle, nullptr, 0, &none)) FailOn(f, e);
}

void Assign(Text& t, const Str79& name) {
  t = Text{};
  t.bufPtr = t.buffer;
  t.openFunc = DosTextOpen;
  std::memcpy(t.name, name.data(), name.Length());
  t.name[name.Length()] = '\0';
}

void Reset(Text& t) { OpenText(t, FileModeInput); }
void Rewrite(Text& t) { OpenText(t, FileModeOutput); }
void Append(Text& t) { OpenText(t, FileModeInOut); }

void Close(Text& t) {
  if (IoBlocked()) return;
  if (!IsOpenMode(t.mode)) return FailOn(t, t.mode == FileModeClosed ? IoNotOpen : IoNotAssigned);
  int e = 0;
  if (t.mode == FileModeOutput && t.bufPos > 0) e = t.inOutFunc(t);
  int closed = t.closeFunc ? t.closeFunc(t) : 0;
  t.mode = FileModeClosed;
  if (e || closed) FailOn(t, e ? e : closed);
}

Str255 ReadLn(Text& t) {
  Str255 line;
  if (!TextReady(t, false)) return line;
  uint8_t c = 0;
  while (PeekText(t, &c)) {
    ++t.bufPos;
    if (c == Lf) break;
    if (c == Cr) {
      if (PeekText(t, &c) && c == Lf) ++t.bufPos;
      break;
    }
    line += c;  // cut at the capacity; the rest of the line is skipped
  }
  return line;
}

uint8_t ReadChar(Text& t) {
  uint8_t c = CtrlZ;
  if (!TextReady(t, false) || !PeekText(t, &c)) return CtrlZ;
  ++t.bufPos;
  return c;
}

void Write(Text& t, const Str255& s) {
  if (!TextReady(t, true)) return;
  for (int i = 1; i <= s.Length(); ++i)
    if (!PutText(t, s[i])) return;
  FlushAfterWrite(t);
}

void WriteLn(Text& t, const Str255& s) {
  if (!TextReady(t, true)) return;
  for (int i = 1; i <= s.Length(); ++i)
    if (!PutText(t, s[i])) return;
  if (!PutText(t, Cr) || !PutText(t, Lf)) return;
  FlushAfterWrite(t);
}

void Flush(Text& t) {
  if (IoBlocked()) return;
  if (!IsOpenMode(t.mode)) return FailOn(t, t.mode == FileModeClosed ? IoNotOpen : IoNotAssigned);
  if (t.mode != FileModeOutput) return;
  if (int e = t.inOutFunc(t)) FailOn(t, e);
}

bool Eof(Text& t) {
  if (!TextReady(t, false)) return true;
  uint8_t c = 0;
  return !PeekText(t, &c);
}

bool Eoln(Text& t) {
  if (!TextReady(t, false)) return true;
  uint8_t c = 0;
  return !PeekText(t, &c) || c == Cr || c == Lf;
}

void Erase(Text& t) {
  if (IoBlocked()) return;
  if (uint16_t e = DosDelete(t.name)) FailOn(t, e);
}

Text& Input() { return standardInput; }
Text& Output() { return standardOutput; }

void ResetFileRuntime() {
  FileMode = DefaultFileMode;
  Assign(standardInput, "");
  standardInput.mode = FileModeInput;
  DosTextOpen(standardInput);
  Assign(standardOutput, "");
  standardOutput.mode = FileModeOutput;
  DosTextOpen(standardOutput);
}
