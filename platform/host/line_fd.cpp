#include "platform/host/line_fd.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/signals.h"
#include "platform/host/terminal.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "platform/text/control_chars.h"

namespace {

constexpr size_t BufferSize = 16384;
// Output goes out when this much is waiting, when the oldest byte has waited FlushDelayUs, or
// when the machine goes idle.
constexpr size_t FlushSize = 4096;
constexpr int64_t FlushDelayUs = 1000;
// Output after this long without any is an answer someone waits for: its first byte goes out
// at once. Longer than the batches a paced line is carried in, so a full paced line is written
// a batch at a time.
constexpr int64_t QuietUs = 50000;
// Input is read when an idle wait's poll reports it; a program that runs without idle waits
// still has it looked at this often.
constexpr int64_t ReadRetryUs = 1000;
// CTS drops while the host side is this far behind.
constexpr size_t CtsOffLevel = BufferSize / 2;

int MakeNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return flags;
}

}  // namespace

int64_t FdLine::NowUs() { return HostSteadyUs(); }

FdLine::FdLine(int readFd, int writeFd, bool owned)
    : readFd_(readFd), writeFd_(writeFd), owned_(owned), in_(BufferSize), out_(BufferSize) {
  savedReadFlags_ = MakeNonBlocking(readFd_);
  if (writeFd_ != readFd_) savedWriteFlags_ = MakeNonBlocking(writeFd_);
}

FdLine::~FdLine() {
  // What is still queued goes out while the line lives; a stalled peer does not hold the end.
  if (connected_) WriteHost(NowUs());
  if (owned_) {
    if (readFd_ >= 0) close(readFd_);
    if (writeFd_ >= 0 && writeFd_ != readFd_) close(writeFd_);
    return;
  }
  if (readFd_ >= 0 && savedReadFlags_ >= 0) fcntl(readFd_, F_SETFL, savedReadFlags_);
  if (writeFd_ >= 0 && writeFd_ != readFd_ && savedWriteFlags_ >= 0)
    fcntl(writeFd_, F_SETFL, savedWriteFlags_);
}

void FdLine::SetConnected(bool on) {
  if (on && !connected_) tryRead_ = true;
  connected_ = on;
}

void FdLine::Adopt(int fd) {
  readFd_ = writeFd_ = fd;
  owned_ = true;
  savedReadFlags_ = MakeNonBlocking(fd);
  SetConnected(true);
}

void FdLine::CloseDescriptors() {
  Lost();
  if (readFd_ >= 0) close(readFd_);
  if (writeFd_ >= 0 && writeFd_ != readFd_) close(writeFd_);
  readFd_ = writeFd_ = -1;
}

void FdLine::Lost() {
  // The carrier drops: news for whoever waits on the line, like a byte arriving.
  if (connected_) NoteInputArrived();
  connected_ = false;
  inStart_ = inEnd_ = 0;
  outStart_ = outEnd_ = 0;
}

void FdLine::HangUp() {
  shutdown(readFd_, SHUT_RDWR);
  if (writeFd_ != readFd_) shutdown(writeFd_, SHUT_RDWR);
  Lost();
}

void FdLine::ReadHost(int64_t nowUs) {
  if (inStart_ == inEnd_) inStart_ = inEnd_ = 0;
  if (inEnd_ == in_.size() && inStart_ > 0) {
    std::memmove(in_.data(), in_.data() + inStart_, inEnd_ - inStart_);
    inEnd_ -= inStart_;
    inStart_ = 0;
  }
  if (inEnd_ == in_.size()) return;
  ssize_t n = read(readFd_, in_.data() + inEnd_, in_.size() - inEnd_);
  if (n > 0) {
    inEnd_ += n;
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
    tryRead_ = false;
    lastEmptyReadUs_ = nowUs;
    return;
  }
  Lost();  // end of file, reset, or a pty whose other side hung up (EIO)
}

void FdLine::WriteHost(int64_t nowUs) {
  while (outStart_ < outEnd_) {
    ssize_t n = write(writeFd_, out_.data() + outStart_, outEnd_ - outStart_);
    if (n > 0) {
      outStart_ += n;
      lastWriteUs_ = nowUs;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      writeBlocked_ = true;
      oldestOutUs_ = nowUs;
      return;
    }
    Lost();
    return;
  }
  outStart_ = outEnd_ = 0;
  writeBlocked_ = false;
}

void FdLine::Pump() {
  if (!connected_) return;
  int64_t nowUs = NowUs();
  if (outEnd_ > outStart_ &&
      (tryWrite_ || outEnd_ - outStart_ >= FlushSize || nowUs - oldestOutUs_ >= FlushDelayUs)) {
    tryWrite_ = false;
    WriteHost(nowUs);
  }
  if (connected_ && rts_ && inStart_ == inEnd_ &&
      (tryRead_ || nowUs - lastEmptyReadUs_ >= ReadRetryUs))
    ReadHost(nowUs);
}

size_t FdLine::Read(uint8_t* bytes, size_t count) {
  if (!rts_ || !connected_) return 0;
  size_t n = std::min(count, inEnd_ - inStart_);
  std::memcpy(bytes, in_.data() + inStart_, n);
  inStart_ += n;
  // A buffer drained to its end is an empty one: it has room, and an idle wait must watch the
  // descriptor for what comes next (a telnet layer may drain it all and find no data in it).
  if (inStart_ == inEnd_) inStart_ = inEnd_ = 0;
  return n;
}

size_t FdLine::Write(const uint8_t* bytes, size_t count) {
  if (!connected_) return count;  // no carrier: the bytes go nowhere, as on a dead line
  bool firstAfterQuiet = false;
  if (outStart_ == outEnd_) {
    outStart_ = outEnd_ = 0;
    int64_t nowUs = NowUs();
    firstAfterQuiet = nowUs - lastWriteUs_ >= QuietUs && !writeBlocked_;
    oldestOutUs_ = nowUs;
  } else if (outEnd_ + count > out_.size() && outStart_ > 0) {
    std::memmove(out_.data(), out_.data() + outStart_, outEnd_ - outStart_);
    outEnd_ -= outStart_;
    outStart_ = 0;
  }
  size_t n = std::min(count, out_.size() - outEnd_);
  std::memcpy(out_.data() + outEnd_, bytes, n);
  outEnd_ += n;
  // A full flush's worth goes to the host at once: the buffer must not fill while the host
  // could take it, or the transmitter stands still until the next service point.
  if (outEnd_ - outStart_ >= FlushSize && !writeBlocked_) WriteHost(NowUs());
  // The answer to a key: its first byte leaves at once, the rest of the burst is gathered.
  else if (firstAfterQuiet)
    WriteHost(oldestOutUs_);
  return n;
}

size_t FdLine::Room() {
  if (!connected_) return SIZE_MAX;  // no carrier: whatever comes goes nowhere
  return out_.size() - (outEnd_ - outStart_);
}

uint8_t FdLine::ModemInputs() {
  if (!connected_) return 0;
  uint8_t lines = LineDcd | LineDsr;
  if (outEnd_ - outStart_ < CtsOffLevel) lines |= LineCts;
  return lines;
}

void FdLine::SetModemOutputs(bool dtr, bool rts) {
  bool drop = dtr_ && !dtr;
  dtr_ = dtr;
  if (rts && !rts_) tryRead_ = true;
  rts_ = rts;
  if (drop && connected_) {
    WriteHost(NowUs());
    HangUp();
  }
}

void FdLine::Flush() {
  if (connected_ && outEnd_ > outStart_) WriteHost(NowUs());
}

void FdLine::AddHostWaits(std::vector<ServicedDevice::HostWait>& waits) {
  if (!connected_) return;
  bool wantRead = rts_ && inEnd_ < in_.size();
  bool wantWrite = outEnd_ > outStart_;
  if (readFd_ == writeFd_) {
    if (wantRead || wantWrite) waits.push_back({readFd_, wantRead, wantWrite});
    return;
  }
  if (wantRead) waits.push_back({readFd_, true, false});
  if (wantWrite) waits.push_back({writeFd_, false, true});
}

void FdLine::HostReady(const std::vector<ServicedDevice::HostWait>& waits) {
  for (const auto& w : waits) {
    if (w.read && w.fd == readFd_) {
      if (w.readable)
        tryRead_ = true;
      else
        lastEmptyReadUs_ = NowUs();
    }
    if (w.write && w.fd == writeFd_ && w.writable) tryWrite_ = true;
  }
}

int64_t FdLine::NextDeadlineMs() { return INT64_MAX; }

bool WaitForCaller(const std::string& where, int waitSeconds, int wakeFd, int pollMs,
                   const std::function<bool()>& ready) {
  if (ready()) return true;
  if (waitSeconds <= 0) return false;
  // The local terminal may be raw: each line ends itself.
  const char* eol = isatty(STDERR_FILENO) ? "\r\n" : "\n";
  std::fprintf(stderr, "telvik: waiting up to %d s for the caller (%s); Ctrl-C or Esc gives up%s",
               waitSeconds, where.c_str(), eol);
  int seen = EndRequestCount();
  int64_t endUs = FdLine::NowUs() + int64_t(waitSeconds) * 1000000;
  for (;;) {
    int64_t leftMs = (endUs - FdLine::NowUs()) / 1000;
    if (leftMs <= 0) break;
    int sysop = SysopTerminalFd();
    int fds[] = {wakeFd, sysop};
    int got = WaitAnyReadableOrNewEnd(fds, 2, int(std::min<int64_t>(leftMs, pollMs)), &seen);
    if (got == EndAsked) return false;  // the door ends at its next service point
    if (got == 1) {
      uint8_t keys[64];
      ssize_t n = ::read(sysop, keys, sizeof keys);
      for (ssize_t i = 0; i < n; ++i) {
        if (keys[i] == CtrlC || keys[i] == Esc) {
          std::fprintf(stderr, "telvik: stopped waiting for the caller (%s)%s", where.c_str(), eol);
          return false;
        }
      }
      continue;
    }
    if (ready()) return true;
  }
  std::fprintf(stderr, "telvik: nobody called within %d s (%s)%s", waitSeconds, where.c_str(), eol);
  return false;
}
