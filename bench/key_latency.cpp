// Key latency of the local console: `drox -L` on the sample board runs on a pseudo-terminal
// that is its controlling terminal; each key written there is timed to the first byte of the
// screen it changes. `cat` on a raw pseudo-terminal is measured in the same run as the floor.
// With --idle-seconds N it also prints the door's processor use while it waits for a key.
//
//   key_latency [--keys N] [--idle-seconds N] [--drox PATH] [--sample DIR]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/control_chars.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int FirstScreenMs = 10000;
constexpr int ScreenSettledMs = 300;
constexpr int AnswerTimeoutMs = 2000;
constexpr int AnswerSettledMs = 60;
constexpr int EndTimeoutMs = 3000;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Reads until nothing has come for settledMs; false when nothing came within firstMs.
bool ReadUntilSettled(int fd, int firstMs, int settledMs) {
  char buffer[4096];
  bool any = false;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, any ? settledMs : firstMs);
    if (ready <= 0) return any;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return any;
    any = true;
  }
}

struct Child {
  pid_t pid = -1;
  int master = -1;
};

// Starts argv on a new pseudo-terminal of 80x25 that becomes its controlling terminal.
Child StartOnPty(const std::vector<std::string>& argv, const std::string& dir,
                 const std::vector<std::string>& env, bool raw) {
  Child child;
  int slave = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  if (::openpty(&child.master, &slave, nullptr, nullptr, &size) != 0) {
    std::perror("openpty");
    std::exit(1);
  }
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
    if (slave > 2) ::close(slave);
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) _exit(126);
    ::unsetenv("TELVIK_CONSOLE");
    ::unsetenv("TELVIK_CLOCK");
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

void End(Child& child, const std::string& farewell) {
  if (!farewell.empty() && ::write(child.master, farewell.data(), farewell.size()) < 0)
    std::perror("write");
  auto start = Clock::now();
  int status = 0;
  while (::waitpid(child.pid, &status, WNOHANG) == 0) {
    ReadUntilSettled(child.master, 0, 0);
    if (MsSince(start) > EndTimeoutMs) {
      ::kill(child.pid, SIGKILL);
      ::waitpid(child.pid, &status, 0);
      break;
    }
    ::usleep(10000);
  }
  ::close(child.master);
}

// Milliseconds from each key written to the first byte that answers it.
std::vector<double> Measure(Child& child, int keys, const char* keyCycle) {
  std::vector<double> times;
  size_t cycle = std::strlen(keyCycle);
  for (int i = 0; i < keys; ++i) {
    char key = keyCycle[size_t(i) % cycle];
    auto start = Clock::now();
    if (::write(child.master, &key, 1) != 1) break;
    pollfd p{child.master, POLLIN, 0};
    if (::poll(&p, 1, AnswerTimeoutMs) <= 0) {
      std::fprintf(stderr, "no answer to key %d\n", i + 1);
      break;
    }
    times.push_back(MsSince(start));
    ReadUntilSettled(child.master, 0, AnswerSettledMs);
  }
  return times;
}

void Report(const char* name, std::vector<double> times) {
  if (times.empty()) {
    std::printf("%-10s no figures\n", name);
    return;
  }
  std::sort(times.begin(), times.end());
  auto at = [&](double q) { return times[std::min(times.size() - 1, size_t(q * times.size()))]; };
  std::printf("%-10s %4zu keys  median %8.3f ms  p99 %8.3f ms  max %8.3f ms\n", name, times.size(),
              at(0.5), at(0.99), times.back());
}

// User and system time of a process so far, in clock ticks (/proc/PID/stat fields 14 and 15).
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

void ReportIdle(Child& child, int seconds) {
  ReadUntilSettled(child.master, 0, ScreenSettledMs);
  long before = CpuTicks(child.pid);
  auto start = Clock::now();
  // Keep the terminal drained, as a sysop's terminal would be.
  while (MsSince(start) < seconds * 1000.0) ReadUntilSettled(child.master, 1000, 1000);
  long after = CpuTicks(child.pid);
  double cpuSeconds = double(after - before) / double(::sysconf(_SC_CLK_TCK));
  std::printf("idle       %4d s     cpu %.2f s = %.3f %%\n", seconds, cpuSeconds,
              100.0 * cpuSeconds / (MsSince(start) / 1000.0));
}

}  // namespace

int main(int argc, char** argv) {
  int keys = 200;
  int idleSeconds = 0;
  std::string drox = KEY_LATENCY_DROX;
  std::string sample = KEY_LATENCY_SAMPLE;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--keys")
      keys = std::atoi(argv[i + 1]);
    else if (option == "--idle-seconds")
      idleSeconds = std::atoi(argv[i + 1]);
    else if (option == "--drox")
      drox = argv[i + 1];
    else if (option == "--sample")
      sample = argv[i + 1];
  }
  ::signal(SIGPIPE, SIG_IGN);

  // A copy of the sample board: the door writes its records back at the end.
  char scratchTemplate[] = "/tmp/key-latency-XXXXXX";
  if (!::mkdtemp(scratchTemplate)) {
    std::perror("mkdtemp");
    return 1;
  }
  fs::path scratch = scratchTemplate;
  fs::copy(fs::path(sample), scratch, fs::copy_options::recursive);

  Child cat = StartOnPty({"cat"}, "", {}, true);
  std::vector<double> catTimes = Measure(cat, keys, "x");
  End(cat, "");

  Child door = StartOnPty({drox, "-L"}, (scratch / "door").string(),
                          {"ZAVRIX=" + (scratch / "bbs").string()}, false);
  if (!ReadUntilSettled(door.master, FirstScreenMs, ScreenSettledMs)) {
    std::fprintf(stderr, "%s drew no account screen\n", drox.c_str());
    End(door, "");
    return 1;
  }
  // C shows the conference list, any key goes back to the account screen.
  std::vector<double> doorTimes = Measure(door, keys, "C ");
  Report("cat", catTimes);
  Report("drox -L", doorTimes);
  if (idleSeconds > 0) ReportIdle(door, idleSeconds);
  End(door, std::string(1, char(Esc)));
  fs::remove_all(scratch);
  return doorTimes.size() == size_t(keys) ? 0 : 1;
}
