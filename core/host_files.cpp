#include "core/host_files.h"

#include <cstring>

#include "core/call_state.h"
#include "core/door_time.h"
#include "core/host_records.h"
#include "platform/dos_files.h"
#include "platform/runtime.h"

namespace {

constexpr uint16_t AttrVolumeLabel = 0x08;
constexpr uint16_t AttrDirectory = 0x10;

int attempts = 0;

Str79 NodeFilePath(const char* stem) {
  Str79 path = Call.homeDirectory;
  path += stem;
  // The node number in decimal, no leading zeros.
  uint8_t node = Call.node;
  if (node >= 100) path += static_cast<char>('0' + node / 100);
  if (node >= 10) path += static_cast<char>('0' + node / 10 % 10);
  path += static_cast<char>('0' + node % 10);
  return path;
}

// Reads the first record of path into image; false leaves image and record not loaded.
bool LoadRecord(const Str79& path, uint8_t* image, uint16_t size) {
  static uint8_t buffer[HostConfigSize];
  static_assert(DoorInfoSize <= HostConfigSize);
  SetShareMode(true, false);
  // Only read: with write access as well, a host or another node reading the file under
  // deny-write sharing would keep the door out for the whole call.
  FileOpenMode = (FileOpenMode & ~OpenAccessBits) | OpenReadOnly;
  if (!FileFound(path)) return false;
  File f;
  Assign(f, path);
  if (!OpenWithRetry(f, size)) return false;
  uint16_t done = 0;
  BlockRead(f, buffer, 1, &done);
  Close(f);
  if (done != 1) return false;
  std::memcpy(image, buffer, size);
  return true;
}

void SaveRecord(const Str79& path, const uint8_t* image, uint16_t size) {
  File f;
  Assign(f, path);
  if (!OpenWithRetry(f, size)) return;
  BlockWrite(f, image, 1);
  Close(f);
}

}  // namespace

void SetShareMode(bool othersMayRead, bool othersMayWrite) {
  uint8_t sharing = othersMayRead ? (othersMayWrite ? OpenDenyNone : OpenDenyWrite)
                                  : (othersMayWrite ? OpenDenyRead : OpenDenyAll);
  FileOpenMode = OpenReadWrite | sharing;
}

bool FileFound(const Str79& path) {
  if (path.Empty() || path.Pos('*') || path.Pos('?')) return false;
  uint16_t attributes = 0;
  if (DosGetAttributes(path.ToStdString(), &attributes) != 0) return false;
  return (attributes & (AttrDirectory | AttrVolumeLabel)) == 0;
}

bool OpenWithRetry(File& file, uint16_t recordSize) {
  bool checking = IoChecking();
  SetIoChecking(false);
  attempts = 0;
  do {
    ++attempts;
    Reset(file, recordSize);
    Call.lastOpenResult = static_cast<uint8_t>(IOResult());
  } while (Call.lastOpenResult != 0 && attempts < OpenAttempts);
  SetIoChecking(checking);
  return Call.lastOpenResult == 0;
}

int LastOpenAttempts() { return attempts; }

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
  if (!LoadRecord(DoorInfoPath(), DoorInfo.bytes, DoorInfoRecord::kSize)) return;
  Call.ansiEnabled = DoorInfo.Flag(OffsetAnsi);
  Call.localMode = DoorInfo.Flag(OffsetLocalLogin);
  Call.minutesLeftAtStart = DoorInfo.I16(OffsetMinutesLeft);
  Call.timeLimitEnforced = true;
  LocalHourMinute(&Call.startHour, &Call.startMinute);
  Call.doorInfoLoaded = true;
}

void LoadHostConfig() {
  if (!LoadRecord(HostConfigPath(), HostConfig.bytes, HostConfigRecord::kSize)) return;
  Call.configLoaded = true;
}

void SaveHostFiles() {
  if (Call.doorInfoLoaded) {
    SetShareMode(false, false);
    if (Call.timeLimitEnforced) DoorInfo.SetI16(OffsetMinutesLeft, DoorTimeLeft());
    SaveRecord(DoorInfoPath(), DoorInfo.bytes, DoorInfoRecord::kSize);
  }
  if (Call.configLoaded) {
    SetShareMode(false, false);
    SaveRecord(HostConfigPath(), HostConfig.bytes, HostConfigRecord::kSize);
  }
}
