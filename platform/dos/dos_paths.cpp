// INT 21h services on paths: attributes, delete, rename, directories, drives.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/dos/dos.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/drives.h"
#include "platform/machine/interrupts.h"

namespace {

constexpr uint8_t GetAttributes = 0x00;
constexpr uint8_t SetAttributes = 0x01;
// Read-only takes the write bit from everyone; clearing it gives the bit back to the owner alone.
constexpr uint16_t AnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
// Includes the closing NUL, so at most 63 characters of the directory are returned.
constexpr size_t CurrentDirectorySize = 64;
// The long-name functions (AH=71h) as a DOS with long names has them; this one has only the
// long form of a path (AL=60h, CL=02h). AX=7100h with carry is the answer of a DOS without.
constexpr uint8_t LongPathForm = 0x60;
constexpr uint8_t LongPathOfName = 0x02;
constexpr uint16_t LongNamesAbsent = 0x7100;
// Includes the closing NUL: a result of 260 characters still fits, one of 261 is refused.
constexpr size_t LongPathMax = 261;
// DOS answers 0Eh with LASTDRIVE; every letter can be mapped.
constexpr uint8_t LastDriveCount = DriveCount;

uint16_t HostAttributes(const ResolvedPath& r, uint16_t* attributes) {
  struct stat st;
  if (::stat(r.hostPath.c_str(), &st) != 0) return DosFileNotFound;
  uint16_t a = S_ISDIR(st.st_mode) ? AttrDirectory : AttrArchive;
  if ((st.st_mode & S_IWUSR) == 0) a |= AttrReadOnly;
  // Host dot files show as hidden. The name is empty when the path ended in a separator, because
  // ResolveDosPath then fills in only the directory.
  if (!r.name.empty() && r.name[0] == '.') a |= AttrHidden;
  *attributes = a;
  return 0;
}

// The existing file or directory a path names; the root itself has no directory entry.
uint16_t ResolveEntry(const std::string& path, ResolvedPath& r) {
  if (uint16_t e = ResolveDosPath(path, NameUse::Existing, r)) return e;
  // A root is just "C:\", three characters.
  if (r.dosPath.size() <= 3) return DosPathNotFound;
  // ResolveDosPath also succeeds when only the last component is missing, so that case becomes an
  // error here.
  return r.exists ? 0 : DosFileNotFound;
}

void Answer(Registers& r, uint16_t error) {
  if (error)
    r.Fail(error);
  else
    r.Succeed();
}

FarPtr DataAt(const Registers& r) { return FarPtr(r.ds, r.dx); }

void Int21Attributes(Registers& r) {
  std::string path = ReadAsciz(DataAt(r));
  if (r.al() == GetAttributes) {
    uint16_t a = 0;
    uint16_t e = DosGetAttributes(path, &a);
    // CX keeps the caller's value on failure.
    if (!e) r.cx = a;
    return Answer(r, e);
  }
  if (r.al() == SetAttributes) return Answer(r, DosSetAttributes(path, r.cx));
  r.Fail(DosInvalidFunction);
}

void Int21Delete(Registers& r) { Answer(r, DosDelete(ReadAsciz(DataAt(r)))); }

void Int21Rename(Registers& r) {
  Answer(r, DosRename(ReadAsciz(DataAt(r)), ReadAsciz(FarPtr(r.es, r.di))));
}

void Int21MakeDirectory(Registers& r) { Answer(r, DosMakeDirectory(ReadAsciz(DataAt(r)))); }
void Int21RemoveDirectory(Registers& r) { Answer(r, DosRemoveDirectory(ReadAsciz(DataAt(r)))); }
void Int21ChangeDirectory(Registers& r) { Answer(r, ChangeDirectory(ReadAsciz(DataAt(r)))); }

void Int21GetCurrentDirectory(Registers& r) {
  // DL counts from 1 for A:, with 0 for the current drive, while the drive functions count from 0.
  int drive = r.dl() == 0 ? CurrentDrive() : r.dl() - 1;
  // Checked first because CurrentDirectory answers an empty string both for a missing drive and
  // for a root.
  if (!DriveExists(drive)) return r.Fail(DosInvalidDrive);
  std::string dir = CurrentDirectory(drive).substr(0, CurrentDirectorySize - 1);
  WriteAsciz(FarPtr(r.ds, r.si), dir);
  r.ax = 0x0100;  // what DOS leaves in AX on success
  r.Succeed();
}

void Int21GetDrive(Registers& r) { r.SetAl(CurrentDrive()); }

void Int21SetDrive(Registers& r) {
  // A drive that does not exist leaves the current one unchanged, and AL gets the same count
  // either way.
  SetCurrentDrive(r.dl());
  r.SetAl(LastDriveCount);
}

// The path with its last component as the host names it ("FILES\NAMEWI~1.TXT" gives
// "FILES\name with spaces.txt"); the directories stay as given.
void Int21LongNames(Registers& r) {
  if (r.al() != LongPathForm || r.cl() != LongPathOfName) {
    r.ax = LongNamesAbsent;
    r.SetCarry(true);
    return;
  }
  std::string path = ReadAsciz(FarPtr(r.ds, r.si), LongPathMax);
  ResolvedPath resolved;
  if (uint16_t e = ResolveEntry(path, resolved)) return r.Fail(e);
  // The colon counts as a separator, so "C:NAMEWI~1.TXT" keeps its "C:" in front of the long name.
  size_t cut = path.find_last_of("\\/:");
  std::string longPath = (cut == std::string::npos ? "" : path.substr(0, cut + 1)) + resolved.name;
  if (longPath.size() >= LongPathMax) return r.Fail(DosPathNotFound);
  WriteAsciz(FarPtr(r.es, r.di), longPath);
  r.Succeed();
}

}  // namespace

uint16_t DosGetAttributes(const std::string& path, uint16_t* attributes) {
  ResolvedPath r;
  if (uint16_t e = ResolveEntry(path, r)) return e;
  return HostAttributes(r, attributes);
}

uint16_t DosSetAttributes(const std::string& path, uint16_t attributes) {
  ResolvedPath r;
  if (uint16_t e = ResolveEntry(path, r)) return e;
  // These bits say what an entry is and cannot be set on an existing one.
  if (attributes & (AttrDirectory | AttrVolume)) return DosAccessDenied;
  // Directories accept the other bits without any change on the host.
  if (r.isDirectory) return attributes & AttrReadOnly ? DosAccessDenied : 0;
  struct stat st;
  if (::stat(r.hostPath.c_str(), &st) != 0) return DosFileNotFound;
  // Only the read-only bit has a host side; hidden, system and archive are accepted as DOS does.
  mode_t mode = st.st_mode & 07777;
  // Mode 0664 becomes 0444 when set read-only, and 0644 when that is cleared again.
  mode = (attributes & AttrReadOnly) ? (mode & ~AnyWrite) : (mode | S_IWUSR);
  if (::chmod(r.hostPath.c_str(), mode) != 0) return DosAccessDenied;
  return 0;
}

uint16_t DosDelete(const std::string& path) {
  ResolvedPath r;
  if (uint16_t e = ResolveEntry(path, r)) return e;
  uint16_t a = 0;
  // The read-only test is needed because unlink goes by the permissions of the directory, not
  // those of the file. HostAttributes runs before a is read, and its failure also counts as
  // denied.
  if (r.isDirectory || HostAttributes(r, &a) || (a & AttrReadOnly)) return DosAccessDenied;
  if (::unlink(r.hostPath.c_str()) != 0) return errno == ENOENT ? DosFileNotFound : DosAccessDenied;
  return 0;
}

uint16_t DosRename(const std::string& from, const std::string& to) {
  ResolvedPath a, b;
  if (uint16_t e = ResolveEntry(from, a)) return e;
  // The new name comes back cut to 8.3 and in upper case, and that is how the host file will be
  // called.
  if (uint16_t e = ResolveDosPath(to, NameUse::New, b)) return e;
  // Two drives may share one host file system, where rename would succeed, so the drives are
  // compared here.
  if (a.drive != b.drive) return DosNotSameDevice;
  // The host's rename would silently replace an existing file.
  if (b.exists) return DosAccessDenied;
  if (::rename(a.hostPath.c_str(), b.hostPath.c_str()) != 0) return DosAccessDenied;
  return 0;
}

uint16_t DosMakeDirectory(const std::string& path) {
  ResolvedPath r;
  if (uint16_t e = ResolveDosPath(path, NameUse::New, r)) return e;
  // Catches names that differ only in case: with "files" on the host, a case-sensitive file system
  // would still create "FILES" beside it.
  if (r.exists) return DosAccessDenied;
  if (::mkdir(r.hostPath.c_str(), 0777) != 0)
    return errno == EEXIST ? DosAccessDenied : DosPathNotFound;
  return 0;
}

uint16_t DosRemoveDirectory(const std::string& path) {
  ResolvedPath r;
  // A missing directory is reported as a path error, as is a plain file below.
  if (uint16_t e = ResolveEntry(path, r)) return e == DosFileNotFound ? DosPathNotFound : e;
  if (!r.isDirectory) return DosPathNotFound;
  // Both sides lack the drive and the leading backslash, as in "FILES\SUB". The host knows nothing
  // of DOS current directories, so rmdir would not refuse.
  if (r.dosPath.substr(3) == CurrentDirectory(r.drive)) return DosCurrentDirectory;
  if (::rmdir(r.hostPath.c_str()) != 0) return DosAccessDenied;
  return 0;
}

void InstallDosPathFunctions() {
  SetDosFunction(0x0E, Int21SetDrive);
  SetDosFunction(0x19, Int21GetDrive);
  SetDosFunction(0x39, Int21MakeDirectory);
  SetDosFunction(0x3A, Int21RemoveDirectory);
  SetDosFunction(0x3B, Int21ChangeDirectory);
  SetDosFunction(0x41, Int21Delete);
  SetDosFunction(0x43, Int21Attributes);
  SetDosFunction(0x47, Int21GetCurrentDirectory);
  SetDosFunction(0x56, Int21Rename);
  SetDosFunction(0x71, Int21LongNames);
}
