/*
 * Implements DOS file handles on top of host file descriptors. A handle indexes the current
 * process's table of bytes, and the byte found there indexes systemFiles, whose entry holds the
 * device kind or descriptor, the access mode and a reference count. The Int21 routines move
 * registers and emulated memory to and from the Dos* calls, which do the work and answer 0 or a
 * DOS error. An open finds free slots, opens the host file, registers its sharing and then fills
 * the slots; a close drops one reference, and the last one releases the file. BootDosFiles sets up
 * the standard devices and installs the services.
 */
#include "platform/dos/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_console.h"
#include "platform/dos/dos_fcb.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/drives.h"
#include "platform/dos/psp.h"
#include "platform/dos/share.h"
#include "platform/machine/clock.h"
#include "platform/machine/interrupts.h"

namespace {

constexpr uint16_t DosSeekError = 25;
// Handle table entries are system file numbers of one byte: more handles than that cannot be.
constexpr int MaxHandleCount = 255;
constexpr int UniqueNameTries = 1000;
// Each standard device entry is held by the program's handles and by its parent's.
constexpr int StandardReferences = 2;
// Network file systems, by their statfs magic numbers.
constexpr long RemoteFileSystems[] = {0x6969 /* NFS */, 0x517B /* SMB */,
                                      static_cast<long>(0xFF534D42) /* CIFS */,
                                      static_cast<long>(0xFE534D42) /* SMB2 */};

enum class FileKind { Free, Console, StandardError, Nul, Disk };

// An entry is free when refs is 0; the lookups test that and not kind. Handles that share an entry
// also share its descriptor, and with it the file position.
struct OpenFile {
  FileKind kind = FileKind::Free;
  int refs = 0;
  int fd = -1;
  int shareToken = 0;
  OpenKind open;
  int drive = 0;
  bool written = false;
  std::string hostPath;
};

OpenFile systemFiles[SystemFileCount];
// The handle table used before any program's PSP exists.
uint8_t bootHandles[kDefaultHandles];

// With boot set, table is not used and the entries are in bootHandles.
struct HandleTable {
  FarPtr table;
  int count = kDefaultHandles;
  bool boot = false;
};

// Looked up anew for each operation, because the current PSP can change and AH=67h can move the
// table. A nil table pointer in the PSP falls back to the table inside the PSP with the default
// count, whatever count the PSP states.
HandleTable CurrentTable() {
  uint16_t psp = CurrentPsp();
  if (psp == 0) return HandleTable{FarPtr(), kDefaultHandles, true};
  FarPtr table = FarPtr::FromPacked(PeekD(Linear(psp, PspHandleTablePtr)));
  int count = PeekW(Linear(psp, PspHandleCount));
  if (table.IsNil()) return HandleTable{FarPtr(psp, PspHandleTable), kDefaultHandles, false};
  return HandleTable{table, count, false};
}

uint8_t Entry(const HandleTable& t, int h) {
  return t.boot ? bootHandles[h] : PeekB(Linear(t.table) + h);
}

// Changes the table byte only. Whoever calls this must keep the reference count of the system file
// in step.
void SetEntry(const HandleTable& t, int h, uint8_t sfn) {
  if (t.boot)
    bootHandles[h] = sfn;
  else
    PokeB(Linear(t.table) + h, sfn);
}

// Gives nullptr for a handle beyond the table, for an entry that is no system file number, and for
// a system file without references. The Dos* calls turn that into DosInvalidHandle.
OpenFile* FileOf(uint16_t handle) {
  HandleTable t = CurrentTable();
  if (handle >= t.count) return nullptr;
  uint8_t sfn = Entry(t, handle);
  if (sfn >= SystemFileCount || systemFiles[sfn].refs == 0) return nullptr;
  return &systemFiles[sfn];
}

// Searches upwards, so the lowest free handle is taken. Programs redirect output that way: close
// handle 1, duplicate a file, and the copy becomes handle 1.
int FreeHandle() {
  HandleTable t = CurrentTable();
  for (int h = 0; h < t.count; ++h)
    if (Entry(t, h) == HandleUnused) return h;
  return -1;
}

int FreeSystemFile() {
  for (int i = 0; i < SystemFileCount; ++i)
    if (systemFiles[i].refs == 0) return i;
  return -1;
}

// Errors without a case of their own, EEXIST among them, become DosAccessDenied; DosCreateUnique
// counts on that when a name is taken under it.
uint16_t ErrorOfErrno(int e) {
  switch (e) {
    case ENOENT:
      return DosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return DosPathNotFound;
    case EMFILE:
    case ENFILE:
      return DosTooManyOpenFiles;
    default:
      return DosAccessDenied;
  }
}

void Release(OpenFile& f) {
  if (f.kind == FileKind::Disk) {
    ShareRelease(f.shareToken);
    ::close(f.fd);
  }
  // Back to the defaults, so refs is 0 and the entry can be used again.
  f = OpenFile{};
}

// Takes a handle and a system file entry for a new open; both are checked before the host
// file is touched, so a full table never leaves a half-made open behind.
struct Slots {
  int handle = -1;
  int sfn = -1;
};
// Only finds the slots and marks nothing as used. No other open may come between this and Commit,
// or both would get the same slots.
uint16_t ReserveSlots(Slots* s) {
  s->handle = FreeHandle();
  s->sfn = FreeSystemFile();
  return s->handle < 0 || s->sfn < 0 ? DosTooManyOpenFiles : 0;
}

// The new entry starts with one reference, the handle stored here.
uint16_t Commit(const Slots& s, OpenFile file, uint16_t* handle) {
  file.refs = 1;
  systemFiles[s.sfn] = std::move(file);
  SetEntry(CurrentTable(), s.handle, s.sfn);
  *handle = s.handle;
  return 0;
}

// CON and NUL are found in every directory, whatever their extension.
FileKind DeviceNamed(const std::string& path) {
  // For "C:\TMP\con.txt" the part after the last separator is "con.txt", cut at the dot to "con"
  // and raised to "CON", so the console is opened and no file. Free means that the name is no
  // device.
  size_t slash = path.find_last_of("\\/:");
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  name = name.substr(0, name.find('.'));
  for (char& c : name) c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  if (name == "CON") return FileKind::Console;
  if (name == "NUL") return FileKind::Nul;
  return FileKind::Free;
}

uint16_t OpenDevice(FileKind kind, AccessMode access, uint16_t* handle) {
  Slots s;
  if (uint16_t e = ReserveSlots(&s)) return e;
  OpenFile f;
  f.kind = kind;
  f.open.access = access;
  return Commit(s, std::move(f), handle);
}

// The owner's write permission on the host stands for the DOS read-only attribute.
bool IsReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// Opens the host file of a new disk open and registers its sharing; the descriptor on success.
uint16_t OpenHost(const std::string& hostPath, int flags, OpenKind kind, bool readOnly, int* fd,
                  int* token, mode_t mode = 0666) {
  *fd = ::open(hostPath.c_str(), flags | O_CLOEXEC, mode);
  if (*fd < 0) return ErrorOfErrno(errno);
  // A sharing refusal closes the descriptor here, so on any error the caller has nothing to undo.
  if (uint16_t e = ShareAcquire(*fd, hostPath, kind, readOnly, token)) {
    ::close(*fd);
    return e;
  }
  return 0;
}

OpenFile DiskFile(int fd, int token, OpenKind kind, const ResolvedPath& r) {
  OpenFile f;
  f.kind = FileKind::Disk;
  f.fd = fd;
  f.shareToken = token;
  f.open = kind;
  f.drive = r.drive;
  f.hostPath = r.hostPath;
  return f;
}

// A file with a name made up by DOS is a program's temporary file (a swap file, say): it is
// made readable by its owner only.
constexpr mode_t PrivateFileMode = 0600;

// Creates a file or empties an existing one, always opened for reading and writing in
// compatibility mode. With exclusive set, O_EXCL lets the host refuse a file that appeared after
// the path was resolved.
uint16_t CreateAt(const ResolvedPath& r, uint16_t attributes, bool exclusive, uint16_t* handle,
                  mode_t mode = 0666) {
  if (attributes & (AttrDirectory | AttrVolume)) return DosAccessDenied;
  if (r.exists) {
    struct stat st;
    if (r.isDirectory || (::stat(r.hostPath.c_str(), &st) == 0 && IsReadOnly(st)))
      return DosAccessDenied;
  }
  Slots s;
  if (uint16_t e = ReserveSlots(&s)) return e;
  OpenKind kind{AccessMode::ReadWrite, ShareMode::Compatibility};
  int fd = -1, token = 0;
  int flags = O_RDWR | O_CREAT | (exclusive ? O_EXCL : 0);
  // Truncated only once the sharing check has passed, so a refused create loses nothing.
  if (uint16_t e = OpenHost(r.hostPath, flags, kind, false, &fd, &token, mode)) return e;
  // From here on both the descriptor and the sharing entry exist, so a failure has to give back
  // both.
  if (::ftruncate(fd, 0) != 0) {
    ShareRelease(token);
    ::close(fd);
    return DosAccessDenied;
  }
  // Done after the open: host permissions are checked when a file is opened, so this handle can
  // still write to the file it has just made read-only.
  if (attributes & AttrReadOnly) {
    struct stat st;
    if (::fstat(fd, &st) == 0) ::fchmod(fd, st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH));
  }
  return Commit(s, DiskFile(fd, token, kind, r), handle);
}

FarPtr DataAt(const Registers& r) { return FarPtr(r.ds, r.dx); }

// On an error the ax argument is ignored. Services without a result in AX pass r.ax, which leaves
// the register as it was.
void Answer(Registers& r, uint16_t error, uint16_t ax) {
  if (error) {
    r.Fail(error);
  } else {
    r.ax = ax;
    r.Succeed();
  }
}

void Int21Create(Registers& r) {
  uint16_t h = 0;
  uint16_t e = DosCreate(ReadAsciz(DataAt(r)), r.cx, &h);
  Answer(r, e, h);
}

// The full path goes back over the directory text at DS:DX, so the program's buffer needs room for
// eight more characters and the NUL.
void Int21CreateUnique(Registers& r) {
  uint16_t h = 0;
  std::string dir = ReadAsciz(DataAt(r)), name;
  uint16_t e = DosCreateUnique(dir, r.cx, &h, &name);
  if (!e) WriteAsciz(DataAt(r), dir + name);
  Answer(r, e, h);
}

void Int21Open(Registers& r) {
  uint16_t h = 0;
  uint16_t e = DosOpen(ReadAsciz(DataAt(r)), r.al(), &h);
  Answer(r, e, h);
}

void Int21Close(Registers& r) { Answer(r, DosClose(r.bx), r.ax); }

// Buffers may run past 1 MiB, where the address space wraps as on an 8086; the copies follow it
// in at most two pieces.
void CopyIntoMemory(uint32_t at, const uint8_t* bytes, size_t count) {
  // An empty vector may hand over a null pointer, which memcpy must not get even for zero bytes.
  if (count == 0) return;
  // If at lies 0x10 bytes below kMemorySize and count is 0x30, the first piece is 0x10 bytes and
  // the other 0x20 go to address 0.
  size_t first = std::min<size_t>(count, kMemorySize - at);
  std::memcpy(MemoryBase() + at, bytes, first);
  std::memcpy(MemoryBase(), bytes + first, count - first);
}

void CopyOutOfMemory(uint8_t* bytes, uint32_t at, size_t count) {
  if (count == 0) return;
  size_t first = std::min<size_t>(count, kMemorySize - at);
  std::memcpy(bytes, MemoryBase() + at, first);
  std::memcpy(bytes + first, MemoryBase(), count - first);
}

// Reads into a host buffer first and copies only the bytes that arrived; DosRead leaves done at 0
// when it fails, so the program's memory is then untouched.
void Int21Read(Registers& r) {
  std::vector<uint8_t> buffer(r.cx);
  uint16_t done = 0;
  uint16_t e = DosRead(r.bx, buffer.data(), r.cx, &done);
  CopyIntoMemory(Linear(DataAt(r)), buffer.data(), done);
  Answer(r, e, done);
}

void Int21Write(Registers& r) {
  std::vector<uint8_t> buffer(r.cx);
  CopyOutOfMemory(buffer.data(), Linear(DataAt(r)), r.cx);
  uint16_t done = 0;
  uint16_t e = DosWrite(r.bx, buffer.data(), r.cx, &done);
  Answer(r, e, done);
}

void Int21Seek(Registers& r) {
  uint32_t position = 0;
  // CX is the high half: CX=FFFF, DX=FFF0 makes -16. DosSeek turns it back into an unsigned number
  // when seeking from the start.
  int32_t offset = static_cast<int32_t>((uint32_t(r.cx) << 16) | r.dx);
  uint16_t e = DosSeek(r.bx, r.al(), offset, &position);
  // The new position returns in DX:AX; DX keeps its value if the seek fails.
  if (!e) r.dx = position >> 16;
  Answer(r, e, position & 0xFFFF);
}

void Int21Ioctl(Registers& r) {
  constexpr uint8_t GetDeviceInfo = 0x00, DriveRemote = 0x09, HandleRemote = 0x0A;
  uint16_t e = 0;
  switch (r.al()) {
    case GetDeviceInfo: {
      uint16_t info = 0;
      e = DosDeviceInfo(r.bx, &info);
      if (!e) r.dx = info;
      Answer(r, e, info);
      return;
    }
    case DriveRemote: {
      // BL counts from 1 for A:, with 0 for the current drive, while the drive functions count
      // from 0.
      int drive = r.bl() == 0 ? CurrentDrive() : r.bl() - 1;
      if (!DriveExists(drive)) return r.Fail(DosInvalidDrive);
      r.dx = HostPathIsRemote(DriveRoot(drive)) ? DriveInfoRemote : 0;
      return r.Succeed();
    }
    case HandleRemote: {
      bool remote = false;
      e = DosHandleIsRemote(r.bx, &remote);
      if (!e) r.dx = remote ? HandleInfoRemote : 0;
      Answer(r, e, r.ax);
      return;
    }
    default:
      r.Fail(DosInvalidFunction);
  }
}

void Int21FileDateTime(Registers& r) {
  constexpr uint8_t GetDateTime = 0x00;
  if (r.al() != GetDateTime) return r.Fail(DosInvalidFunction);
  uint16_t time = 0, date = 0;
  uint16_t e = DosFileDateTime(r.bx, &time, &date);
  if (!e) {
    r.cx = time;
    r.dx = date;
  }
  Answer(r, e, r.ax);
}

void Int21Duplicate(Registers& r) {
  uint16_t h = 0;
  uint16_t e = DosDuplicate(r.bx, &h);
  Answer(r, e, h);
}

void Int21ForceDuplicate(Registers& r) { Answer(r, DosForceDuplicate(r.bx, r.cx), r.ax); }

// AH=67h: a handle table of more than 20 entries moves into a block of its own (owned by the
// process); 20 or fewer puts it back into the PSP.
void Int21SetHandleCount(Registers& r) {
  uint16_t psp = CurrentPsp();
  HandleTable t = CurrentTable();
  if (t.boot) return Answer(r, DosInvalidFunction, r.ax);
  FarPtr inPsp(psp, PspHandleTable);
  int wanted = r.bx;
  if (wanted > MaxHandleCount) return Answer(r, DosTooManyOpenFiles, r.ax);
  // The number of entries that survive. Going from 50 handles to 30 keeps 30; asking for 10 is
  // raised to the default count; growing from 50 to 60 keeps all 50.
  int keep = std::min(wanted < kDefaultHandles ? kDefaultHandles : wanted, t.count);
  // An open handle beyond the new size refuses the call, before anything has been changed.
  for (int h = keep; h < t.count; ++h)
    if (Entry(t, h) != HandleUnused) return Answer(r, DosTooManyOpenFiles, r.ax);
  FarPtr table = inPsp;
  int count = kDefaultHandles;
  if (wanted > kDefaultHandles) {
    uint16_t seg = 0;
    // The size is in 16-byte paragraphs, rounded up: 30 entries need (30 + 15) / 16 = 2.
    // Allocating before the old block is freed means that a failure leaves the old table in use.
    if (uint16_t e = ArenaAllocate(uint16_t((wanted + 15) / 16), psp, &seg))
      return Answer(r, e, r.ax);
    table = FarPtr(seg, 0);
    count = wanted;
  }
  // The entries are gathered on the host side before the old block is freed and the new table
  // written; those beyond the old count stay HandleUnused.
  std::vector<uint8_t> entries(size_t(count), HandleUnused);
  for (int h = 0; h < std::min(count, t.count); ++h) entries[size_t(h)] = Entry(t, h);
  // A table inside the PSP is not a memory block of its own and must not be freed.
  if (!(t.table == inPsp)) ArenaFree(t.table.segment);
  CopyToMemory(table, entries.data(), entries.size());
  // CurrentTable reads these two fields, so the next lookup already goes through the new table.
  PokeD(Linear(psp, PspHandleTablePtr), table.Packed());
  PokeW(Linear(psp, PspHandleCount), uint16_t(count));
  Answer(r, 0, r.ax);
}

}  // namespace

// Without a NUL in the first max bytes, the text is cut there.
std::string ReadAsciz(FarPtr p, size_t max) {
  std::string s;
  uint32_t at = Linear(p);
  for (size_t i = 0; i < max; ++i) {
    uint8_t c = PeekB(at + i);
    if (c == 0) break;
    s += char(c);
  }
  return s;
}

void WriteAsciz(FarPtr p, const std::string& text) {
  uint32_t at = Linear(p);
  for (size_t i = 0; i < text.size(); ++i) PokeB(at + i, uint8_t(text[i]));
  PokeB(at + text.size(), 0);
}

// A path that statfs cannot examine counts as local.
bool HostPathIsRemote(const std::string& hostPath) {
  struct statfs fs;
  if (::statfs(hostPath.c_str(), &fs) != 0) return false;
  for (long magic : RemoteFileSystems)
    if (static_cast<long>(fs.f_type) == magic) return true;
  return false;
}

uint16_t DosCreate(const std::string& path, uint16_t attributes, uint16_t* handle) {
  // Devices are recognised before the path is resolved, so their names never reach the host's file
  // system.
  if (FileKind device = DeviceNamed(path); device != FileKind::Free)
    return OpenDevice(device, AccessMode::ReadWrite, handle);
  ResolvedPath r;
  if (uint16_t e = ResolveDosPath(path, NameUse::New, r)) return e;
  return CreateAt(r, attributes, false, handle);
}

// Tries names of eight hexadecimal digits, starting from the clock and stepping by 7919. A seed of
// 10h gives 00000010, then 00001EFF. The unsigned sum wraps at 32 bits, so the name stays at eight
// digits and fits made with its NUL.
uint16_t DosCreateUnique(const std::string& directory, uint16_t attributes, uint16_t* handle,
                         std::string* name) {
  uint32_t seed = static_cast<uint32_t>(LocalNowMs());
  for (int i = 0; i < UniqueNameTries; ++i) {
    char made[9];
    std::snprintf(made, sizeof made, "%08X", seed + i * 7919u);
    ResolvedPath r;
    if (uint16_t e = ResolveDosPath(directory + made, NameUse::New, r)) return e;
    if (r.exists) continue;
    uint16_t e = CreateAt(r, attributes, true, handle, PrivateFileMode);
    // The file may have been created by someone else since ResolveDosPath looked. If it is there
    // now, the next name is tried; if it is not, the refusal has another cause, such as a
    // directory without write permission, and is returned.
    if (e == DosAccessDenied && ::access(r.hostPath.c_str(), F_OK) == 0) continue;
    if (!e) *name = made;
    return e;
  }
  return DosAccessDenied;
}

uint16_t DosOpen(const std::string& path, uint8_t openMode, uint16_t* handle) {
  OpenKind kind;
  if (!DecodeOpenMode(openMode, &kind)) return DosInvalidAccessCode;
  if (FileKind device = DeviceNamed(path); device != FileKind::Free)
    return OpenDevice(device, kind.access, handle);
  ResolvedPath r;
  if (uint16_t e = ResolveDosPath(path, NameUse::Existing, r)) return e;
  if (!r.exists) return DosFileNotFound;
  if (r.isDirectory) return DosAccessDenied;
  struct stat st;
  if (::stat(r.hostPath.c_str(), &st) != 0) return ErrorOfErrno(errno);
  bool readOnly = IsReadOnly(st);
  // Checked against the file mode and not left to the host, where a privileged user could open the
  // file for writing anyway.
  if (readOnly && kind.access != AccessMode::Read) return DosAccessDenied;
  Slots s;
  if (uint16_t e = ReserveSlots(&s)) return e;
  // Indexed by the value of AccessMode, so the order here must match that enum: read, write, both.
  static constexpr int HostFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  int fd = -1, token = 0;
  if (uint16_t e = OpenHost(r.hostPath, HostFlags[int(kind.access)], kind, readOnly, &fd, &token))
    return e;
  return Commit(s, DiskFile(fd, token, kind, r), handle);
}

uint16_t DosClose(uint16_t handle) {
  OpenFile* f = FileOf(handle);
  if (!f) return DosInvalidHandle;
  // The handle is freed even when other handles still hold the file; the descriptor is closed only
  // with the last reference.
  SetEntry(CurrentTable(), handle, HandleUnused);
  if (--f->refs == 0) Release(*f);
  return 0;
}

uint16_t DosRead(uint16_t handle, void* buffer, uint16_t count, uint16_t* done) {
  *done = 0;
  OpenFile* f = FileOf(handle);
  if (!f) return DosInvalidHandle;
  if (f->open.access == AccessMode::Write) return DosAccessDenied;
  auto* bytes = static_cast<uint8_t*>(buffer);
  switch (f->kind) {
    case FileKind::Console:
      *done = static_cast<uint16_t>(ConsoleDevice().Read(bytes, count));
      return 0;
    case FileKind::Disk:
      // The host may return fewer bytes than asked for, so this goes on until count is reached or
      // the file ends. An error after some bytes still answers success with those bytes; at the
      // end of the file done is simply smaller than count.
      while (*done < count) {
        ssize_t n = ::read(f->fd, bytes + *done, count - *done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return *done ? 0 : DosAccessDenied;
        if (n == 0) break;
        *done += n;
      }
      return 0;
    // NUL and the error device read as being at their end: success with 0 bytes.
    default:
      return 0;
  }
}

uint16_t DosWrite(uint16_t handle, const void* buffer, uint16_t count, uint16_t* done) {
  *done = 0;
  OpenFile* f = FileOf(handle);
  if (!f) return DosInvalidHandle;
  if (f->open.access == AccessMode::Read) return DosAccessDenied;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  switch (f->kind) {
    case FileKind::Console:
      *done = static_cast<uint16_t>(ConsoleDevice().Write(bytes, count));
      return 0;
    case FileKind::StandardError:
      *done = static_cast<uint16_t>(ErrorDevice().Write(bytes, count));
      return 0;
    case FileKind::Disk: {
      // DosDeviceInfo reports this flag, which a zero-byte write sets too, since it can change the
      // file's size.
      f->written = true;
      if (count == 0) {
        // ftruncate also lengthens: with the position beyond the end, the file grows up to it.
        off_t at = ::lseek(f->fd, 0, SEEK_CUR);
        return at >= 0 && ::ftruncate(f->fd, at) == 0 ? 0 : DosAccessDenied;
      }
      while (*done < count) {
        ssize_t n = ::write(f->fd, bytes + *done, count - *done);
        if (n < 0 && errno == EINTR) continue;
        // A full disk is a short write, which DOS reports as success with the count done.
        if (n < 0 && errno != ENOSPC && errno != EFBIG && *done == 0) return DosAccessDenied;
        if (n <= 0) break;
        *done += n;
      }
      return 0;
    }
    // NUL takes everything and reports the full count.
    default:
      *done = count;
      return 0;
  }
}

uint16_t DosSeek(uint16_t handle, uint8_t origin, int32_t offset, uint32_t* position) {
  *position = 0;
  OpenFile* f = FileOf(handle);
  if (!f) return DosInvalidHandle;
  if (origin > SeekFromEnd) return DosInvalidFunction;
  // Seeking on a device succeeds and reports position 0.
  if (f->kind != FileKind::Disk) return 0;
  int64_t base = 0;
  if (origin == SeekFromCurrent) base = ::lseek(f->fd, 0, SEEK_CUR);
  if (origin == SeekFromEnd) base = ::lseek(f->fd, 0, SEEK_END);
  // From the start the offset is unsigned (CX:DX up to 4 GB); from elsewhere it is signed.
  int64_t target = origin == SeekFromStart ? int64_t(uint32_t(offset)) : base + offset;
  // In a file of 100 bytes, -10 from the end gives 90, while -200 gives -100 and is refused. A
  // base below 0 means that the host could not tell the position. Targets beyond the end are
  // allowed up to the 32-bit limit.
  if (base < 0 || target < 0 || target > int64_t(UINT32_MAX)) return DosSeekError;
  if (::lseek(f->fd, target, SEEK_SET) < 0) return DosSeekError;
  *position = static_cast<uint32_t>(target);
  return 0;
}

// The copy points to the same system file, so moving the position through one handle moves it for
// the other.
uint16_t DosDuplicate(uint16_t handle, uint16_t* copy) {
  OpenFile* f = FileOf(handle);
  if (!f) return DosInvalidHandle;
  int h = FreeHandle();
  if (h < 0) return DosTooManyOpenFiles;
  HandleTable t = CurrentTable();
  SetEntry(t, h, Entry(t, handle));
  ++f->refs;
  *copy = h;
  return 0;
}

uint16_t DosForceDuplicate(uint16_t handle, uint16_t target) {
  OpenFile* f = FileOf(handle);
  HandleTable t = CurrentTable();
  if (!f || target >= t.count) return DosInvalidHandle;
  // Must come before the close below, which would otherwise drop the very file that is to be
  // duplicated.
  if (target == handle) return 0;
  // If target already shares the file with handle, the file has a reference for each, so this
  // close does not release it.
  if (FileOf(target)) DosClose(target);
  SetEntry(t, target, Entry(t, handle));
  ++f->refs;
  return 0;
}

uint16_t DosFileDateTime(uint16_t handle, uint16_t* time, uint16_t* date) {
  constexpr int DosEpochYear = 1980, DosLastYear = DosEpochYear + 127;
  OpenFile* f = FileOf(handle);
  if (!f) return DosInvalidHandle;
  std::time_t when = std::time(nullptr);
  struct stat st;
  // Devices, and files whose fstat fails, keep the current time.
  if (f->kind == FileKind::Disk && ::fstat(f->fd, &st) == 0) when = st.st_mtime;
  std::tm t{};
  localtime_r(&when, &t);
  int year = t.tm_year + 1900;
  // DOS dates cannot say a year outside 1980-2107: the nearest end is kept.
  if (year < DosEpochYear) {
    // tm_mday counts from 1, unlike the month, so the cleared structure needs a day to make 1
    // January 1980.
    t = std::tm{};
    t.tm_mday = 1;
    t.tm_year = DosEpochYear - 1900;
  } else if (year > DosLastYear) {
    // The last moment DOS can express. Seconds are stored halved, which is why it ends at 58: the
    // time packs to BF7Dh and the date to FF9Fh.
    t = std::tm{};
    t.tm_year = DosLastYear - 1900;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 58;
  }
  *time = uint16_t((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
  *date = uint16_t(((t.tm_year + 1900 - DosEpochYear) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
  return 0;
}

uint16_t DosDeviceInfo(uint16_t handle, uint16_t* info) {
  OpenFile* f = FileOf(handle);
  if (!f) return DosInvalidHandle;
  switch (f->kind) {
    case FileKind::Console:
      *info = DevInfoDevice | DevInfoNotEof | DevInfoSpecial | DevInfoConsoleIn | DevInfoConsoleOut;
      break;
    case FileKind::Nul:
      *info = DevInfoDevice | DevInfoNotEof | DevInfoNul;
      break;
    case FileKind::StandardError:
      *info = DevInfoDevice | DevInfoNotEof;
      break;
    // Disk files: an unwritten file on C: (drive 2) gives 0042h, and 0002h once it has been
    // written to.
    default:
      *info = (f->drive & DevInfoDriveMask) | (f->written ? 0 : DevInfoNotWritten);
  }
  return 0;
}

uint16_t DosHandleIsRemote(uint16_t handle, bool* remote) {
  OpenFile* f = FileOf(handle);
  if (!f) return DosInvalidHandle;
  *remote = f->kind == FileKind::Disk && HostPathIsRemote(f->hostPath);
  return 0;
}

void DosErrorWrite(const std::string& text) {
  uint16_t done = 0;
  DosWrite(StandardErrorHandle, text.data(), static_cast<uint16_t>(text.size()), &done);
}

// The descriptor still belongs to the system file entry and is closed with it, so the caller must
// not close it.
int HostDescriptorOf(uint16_t handle) {
  OpenFile* f = FileOf(handle);
  return f && f->kind == FileKind::Disk ? f->fd : -1;
}

HandleTarget TargetOfHandle(uint16_t handle, int* fd) {
  *fd = -1;
  OpenFile* f = FileOf(handle);
  if (!f) return HandleTarget::Closed;
  switch (f->kind) {
    case FileKind::Console:
      return HandleTarget::Console;
    case FileKind::StandardError:
      return HandleTarget::ErrorDevice;
    case FileKind::Disk:
      *fd = f->fd;
      return HandleTarget::File;
    default:
      return HandleTarget::Nul;
  }
}

// Counts by handle, not by file: a file held through two handles gains two references. The table
// entries themselves must already be in the new PSP.
void InheritHandles() {
  HandleTable t = CurrentTable();
  for (int h = 0; h < t.count; ++h)
    if (OpenFile* f = FileOf(uint16_t(h))) ++f->refs;
}

// Files that the parent also holds lose this process's references but stay open.
void CloseProcessHandles() {
  HandleTable t = CurrentTable();
  for (int h = 0; h < t.count; ++h)
    if (FileOf(uint16_t(h))) DosClose(uint16_t(h));
}

void BootDosFiles(const MachineConfig&) {
  // Starting again first closes whatever an earlier run left open.
  ShutdownDosFiles();
  for (int i = 0; i < StandardSystemFiles; ++i) {
    // Handle h starts on system file h.
    systemFiles[i].kind = i == StandardErrorHandle ? FileKind::StandardError : FileKind::Console;
    systemFiles[i].refs = StandardReferences;
    systemFiles[i].open.access = AccessMode::ReadWrite;
  }
  for (int h = 0; h < kDefaultHandles; ++h)
    bootHandles[h] = h < StandardSystemFiles ? h : HandleUnused;
  // The drives were booted with DOS's memory, which shows host paths in their DOS form; booting
  // them again would drop a drive given to a long directory there.
  ResetDosFind();
  SetDosFunction(0x3C, Int21Create);
  SetDosFunction(0x3D, Int21Open);
  SetDosFunction(0x3E, Int21Close);
  SetDosFunction(0x3F, Int21Read);
  SetDosFunction(0x40, Int21Write);
  SetDosFunction(0x42, Int21Seek);
  SetDosFunction(0x44, Int21Ioctl);
  SetDosFunction(0x45, Int21Duplicate);
  SetDosFunction(0x46, Int21ForceDuplicate);
  SetDosFunction(0x57, Int21FileDateTime);
  SetDosFunction(0x5A, Int21CreateUnique);
  SetDosFunction(0x67, Int21SetHandleCount);
  InstallDosPathFunctions();
  InstallDosFindFunctions();
  InstallDosFcbFunctions();
}

// Closes disk files whatever their reference count and clears the whole table. Sharing is dropped
// in one call at the end instead of token by token. Handle tables are left alone; their entries
// now lead to files without references, which FileOf rejects.
void ShutdownDosFiles() {
  for (auto& f : systemFiles) {
    if (f.kind == FileKind::Disk) ::close(f.fd);
    f = OpenFile{};
  }
  ShareReleaseAll();
}
