#include "platform/host/host_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/host/signals.h"

namespace {

// Without a process descriptor (an old kernel) the wait looks this often.
constexpr int FallbackPollMs = 50;
// Descriptors are moved above this before they are put on 0-3, so none overwrites another.
constexpr int ScratchFdBase = 10;
constexpr int Descriptor3 = 3;

bool InForegroundOf(int terminal) { return terminal >= 0 && ::tcgetpgrp(terminal) == ::getpgrp(); }

// Makes group the terminal's foreground; the door is not in it then, so SIGTTOU is held off.
bool GiveTerminalTo(int terminal, pid_t group) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &block, &old);
  bool done = ::tcsetpgrp(terminal, group) == 0;
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  return done;
}

// The terminal's hang-up went to the child's group, which had the terminal then; the door, which
// would have had it, gets it now, so it ends instead of waiting on a terminal that is gone.
void TakeTerminalBack(int terminal) {
  bool back = GiveTerminalTo(terminal, ::getpgrp());
  pollfd p{terminal, POLLIN, 0};
  ::poll(&p, 1, 0);
  if (!back || (p.revents & (POLLHUP | POLLERR | POLLNVAL))) ::kill(::getpid(), SIGHUP);
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void StartChild(const HostChildSetup& s, char* const* argv, char* const* envp,
                             int descriptor3, bool foreground, int errorPipe) {
  // A group of its own, so an end asked of the door reaches whatever the child started too.
  ::setpgid(0, 0);
  if (foreground) GiveTerminalTo(s.terminal, ::getpid());
  // A DOS program cannot be suspended: the door would wait for a stopped child for ever.
  ::signal(SIGTSTP, SIG_IGN);
  // The pipe that reports a failed exec is moved out of the way of the descriptors placed below.
  errorPipe = ::fcntl(errorPipe, F_DUPFD_CLOEXEC, ScratchFdBase);
  int moved[4];
  for (int i = 0; i < 3; ++i) {
    int fd = s.standard[i] >= 0 ? s.standard[i] : ::open("/dev/null", O_RDWR);
    moved[i] = fd >= 0 ? ::fcntl(fd, F_DUPFD, ScratchFdBase) : -1;
  }
  moved[3] = descriptor3 >= 0 ? ::fcntl(descriptor3, F_DUPFD, ScratchFdBase) : -1;
  for (int i = 0; i < 4; ++i)
    if (moved[i] >= 0) ::dup2(moved[i], i);
  // Nothing else of the door's reaches the child: not the caller's line, not its files.
  int firstOther = moved[3] >= 0 ? 4 : 3;
  if (errorPipe > firstOther) ::close_range(firstOther, errorPipe - 1, 0);
  ::close_range(errorPipe + 1, ~0U, 0);
  if (!s.directory.empty() && ::chdir(s.directory.c_str()) != 0) {
    // Started where the door is, rather than not at all.
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(s.program.c_str(), argv, envp);
  int e = errno;
  ssize_t n = ::write(errorPipe, &e, sizeof e);
  (void)n;
  ::_exit(127);
}

std::vector<char*> Pointers(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

void Forward(pid_t pid, int sig) { ::kill(-pid, sig); }

int WaitFor(pid_t pid) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  int seen = EndRequestCount();
  int forwarded = 0;
  auto forwardedAt = std::chrono::steady_clock::now();
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (pidfd >= 0) ::close(pidfd);
      return status;
    }
    if (done < 0 && errno != EINTR) {
      if (pidfd >= 0) ::close(pidfd);
      return 0;
    }
    if (seen > forwarded) {
      if (forwarded == 0) {
        Forward(pid, SIGTERM);
        Forward(pid, SIGHUP);
        Forward(pid, SIGCONT);
        forwardedAt = std::chrono::steady_clock::now();
      } else {
        Forward(pid, SIGKILL);
      }
      forwarded = seen;
    }
    int timeoutMs = pidfd >= 0 ? -1 : FallbackPollMs;
    if (forwarded > 0) {
      auto left = std::chrono::milliseconds(ForwardGraceMs) -
                  (std::chrono::steady_clock::now() - forwardedAt);
      int leftMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
      if (leftMs <= 0) {
        Forward(pid, SIGKILL);
        leftMs = FallbackPollMs;
      }
      timeoutMs = timeoutMs < 0 ? leftMs : std::min(timeoutMs, leftMs);
    }
    if (pidfd >= 0)
      WaitReadableOrNewEnd(pidfd, timeoutMs, &seen);
    else
      WaitReadableOrNewEnd(-1, timeoutMs, &seen);
  }
}

}  // namespace

HostChildEnd RunHostChild(const HostChildSetup& setup) {
  HostChildEnd end;
  std::vector<char*> argv = Pointers(setup.argv);
  std::vector<char*> envp = Pointers(setup.environment);
  int descriptor3 = -1;
  if (!setup.descriptor3Text.empty()) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) == 0) {
      // A start-up file is a few hundred bytes: it fits the pipe, so nobody waits here.
      ssize_t n = ::write(p[1], setup.descriptor3Text.data(), setup.descriptor3Text.size());
      (void)n;
      ::close(p[1]);
      descriptor3 = p[0];
    }
  }
  int errorPipe[2];
  if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
    end.startErrno = errno;
    if (descriptor3 >= 0) ::close(descriptor3);
    return end;
  }
  bool foreground = InForegroundOf(setup.terminal);
  pid_t pid = ::fork();
  if (pid == 0) StartChild(setup, argv.data(), envp.data(), descriptor3, foreground, errorPipe[1]);
  ::close(errorPipe[1]);
  if (descriptor3 >= 0) ::close(descriptor3);
  if (pid < 0) {
    end.startErrno = errno;
    ::close(errorPipe[0]);
    return end;
  }
  // Also here, so the group exists whichever of the two runs first.
  ::setpgid(pid, pid);
  if (foreground) GiveTerminalTo(setup.terminal, pid);
  int childErrno = 0;
  ssize_t n;
  do {
    n = ::read(errorPipe[0], &childErrno, sizeof childErrno);
  } while (n < 0 && errno == EINTR);
  ::close(errorPipe[0]);
  int status = WaitFor(pid);
  if (foreground) TakeTerminalBack(setup.terminal);
  if (n == sizeof childErrno) {
    end.startErrno = childErrno;
    return end;
  }
  end.started = true;
  if (WIFEXITED(status)) {
    end.exited = true;
    end.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  }
  return end;
}
