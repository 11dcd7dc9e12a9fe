/*
 * Runs programs on pseudo-terminals and measures them. StartOnPty hands back a pid and the
 * terminal's master end; output is read there until EndPtyChild drains it, reaps the process and
 * closes the descriptor. CpuSeconds and Wakeups read /proc, so call them before EndPtyChild, while
 * the process still has its entry. The remaining functions manage scratch directories and pick
 * quantiles from measured figures.
 */
#include "bench/pty_child.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr int EndTimeoutMs = 3000;

}  // namespace

double MsSince(BenchClock::time_point start) {
  return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
}

bool ReadUntilSettled(int fd, int firstMs, int settledMs) {
  char buffer[4096];
  bool any = false;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The wait starts afresh after each read, so steady output keeps the loop going with no
    // overall limit.
    int ready = ::poll(&p, 1, any ? settledMs : firstMs);
    if (ready <= 0) return any;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return any;
    any = true;
  }
}

PtyChild StartOnPty(const std::vector<std::string>& argv, const std::string& dir,
                    const std::vector<std::string>& env, bool raw) {
  PtyChild child;
  int slave = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  if (::openpty(&child.master, &slave, nullptr, nullptr, &size) != 0) {
    std::perror("openpty");
    std::exit(1);
  }
  // Set before the fork, so the program never runs with echo or line editing on.
  if (raw) {
    termios t;
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
  }
  child.pid = ::fork();
  if (child.pid == 0) {
    ::close(child.master);
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    // If the slave already is 0, 1 or 2, closing it would take away a standard stream just set up.
    if (slave > 2) ::close(slave);
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) _exit(126);
    ::unsetenv("TELVIK_CONSOLE");
    ::unsetenv("TELVIK_CLOCK");
    // putenv keeps the pointer, not a copy; the strings in env stay alive until execvp replaces
    // the process.
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    _exit(127);
  }
  ::close(slave);
  return child;
}

long EndPtyChild(PtyChild& child, const std::string& farewell) {
  if (!farewell.empty() && ::write(child.master, farewell.data(), farewell.size()) < 0)
    std::perror("write");
  auto start = BenchClock::now();
  int status = 0;
  rusage usage{};
  while (::wait4(child.pid, &status, WNOHANG, &usage) == 0) {
    // Zero timeouts take only what is waiting. Without this a program blocked on a full terminal
    // could not finish and exit.
    ReadUntilSettled(child.master, 0, 0);
    if (MsSince(start) > EndTimeoutMs) {
      ::kill(child.pid, SIGKILL);
      ::wait4(child.pid, &status, 0, &usage);
      break;
    }
    ::usleep(1000);
  }
  ::close(child.master);
  return usage.ru_maxrss;
}

double CpuSeconds(pid_t pid) {
  // The scheduler's own count of time on a processor, in nanoseconds, of every thread: exact,
  // where /proc/PID/stat counts in clock ticks of 10 ms.
  std::error_code ec;
  fs::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", ec);
  if (ec) return -1;
  double total = 0;
  bool any = false;
  for (const auto& task : tasks) {
    std::ifstream in(task.path() / "schedstat");
    unsigned long long ns = 0;
    // A thread may end between the listing and the read; it is then skipped.
    if (in >> ns) {
      total += double(ns) / 1e9;
      any = true;
    }
  }
  return any ? total : -1;
}

long Wakeups(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  return -1;
}

std::string ScratchCopy(const std::string& from, const char* prefix) {
  // mkdtemp replaces the six X's in place, so name becomes the real path.
  std::string name = std::string("/tmp/") + prefix + "-XXXXXX";
  if (!::mkdtemp(name.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  fs::copy(fs::path(from), name, fs::copy_options::recursive);
  return name;
}

void RemoveScratch(const std::string& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

double Quantile(std::vector<double>& figures, double q) {
  if (figures.empty()) return 0;
  std::sort(figures.begin(), figures.end());
  // With four figures, q 0.5 gives index 2, the upper middle one; q 1 gives 4, held to 3. The
  // soak's main also relies on the sort when it takes delays.back() as the largest.
  return figures[std::min(figures.size() - 1, size_t(q * double(figures.size())))];
}
