/*
 * Implements a text-file device through the function pointers of the text record. AssignShared
 * installs SharedOpen; the runtime's Reset, Rewrite or Append then calls it with f.mode telling
 * which was asked, and it installs the read or write, flush and close functions. The sharing bits
 * come from the global FileOpenMode at the time of the open, so a change to it between assigning
 * and opening affects the file.
 */
#include "console/shared_text.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/host_files.h"
#include "platform/dos/dos_files.h"

namespace {

constexpr uint8_t AccessRead = 0;
constexpr uint8_t AccessWrite = 1;
constexpr uint8_t AccessReadWrite = 2;
constexpr uint16_t NormalAttributes = 0;

std::string NameOf(const SharedTextFile& f) {
  return std::string(f.name, strnlen(f.name, TextNameSize));
}

void SetDosOpenMode(SharedTextFile& f, uint16_t mode) {
  f.userData[0] = mode & 0xFF;
  f.userData[1] = mode >> 8;
}

// Marks the record closed and passes the DOS code through, so an open can fail in one return
// statement.
int Failed(SharedTextFile& f, uint16_t code) {
  f.mode = FileModeClosed;
  return code;
}

uint16_t CreateEmpty(const std::string& name) {
  uint16_t handle = 0;
  if (uint16_t e = DosCreate(name, NormalAttributes, &handle)) return e;
  return DosClose(handle);
}

}  // namespace

void AssignShared(SharedTextFile& f, const Str255& name, bool allowRead, bool allowWrite) {
  SetShareMode(allowRead, allowWrite);
  // Overwrites the whole record, including any handle in it, so f must not be open here.
  f = Text{};
  f.handle = SharedNoHandle;
  f.mode = FileModeClosed;
  f.bufSize = TextBufferSize;
  f.bufPtr = f.buffer;
  f.openFunc = SharedOpen;
  // A longer name is cut to leave room for the terminating zero.
  size_t n = std::min<size_t>(name.Length(), TextNameSize - 1);
  std::memcpy(f.name, name.data(), n);
  f.name[n] = '\0';
}

int SharedOpen(SharedTextFile& f) {
  uint8_t access = f.mode == FileModeInput    ? AccessRead
                   : f.mode == FileModeOutput ? AccessWrite
                                              : AccessReadWrite;
  // Keeps the sharing bits and replaces the access bits: 0x22 opened for reading becomes 0x20, and
  // 0x12 opened for writing becomes 0x11.
  uint8_t openMode = (FileOpenMode & ~OpenAccessMask) | access;
  SetDosOpenMode(f, openMode);
  std::string name = NameOf(f);
  f.closeFunc = SharedClose;
  if (f.mode == FileModeInput) {
    f.inOutFunc = SharedRead;
    f.flushFunc = nullptr;
    if (uint16_t e = DosOpen(name, openMode, &f.handle)) return Failed(f, e);
    return 0;
  }
  f.inOutFunc = SharedWrite;
  f.flushFunc = SharedWrite;
  if (f.mode == FileModeOutput) {
    // DosCreate takes no sharing mode, so the file is created or emptied, closed, and then opened
    // again with openMode.
    if (uint16_t e = CreateEmpty(name)) return Failed(f, e);
    if (uint16_t e = DosOpen(name, openMode, &f.handle)) return Failed(f, e);
    return 0;
  }
  if (DosOpen(name, openMode, &f.handle) != 0) {
    if (uint16_t e = CreateEmpty(name)) return Failed(f, e);
    if (uint16_t e = DosOpen(name, openMode, &f.handle)) return Failed(f, e);
  }
  uint32_t end = 0;
  if (uint16_t e = DosSeek(f.handle, SeekFromEnd, 0, &end)) {
    // Closed here: with the record marked closed nothing could close the handle later.
    DosClose(f.handle);
    return Failed(f, e);
  }
  // Append arrives in a mode of its own; once positioned at the end, the file is plain output with
  // an empty buffer.
  f.bufPos = f.bufEnd = 0;
  f.mode = FileModeOutput;
  return 0;
}

int SharedRead(SharedTextFile& f) { return DosTextRead(f); }

int SharedWrite(SharedTextFile& f) { return DosTextWrite(f); }

int SharedClose(SharedTextFile& f) {
  if (uint16_t e = DosClose(f.handle)) return e;
  f.mode = FileModeClosed;
  return 0;
}

uint16_t SharedDosOpenMode(const SharedTextFile& f) {
  return uint16_t(f.userData[0] | (f.userData[1] << 8));
}
