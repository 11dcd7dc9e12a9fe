/*
 * Splits a DOS path into drive, directory, name and extension, fills in what is missing from the
 * current drive and directory, and checks the result on the disk through DOS calls. CheckPath
 * installs a critical error handler, borrows a scratch block for the call buffers, runs Check and
 * then undoes both. The handler reports through CriticalErrorFlag, which Check consults after its
 * disk calls and CheckPath once more at the end. The outcome is a set of flag bits or, below zero,
 * an error for which the full path is left empty.
 */
#include "shell/check_path.h"

#include "platform/machine/interrupts.h"
#include "platform/machine/memory.h"
#include "support/alloc.h"

// Set by the handler and cleared at the start of CheckPath; it keeps its value after the call
// returns.
uint8_t CriticalErrorFlag = 0;

namespace {

constexpr uint8_t VectorCriticalError = 0x24;
constexpr uint8_t DosGetDrive = 0x19;
constexpr uint8_t DosSetDta = 0x1A;
constexpr uint8_t DosGetDta = 0x2F;
constexpr uint8_t DosSetVector = 0x25;
constexpr uint8_t DosGetVector = 0x35;
constexpr uint8_t DosChangeDir = 0x3B;
constexpr uint16_t DosGetAttributes = 0x4300;
constexpr uint8_t DosGetCurrentDir = 0x47;
constexpr uint8_t DosFindFirst = 0x4E;
// Hidden, system and directory entries are found too.
constexpr uint16_t FindAttributes = 0x16;
constexpr uint8_t AttrDirectoryBit = 0x10;
constexpr uint8_t CaseBit = 0x20;
constexpr uint8_t LastDriveChar = 0x60;
constexpr int NameMax = 8;
constexpr int ExtMax = 3;

// A scratch area in the door's memory for the DOS calls' buffers.
constexpr uint16_t WorkPath = 0;
constexpr uint16_t WorkPathSize = 128;
// The areas follow one another without overlap: path 0 to 127, transfer area 128 to 175, current
// directory 176 to 239, which makes WorkSize 240.
constexpr uint16_t WorkDta = 128;
constexpr uint16_t WorkCurrentDir = 176;
constexpr uint16_t WorkCurrentDirSize = 64;
constexpr uint16_t WorkSize = 240;
constexpr uint16_t DtaAttribute = 0x15;
constexpr uint16_t DtaName = 0x1E;
constexpr uint16_t DtaNameSize = 13;

// Answering "ignore" lets the failed DOS call run on and return, so the flag, not the carry alone,
// tells that the disk could not be used.
void CriticalErrorCatcher(Registers& r) {
  CriticalErrorFlag = 1;
  r.SetAl(0);  // ignore
}

void PutAsciz(FarPtr at, const Str255& text, uint16_t room) {
  // One byte is kept for the closing zero: with room 128 at most 127 characters are stored.
  uint16_t n = text.Length() < room ? text.Length() : room - 1;
  CopyToMemory(at, text.data(), n);
  PokeB(FarPtr(at.segment, at.offset + n), 0);
}

Str255 GetAsciz(FarPtr at, uint16_t max) {
  Str255 s;
  for (uint16_t i = 0; i < max; ++i) {
    uint8_t c = PeekB(FarPtr(at.segment, at.offset + i));
    if (c == 0) break;
    s += c;
  }
  return s;
}

FarPtr At(FarPtr work, uint16_t offset) { return FarPtr(work.segment, work.offset + offset); }

// The drive's current directory without its leading "\"; false when it cannot be read.
bool ReadCurrentDir(FarPtr work, uint8_t driveLetter, Str255& dir) {
  Registers r;
  r.SetAh(DosGetCurrentDir);
  // DOS counts drives from 1 here, with A as 1; 0 would mean the default drive.
  r.SetDl(driveLetter - 'A' + 1);
  r.ds = work.segment;
  r.si = work.offset + WorkCurrentDir;
  MsDos(r);
  if (r.Carry()) return false;
  dir = GetAsciz(At(work, WorkCurrentDir), WorkCurrentDirSize);
  return true;
}

bool ChangeDir(FarPtr work, const Str255& path) {
  PutAsciz(At(work, WorkPath), path, WorkPathSize);
  Registers r;
  r.SetAh(DosChangeDir);
  r.ds = work.segment;
  r.dx = work.offset + WorkPath;
  MsDos(r);
  return !r.Carry();
}

bool GetAttributes(FarPtr work, const Str255& path, uint8_t& attributes) {
  PutAsciz(At(work, WorkPath), path, WorkPathSize);
  Registers r;
  r.ax = DosGetAttributes;
  r.ds = work.segment;
  r.dx = work.offset + WorkPath;
  MsDos(r);
  if (r.Carry()) return false;
  attributes = r.cl();
  return true;
}

// Searches with a private transfer area, the caller's put back afterwards.
bool FindEntry(FarPtr work, const Str255& path, uint8_t& attributes, Str255& name) {
  Registers r;
  r.SetAh(DosGetDta);
  MsDos(r);
  FarPtr saved(r.es, r.bx);
  r = Registers();
  r.SetAh(DosSetDta);
  r.ds = work.segment;
  r.dx = work.offset + WorkDta;
  MsDos(r);
  PutAsciz(At(work, WorkPath), path, WorkPathSize);
  r = Registers();
  r.SetAh(DosFindFirst);
  r.cx = FindAttributes;
  r.ds = work.segment;
  r.dx = work.offset + WorkPath;
  MsDos(r);
  bool found = !r.Carry();
  if (found) {
    attributes = PeekB(At(work, WorkDta + DtaAttribute));
    name = GetAsciz(At(work, WorkDta + DtaName), DtaNameSize);
  }
  r = Registers();
  r.SetAh(DosSetDta);
  r.ds = saved.segment;
  r.dx = saved.offset;
  MsDos(r);
  return found;
}

int16_t AttributeFlags(uint8_t attributes) {
  // Bit 7 is dropped, so seven attribute bits at most reach the flags.
  return static_cast<int16_t>((attributes & 0x7F) << AttributeShift);
}

bool IsSeparator(uint8_t c) { return c == '\\' || c == '/'; }

int16_t Check(FarPtr work, const Str255& path, uint16_t mode, PathParts& parts) {
  int16_t flags = 0;
  int i = 1;
  while (i <= path.Length() && IsBlank(path[i])) ++i;

  uint8_t letter;
  if (i + 1 <= path.Length() && path[i + 1] == ':') {
    // Clearing the case bit makes c (63h) and C (43h) the same letter, 43h. A digit falls below
    // 'A' and is refused: 1 (31h) becomes 11h.
    letter = path[i] & ~CaseBit;
    if (letter < 'A' || letter > LastDriveChar) return PathBadDriveLetter;
    flags |= PathHasDrive;
    i += 2;
  } else {
    Registers r;
    r.SetAh(DosGetDrive);
    MsDos(r);
    // This call counts from 0, so 0 is drive A, unlike the current directory call.
    letter = 'A' + r.al();
  }
  parts.drive = Str<2>::OfChar(letter);
  parts.drive += ':';

  Str255 current;
  if (!ReadCurrentDir(work, letter, current) || CriticalErrorFlag) return PathNoDrive;
  // Remembered so that the trial change of directory further down can be undone.
  Str255 home = parts.drive + "\\" + current;
  parts.dir = current.Empty() ? Str255("\\") : "\\" + current + "\\";

  Str255 rest = path.Copy(i, 255);
  // The directory is everything up to the last separator. In "\DOS\EDIT.COM" that is position 5,
  // which leaves "EDIT.COM" for the name and extension.
  int lastSeparator = 0;
  for (int k = 1; k <= rest.Length(); ++k)
    if (IsSeparator(rest[k])) lastSeparator = k;
  int dirLength = 0;
  if (lastSeparator > 0) {
    if (lastSeparator > PathDirectoryMax) return PathTooLong;
    parts.dir = rest.Copy(1, lastSeparator);
    dirLength = lastSeparator;
    flags |= PathHasDir;
    rest.Delete(1, lastSeparator);
  }

  if (rest == "." || rest.Copy(1, 2) == "..") {
    int dots = 0;
    while (dots < rest.Length() && rest[dots + 1] == '.') ++dots;
    // Only dots may stand here, so "..x" is an error, not a name.
    if (dots < rest.Length()) return PathBadDots;
    int room = PathDirectoryMax - dirLength;
    Str255 dir = parts.dir;
    for (int k = 1; k <= dots; ++k) {
      if (k <= 2) {
        if (room <= 0) return PathTooLong;
        room -= 1;
      } else {
        room -= 3;
        if (room < 1) return PathTooLong;
      }
    }
    // Each dot after the second climbs one more level: "..." becomes "..\..\".
    dir += dots == 1 ? ".\\" : "..\\";
    for (int k = 3; k <= dots; ++k) dir += "..\\";
    // room counts only what the path itself spelled out; dir may also hold the current directory,
    // so its full length is checked too.
    if (dir.Length() > PathDirectoryMax) return PathTooLong;
    parts.dir = dir;
    flags |= PathHasDir;
    rest = Str255();
  }

  int k = 1;
  for (; k <= rest.Length() && rest[k] != '.'; ++k) {
    // Characters past the eighth are dropped, but the scan goes on to the dot: "LONGFILENAME.TXT"
    // gives LONGFILE and .TXT.
    if (parts.name.Length() >= NameMax) continue;
    parts.name += rest[k];
    flags |= PathHasName;
    if (rest[k] == '?' || rest[k] == '*') flags |= PathWildcard;
  }
  if (k <= rest.Length()) {
    flags |= PathHasExt;
    parts.ext = ".";
    // The dot counts as part of ext, hence the limit of ExtMax + 1.
    for (++k; k <= rest.Length() && parts.ext.Length() < ExtMax + 1; ++k) {
      parts.ext += rest[k];
      if (rest[k] == '?' || rest[k] == '*') flags |= PathWildcard;
    }
  }

  if (flags & PathHasDir) {
    Str255 target = parts.drive + parts.dir;
    // DOS wants no separator at the end, except for the root, where the "\" is the whole
    // directory.
    if (parts.dir.Length() > 1) target.SetLength(target.Length() - 1);
    // Changing into the directory and reading it back proves that it exists and lets DOS resolve
    // "..", so parts.dir ends up as a full path from the root.
    bool ok = ChangeDir(work, target) && ReadCurrentDir(work, letter, current);
    // The drive's own current directory comes back whatever happened.
    ChangeDir(work, home);
    if (!ok || CriticalErrorFlag) return PathNoDirectory;
    parts.dir = current.Empty() ? Str255("\\") : "\\" + current + "\\";
  }

  if (!(flags & PathWildcard)) {
    uint8_t attributes = 0;
    if (flags & (PathHasName | PathHasExt)) {
      Str255 found;
      // An entry that is not found is no error; the flags just lack PathExists.
      if (FindEntry(work, parts.drive + parts.dir + parts.name + parts.ext, attributes, found)) {
        if (!(attributes & AttrDirectoryBit)) {
          flags |= PathExists | AttributeFlags(attributes);
        } else if (!(mode & CheckKeepName)) {
          // The name turned out to be a directory, so it moves into dir: "C:\DOS" ends as "\DOS\"
          // with no name.
          parts.dir += found + "\\";
          parts.name = Str<8>();
          parts.ext = Str<4>();
          flags &= ~(PathHasName | PathHasExt);
          flags |= PathHasDir | AttributeFlags(attributes);
        }
      }
    } else if (parts.dir == "\\") {
      // The root has no entry of its own to ask about, so its directory attribute is supplied
      // here.
      flags |= AttributeFlags(AttrDirectoryBit);
    } else {
      Str255 target = parts.drive + parts.dir;
      target.SetLength(target.Length() - 1);
      if (!GetAttributes(work, target, attributes) || CriticalErrorFlag) return PathNoDirectory;
      flags |= AttributeFlags(attributes);
    }
  }
  return flags;
}

}  // namespace

int16_t CheckPath(const Str255& path, uint16_t mode, PathParts& parts, Str255& full) {
  const Str255 given = path;  // full may be path itself
  parts.dir = Str<PathDirectoryMax>();
  parts.name = Str<8>();
  parts.ext = Str<4>();
  CriticalErrorFlag = 0;

  Registers r;
  r.ax = DosGetVector << 8 | VectorCriticalError;
  MsDos(r);
  FarPtr previous(r.es, r.bx);
  r = Registers();
  r.ax = DosSetVector << 8 | VectorCriticalError;
  FarPtr catcher = NativeAddress(CriticalErrorCatcher);
  r.ds = catcher.segment;
  r.dx = catcher.offset;
  MsDos(r);

  // Stays the answer when the scratch block cannot be had.
  int16_t result = PathNoDrive;
  FarPtr work;
  if (TryAlloc(work, WorkSize)) {
    result = Check(work, given, mode, parts);
    ReleaseBlock(work, WorkSize);
  }
  // A critical error replaces whatever Check answered, flags or error, including one raised in a
  // step that did not test the flag.
  if (CriticalErrorFlag) result = PathCriticalError;
  full = result < 0 ? Str255() : parts.drive + parts.dir + parts.name + parts.ext;

  // Check's early returns all come back through here, so the caller's handler is restored after
  // errors as well.
  r = Registers();
  r.ax = DosSetVector << 8 | VectorCriticalError;
  r.ds = previous.segment;
  r.dx = previous.offset;
  MsDos(r);
  return result;
}
