#include "platform/host/terminal.h"

#include <fcntl.h>
#include <linux/keyboard.h>
#include <linux/tiocl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/host/signals.h"
#include "platform/text/pc_keys.h"

namespace {

constexpr int DefaultRows = 25;
constexpr size_t MaxLeave = 256;
constexpr auto PollMs = 100;
// Once the host has asked the program to end, a terminal that takes nothing this long is given
// up, so a stalled one cannot hold the end for ever.
constexpr auto StalledTerminal = std::chrono::seconds(1);
#ifndef __SANITIZE_ADDRESS__
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
#endif

// What a crash handler needs to give the terminal back; only plain data, set before use.
struct Emergency {
  volatile sig_atomic_t armed = 0;
  int fd = -1;
  termios saved{};
  char leave[MaxLeave] = {};
  size_t leaveLength = 0;
};
Emergency emergency;
std::terminate_handler previousTerminate = nullptr;
bool hooksInstalled = false;

// Async-signal-safe. A signal may interrupt the wait for the output to drain; the mode is then
// set without that wait.
void SetMode(int fd, const termios& mode) {
  if (::tcsetattr(fd, TCSAFLUSH, &mode) != 0 && errno == EINTR) ::tcsetattr(fd, TCSANOW, &mode);
}

// Async-signal-safe.
void EmergencyRestore() {
  if (!emergency.armed) return;
  emergency.armed = 0;
  size_t done = 0;
  while (done < emergency.leaveLength) {
    ssize_t n = ::write(emergency.fd, emergency.leave + done, emergency.leaveLength - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  SetMode(emergency.fd, emergency.saved);
}

#ifndef __SANITIZE_ADDRESS__
void OnCrashSignal(int sig) {
  EmergencyRestore();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}
#endif

void OnTerminate() {
  EmergencyRestore();
  if (previousTerminate) previousTerminate();
  std::abort();
}

// The ends that skip the program's own way out: crashes, std::terminate, exit() from anywhere.
// The signals that ask the program to end are not among them: they end it in order.
void InstallCrashHooks() {
#ifndef __SANITIZE_ADDRESS__
  struct sigaction crash {};
  crash.sa_handler = OnCrashSignal;
  crash.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&crash.sa_mask);
  for (int sig : CrashSignals) ::sigaction(sig, &crash, nullptr);
#endif
  if (!hooksInstalled) {
    std::atexit(EmergencyRestore);
    previousTerminate = std::set_terminate(OnTerminate);
    hooksInstalled = true;
  }
}

void RemoveCrashHooks() {
#ifndef __SANITIZE_ADDRESS__
  for (int sig : CrashSignals) ::signal(sig, SIG_DFL);
#endif
}

class TtyTerminal final : public HostTerminal {
 public:
  TtyTerminal(int fd, const termios& saved) : fd_(fd), saved_(saved) {}
  ~TtyTerminal() override {
    if (fd_ >= 0) Restore("");
  }

  int Fd() const override { return fd_; }

  bool SameTerminalAs(int fd) const override {
    struct stat mine, other;
    if (::fstat(fd_, &mine) != 0 || ::fstat(fd, &other) != 0 || !S_ISCHR(other.st_mode))
      return false;
    if (mine.st_rdev == other.st_rdev) return true;
    // /dev/tty stands for whichever terminal controls the process: a terminal controls one
    // session at most, so the same session means the same terminal.
    pid_t a = 0, b = 0;
    return ::ioctl(fd_, TIOCGSID, &a) == 0 && ::ioctl(fd, TIOCGSID, &b) == 0 && a == b;
  }

  void EnterRawMode() override {
    emergency.fd = fd_;
    emergency.saved = saved_;
    emergency.armed = 1;
    InstallCrashHooks();
    termios raw = saved_;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(fd_, TCSANOW, &raw);
  }

  bool Write(const std::string& bytes) override {
    size_t done = 0;
    auto lastTaken = std::chrono::steady_clock::now();
    while (done < bytes.size()) {
      ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += size_t(n);
        lastTaken = std::chrono::steady_clock::now();
      } else if (n < 0 && errno == EAGAIN) {
        if (EndRequested() && std::chrono::steady_clock::now() - lastTaken >= StalledTerminal)
          return false;
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, PollMs);
      } else if (!(n < 0 && errno == EINTR)) {
        return false;
      }
    }
    return true;
  }

  size_t ReadAvailable(uint8_t* bytes, size_t capacity) override {
    if (gone_) return 0;
    for (;;) {
      ssize_t n = ::read(fd_, bytes, capacity);
      if (n < 0 && errno == EINTR) continue;
      // A hung-up tty reads as its end or EIO, and polls ready for ever after.
      if (n == 0 || (n < 0 && errno != EAGAIN)) gone_ = true;
      return n > 0 ? size_t(n) : 0;
    }
  }

  bool Gone() const override { return gone_; }

  int Rows() const override {
    winsize ws{};
    if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) return ws.ws_row;
    return DefaultRows;
  }

  int HeldModifiers() override {
    if (!isConsole_) return -1;
    char state = TIOCL_GETSHIFTSTATE;
    if (::ioctl(fd_, TIOCLINUX, &state) != 0) {
      isConsole_ = false;  // not a virtual console: no use asking again
      return -1;
    }
    int down = static_cast<unsigned char>(state);
    int held = 0;
    if (down & ((1 << KG_SHIFT) | (1 << KG_SHIFTL))) held |= ShiftLeft;
    if (down & (1 << KG_SHIFTR)) held |= ShiftRight;
    if (down & ((1 << KG_CTRL) | (1 << KG_CTRLL) | (1 << KG_CTRLR))) held |= ShiftCtrl;
    if (down & ((1 << KG_ALT) | (1 << KG_ALTGR))) held |= ShiftAlt;
    return held;
  }

  void Lend(const std::string& leave) override {
    if (fd_ < 0) return;
    emergency.armed = 0;
    Write(leave);
    SetMode(fd_, saved_);
  }

  void Restore(const std::string& leave) override {
    if (fd_ < 0) return;
    emergency.armed = 0;
    Write(leave);
    SetMode(fd_, saved_);
    RemoveCrashHooks();
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  termios saved_;
  bool isConsole_ = true;
  bool gone_ = false;
};

}  // namespace

std::unique_ptr<HostTerminal> HostTerminal::Open(const std::string& name, std::string* error) {
  std::string path = name.empty() || name == "tty" ? "/dev/tty" : name;
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  termios saved{};
  if (!::isatty(fd) || ::tcgetattr(fd, &saved) != 0) {
    if (error) *error = "not a terminal";
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<TtyTerminal>(fd, saved);
}

void SetEmergencyLeave(const std::string& leave) {
  size_t n = std::min(leave.size(), MaxLeave);
  std::memcpy(emergency.leave, leave.data(), n);
  emergency.leaveLength = n;
}

int SysopTerminalFd() { return emergency.armed ? emergency.fd : -1; }
