#include "platform/dos/share.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <utility>

#include "platform/dos/dos.h"

namespace {

constexpr int AccessKinds = 3;
constexpr int ShareKinds = 5;
constexpr int OpenKinds = AccessKinds * ShareKinds;

// Rows: the holder's sharing mode and access; columns: the opener's, in the same order
// (compatibility, deny all, deny write, deny read, deny none; read, write, read-write each).
// Y: allowed; N: refused; R: allowed only on a read-only file; P: compatibility mode, which one
// process may repeat and others only on a read-only file.
constexpr const char* SharingTable[OpenKinds] = {
    "PPPNNNRNNNNNRNN",  // compatibility
    "PPPNNNNNNNNNNNN", "PPPNNNNNNNNNNNN",
    "NNNNNNNNNNNNNNN",  // deny all
    "NNNNNNNNNNNNNNN", "NNNNNNNNNNNNNNN",
    "RNNNNNYNNNNNYNN",  // deny write
    "NNNNNNNNNYNNYNN", "NNNNNNNNNNNNYNN",
    "NNNNNNNYNNNNNYN",  // deny read
    "NNNNNNNNNNYNNYN", "NNNNNNNNNNNNNYN",
    "RNNNNNYYYNNNYYY",  // deny none
    "NNNNNNNNNYYYYYY", "NNNNNNNNNNNNYYY",
};

int Slot(OpenKind k) { return int(k.share) * AccessKinds + int(k.access); }

OpenKind KindOfSlot(int slot) {
  return OpenKind{AccessMode(slot % AccessKinds), ShareMode(slot / AccessKinds)};
}

// Each open of a file holds a shared lock on the byte of its kind, far beyond any data, on one
// descriptor per file and process; a test for a conflicting exclusive lock then shows whether
// another process holds that kind. flock() on the same descriptor makes test-and-take atomic.
constexpr off_t LockBase = INT64_MAX - 2 * OpenKinds;

struct FileShares {
  int lockFd = -1;
  int counts[OpenKinds] = {};
};

struct Registration {
  std::pair<dev_t, ino_t> file;
  int slot = 0;
};

std::map<std::pair<dev_t, ino_t>, FileShares> files;
std::map<int, Registration> registrations;
int nextToken = 1;
pid_t ownerPid = 0;

bool SetByteLock(int fd, int slot, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = LockBase + slot;
  fl.l_len = 1;
  while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool OtherProcessHolds(int fd, int firstSlot, int slots = 1) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = LockBase + firstSlot;
  fl.l_len = slots;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;  // cannot tell: assume the worst
  return fl.l_type != F_UNLCK;
}

void Guard(int fd, int op) {
  while (::flock(fd, op) != 0 && errno == EINTR) {
  }
}

// A forked child shares its parent's lock descriptors; it must take its own.
void ForgetInherited() {
  if (ownerPid == ::getpid()) return;
  for (auto& [key, shares] : files) ::close(shares.lockFd);
  files.clear();
  registrations.clear();
  ownerPid = ::getpid();
}

}  // namespace

bool DecodeOpenMode(uint8_t mode, OpenKind* kind) {
  uint8_t access = mode & OpenAccessMask;
  uint8_t share = (mode & OpenShareMask) >> OpenShareShift;
  if (access >= AccessKinds || share >= ShareKinds) return false;
  *kind = OpenKind{AccessMode(access), ShareMode(share)};
  return true;
}

bool OpensAreCompatible(OpenKind holder, OpenKind opener, bool sameProcess, bool readOnlyFile) {
  switch (SharingTable[Slot(holder)][Slot(opener)]) {
    case 'Y':
      return true;
    case 'R':
      return readOnlyFile;
    case 'P':
      return sameProcess || readOnlyFile;
    default:
      return false;
  }
}

uint16_t ShareAcquire(int fd, const std::string& hostPath, OpenKind kind, bool readOnlyFile,
                      int* token) {
  ForgetInherited();
  struct stat st;
  if (::fstat(fd, &st) != 0) return DosAccessDenied;
  auto key = std::make_pair(st.st_dev, st.st_ino);
  auto it = files.find(key);
  if (it == files.end()) {
    int lockFd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat lst;
    if (lockFd < 0) return DosAccessDenied;
    if (::fstat(lockFd, &lst) != 0 || lst.st_dev != st.st_dev || lst.st_ino != st.st_ino) {
      ::close(lockFd);
      return DosAccessDenied;
    }
    it = files.emplace(key, FileShares{}).first;
    it->second.lockFd = lockFd;
  }
  FileShares& shares = it->second;
  Guard(shares.lockFd, LOCK_EX);
  // One test over every kind's byte first: a door is mostly alone with its files, and a test per
  // kind made most of the cost of an open.
  bool othersHold = OtherProcessHolds(shares.lockFd, 0, OpenKinds);
  bool allowed = true;
  for (int slot = 0; slot < OpenKinds && allowed; ++slot) {
    if (shares.counts[slot] > 0 && !OpensAreCompatible(KindOfSlot(slot), kind, true, readOnlyFile))
      allowed = false;
    else if (othersHold && OtherProcessHolds(shares.lockFd, slot) &&
             !OpensAreCompatible(KindOfSlot(slot), kind, false, readOnlyFile))
      allowed = false;
  }
  int slot = Slot(kind);
  if (allowed && shares.counts[slot] == 0 && !SetByteLock(shares.lockFd, slot, F_RDLCK))
    allowed = false;
  Guard(shares.lockFd, LOCK_UN);
  if (!allowed) {
    bool unused = true;
    for (int c : shares.counts) unused = unused && c == 0;
    if (unused) {
      ::close(shares.lockFd);
      files.erase(it);
    }
    return DosSharingViolation;
  }
  ++shares.counts[slot];
  *token = nextToken++;
  registrations[*token] = Registration{key, slot};
  return 0;
}

void ShareRelease(int token) {
  ForgetInherited();
  auto r = registrations.find(token);
  if (r == registrations.end()) return;
  auto it = files.find(r->second.file);
  int slot = r->second.slot;
  registrations.erase(r);
  if (it == files.end()) return;
  FileShares& shares = it->second;
  if (--shares.counts[slot] == 0) SetByteLock(shares.lockFd, slot, F_UNLCK);
  for (int c : shares.counts)
    if (c > 0) return;
  ::close(shares.lockFd);
  files.erase(it);
}

void ShareReleaseAll() {
  ForgetInherited();
  for (auto& [key, shares] : files) ::close(shares.lockFd);
  files.clear();
  registrations.clear();
}
