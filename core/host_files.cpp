#include "core/host_files.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "console/text_format.h"
#include "core/call_state.h"
#include "core/door_time.h"
#include "core/error_report.h"
#include "core/host_records.h"
#include "core/version.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/drives.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/runtime.h"

namespace {

// Restarted at 1 by RetryOpen. A load that stops earlier, because its file is not found, leaves
// the count of the open before it.
int attemptsMade = 0;

Str79 NodeFilePath(const char* stem) {
  Str79 path = Call.homeDirectory;
  path += stem;
  // The node number in decimal, no leading zeros.
  uint8_t node = Call.node;
  // Both tests look at the whole number, so inner zeros are kept: 205 gives '2', then 205 / 10 %
  // 10 = 0, then '5'.
  if (node >= 100) path += static_cast<char>('0' + node / 100);
  if (node >= 10) path += static_cast<char>('0' + node / 10 % 10);
  path += static_cast<char>('0' + node % 10);
  return path;
}

RecordLoad doorInfoLoad;
RecordLoad hostConfigLoad;

// Reads the first record of path into image; anything but Loaded leaves image as it was.
RecordLoad LoadRecord(const Str79& path, uint8_t* image, uint16_t size) {
  static uint8_t buffer[HostConfigSize];
  static_assert(DoorInfoSize <= HostConfigSize);
  SetReadOnlyShareMode();
  if (!FileFound(path)) return RecordLoad{RecordLoadOutcome::NotFound};
  File f;
  Assign(f, path);
  // Byte records, so a short file says how short it is.
  if (!OpenWithRetry(f, 1)) return RecordLoad{RecordLoadOutcome::Refused, Call.lastOpenResult};
  uint16_t done = 0;
  BlockRead(f, buffer, size, &done);
  Close(f);
  if (done != size) return RecordLoad{RecordLoadOutcome::Short, 0, done};
  std::memcpy(image, buffer, size);
  return RecordLoad{RecordLoadOutcome::Loaded};
}

// The host must learn that the caller's record was not written: its exit code cannot say so.
void ReportNotWrittenBack(const Str79& path, uint16_t code) {
  std::string dos = path.ToStdString();
  std::string text = KitName + std::string(": ") + dos;
  std::string host = DosToHostPath(dos);
  // The host's own path is added only when there is one and it differs from the DOS path.
  if (!host.empty() && host != dos) text += " (" + host + ")";
  text += " not written back: error " + IntToStr(code, 0).ToStdString() + " (" +
          DosErrorText(code).ToStdString() + ")\r\n";
  DosErrorWrite(text);
}

// The record is written over the old one in place, so the file stays the one the host and the
// other nodes share (its locks, owner, links and permissions); what a failed write changed is
// put back from the bytes read under the same exclusive open, so a full disk or a quota never
// leaves half a record where a whole one stood. Putting back rewrites bytes that were just
// written, so it needs no room the write did not find.
uint16_t WriteInPlace(File& f, const uint8_t* image, uint16_t size) {
  static uint8_t old[HostConfigSize];
  uint16_t had = 0;
  BlockRead(f, old, size, &had);
  uint16_t e = static_cast<uint16_t>(IOResult());
  if (e != 0) return e;
  Seek(f, 0);
  uint16_t done = 0;
  BlockWrite(f, image, size, &done);
  e = static_cast<uint16_t>(IOResult());
  if (e == 0 && done == size) return 0;
  if (e == 0) e = IoDiskWrite;
  Seek(f, 0);
  BlockWrite(f, old, std::min(had, done));
  if (done > had) {
    Seek(f, had);
    Truncate(f);
  }
  IOResult();
  return e;
}

// A record that cannot be written back is said and skipped: the exit code is the call's own.
void SaveRecord(const Str79& path, const uint8_t* image, uint16_t size) {
  SetShareMode(false, false);
  File f;
  Assign(f, path);
  bool checking = IoChecking();
  SetIoChecking(false);
  // Byte records, so a short write says how much of the old record it replaced.
  uint16_t e = RetryOpen(OpenAttempts, WriteBackPauseMs, [&] {
    Reset(f, 1);
    return static_cast<uint16_t>(IOResult());
  });
  Call.lastOpenResult = static_cast<uint8_t>(e);
  if (e == 0) {
    e = WriteInPlace(f, image, size);
    Close(f);
    uint16_t closed = static_cast<uint16_t>(IOResult());
    if (e == 0) e = closed;
  }
  SetIoChecking(checking);
  if (e != 0) ReportNotWrittenBack(path, e);
}

}  // namespace

// DOS's words for the codes of shared files that the run-time's table has none for.
Str255 DosErrorText(uint16_t code) {
  if (code == DosSharingViolation) return "Sharing violation";
  if (code == DosLockViolation) return "Lock violation";
  return ErrorText(static_cast<uint8_t>(code));
}

void SetShareMode(bool othersMayRead, bool othersMayWrite) {
  uint8_t sharing = othersMayRead ? (othersMayWrite ? OpenDenyNone : OpenDenyWrite)
                                  : (othersMayWrite ? OpenDenyRead : OpenDenyAll);
  FileOpenMode = OpenReadWrite | sharing;
}

void SetReadOnlyShareMode() { FileOpenMode = OpenReadOnly | OpenDenyWrite; }

bool FileFound(const Str79& path) {
  if (path.Empty() || path.Pos('*') || path.Pos('?')) return false;
  uint16_t attributes = 0;
  if (DosGetAttributes(path.ToStdString(), &attributes) != 0) return false;
  return (attributes & (AttrDirectory | AttrVolume)) == 0;
}

// The result is tested after the call, so open runs at least once. Other errors are retried too,
// but without a pause. With 21 attempts there are at most 20 pauses.
uint16_t RetryOpen(int attempts, uint16_t pauseMs, const std::function<uint16_t()>& open) {
  uint16_t result = 0;
  for (attemptsMade = 1;; ++attemptsMade) {
    result = open();
    if (result == 0 || attemptsMade >= attempts) return result;
    // Another process holding the file may let it go; a refusal for any other reason stays.
    if (pauseMs > 0 && (result == DosSharingViolation || result == DosLockViolation))
      Delay(pauseMs);
  }
}

bool OpenWithRetry(File& file, uint16_t recordSize) {
  bool checking = IoChecking();
  SetIoChecking(false);
  uint16_t e = RetryOpen(OpenAttempts, 0, [&] {
    Reset(file, recordSize);
    return static_cast<uint16_t>(IOResult());
  });
  SetIoChecking(checking);
  Call.lastOpenResult = static_cast<uint8_t>(e);
  return e == 0;
}

int LastOpenAttempts() { return attemptsMade; }

Str79 DoorInfoPath() { return NodeFilePath("ZVXDOOR.DA"); }
Str79 HostConfigPath() { return NodeFilePath("ZAVRIX.CF"); }

Str79 BbsCountersPath() {
  // Appending "\BBS.DAT" would double the home directory's backslash, or without a home
  // directory look in the root instead of the current directory.
  Str79 path = Call.homeDirectory;
  path += "BBS.DAT";
  return path;
}

void LoadDoorInfo() {
  doorInfoLoad = LoadRecord(DoorInfoPath(), DoorInfo.bytes, DoorInfoRecord::kSize);
  if (doorInfoLoad.outcome != RecordLoadOutcome::Loaded) return;
  Call.ansiEnabled = DoorInfo.Flag(OffsetAnsi);
  Call.localMode = DoorInfo.Flag(OffsetLocalLogin);
  Call.minutesLeftAtStart = DoorInfo.I16(OffsetMinutesLeft);
  Call.timeLimitEnforced = true;
  LocalHourMinute(&Call.startHour, &Call.startMinute);
  Call.doorInfoLoaded = true;
}

void LoadHostConfig() {
  hostConfigLoad = LoadRecord(HostConfigPath(), HostConfig.bytes, HostConfigRecord::kSize);
  if (hostConfigLoad.outcome != RecordLoadOutcome::Loaded) return;
  Call.configLoaded = true;
}

const RecordLoad& DoorInfoLoad() { return doorInfoLoad; }
const RecordLoad& HostConfigLoad() { return hostConfigLoad; }

void SaveHostFiles() {
  if (Call.doorInfoLoaded) {
    // The time left goes into the image first, because the record is written whole.
    if (Call.timeLimitEnforced) DoorInfo.SetI16(OffsetMinutesLeft, DoorTimeLeft());
    SaveRecord(DoorInfoPath(), DoorInfo.bytes, DoorInfoRecord::kSize);
  }
  if (Call.configLoaded) SaveRecord(HostConfigPath(), HostConfig.bytes, HostConfigRecord::kSize);
}
