// Processor use of doors that wait for a key: one `drox -L` on the sample board, then many at
// once, each on its own pseudo-terminal and its own copy of the board; then the same with remote
// doors whose callers say nothing. Prints each figure as a
// share of one core (from the scheduler's nanosecond count of each process's time on a
// processor, not the 10 ms ticks of /proc/PID/stat) and how often a door wakes up, with `sleep`
// on the same kind of terminal as the floor.
//
//   idle [--seconds N] [--doors N] [--drox PATH] [--sample DIR]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/pty_child.h"
#include "platform/text/control_chars.h"

namespace {

constexpr int ScreenSettledMs = 300;

struct Use {
  double cpuPercent;
  double wakeupsPerSecond;
};

// Waits seconds with every terminal drained, as the sysops' terminals would be.
std::vector<Use> Watch(std::vector<PtyChild>& children, int seconds) {
  std::vector<double> cpu;
  std::vector<long> wakes;
  for (auto& c : children) {
    cpu.push_back(CpuSeconds(c.pid));
    wakes.push_back(Wakeups(c.pid));
  }
  auto start = BenchClock::now();
  std::vector<pollfd> fds;
  for (auto& c : children) fds.push_back(pollfd{c.master, POLLIN, 0});
  char buffer[4096];
  while (MsSince(start) < seconds * 1000.0) {
    if (::poll(fds.data(), fds.size(), 200) <= 0) continue;
    for (auto& p : fds)
      if (p.revents & POLLIN) (void)!::read(p.fd, buffer, sizeof buffer);
  }
  double elapsed = MsSince(start) / 1000.0;
  std::vector<Use> uses;
  for (size_t i = 0; i < children.size(); ++i)
    uses.push_back(Use{100.0 * (CpuSeconds(children[i].pid) - cpu[i]) / elapsed,
                       double(Wakeups(children[i].pid) - wakes[i]) / elapsed});
  return uses;
}

void Report(const char* name, const std::vector<Use>& uses) {
  double total = 0, most = 0, wakes = 0;
  for (const Use& u : uses) {
    total += u.cpuPercent;
    most = std::max(most, u.cpuPercent);
    wakes += u.wakeupsPerSecond;
  }
  // Processor time from the scheduler's nanosecond count: microseconds of a core a second.
  std::printf(
      "%-16s %3zu at once  each at most %8.4f %% (%7.1f us/s)  all together %8.4f %% (%8.1f "
      "us/s)  %6.1f wakes/s each\n",
      name, uses.size(), most, most * 1e4, total, total * 1e4, wakes / double(uses.size()));
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 30;
  int doors = 64;
  std::string drox = BENCH_DROX;
  std::string sample = BENCH_SAMPLE;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--seconds")
      seconds = std::atoi(argv[i + 1]);
    else if (option == "--doors")
      doors = std::atoi(argv[i + 1]);
    else if (option == "--drox")
      drox = argv[i + 1];
    else if (option == "--sample")
      sample = argv[i + 1];
  }
  ::signal(SIGPIPE, SIG_IGN);

  std::vector<PtyChild> sleeper = {
      StartOnPty({"sleep", std::to_string(seconds + 5)}, "", {}, false)};
  Report("sleep (floor)", Watch(sleeper, seconds));
  EndPtyChild(sleeper[0], "");

  // Local doors, then remote ones whose callers say nothing (node 1 of the sample board, its
  // line a socket as a host hands it over).
  for (bool remote : {false, true}) {
    for (int count : {1, doors}) {
      std::vector<std::string> boards;
      std::vector<PtyChild> children;
      std::vector<int> callers;
      for (int i = 0; i < count; ++i) {
        boards.push_back(ScratchCopy(sample, "idle"));
        std::vector<std::string> env = {"ZAVRIX=" + boards.back() + "/bbs"};
        std::vector<std::string> args = {drox, "-L"};
        int line[2] = {-1, -1};
        if (remote) {
          // Only the door gets its end: a caller's end in another door would keep the line up.
          if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0) return 1;
          ::fcntl(line[0], F_SETFD, 0);
          env.push_back("TELVIK_COM1=fd:" + std::to_string(line[0]) + ",telnet");
          env.push_back("TELVIK_CONSOLE=none");
          args = {drox, "-N1"};
        }
        children.push_back(StartOnPty(args, boards.back() + "/door", env, false));
        if (remote) {
          ::close(line[0]);
          callers.push_back(line[1]);
        }
      }
      ::usleep(ScreenSettledMs * 1000 * 3);
      for (auto& c : children) ReadUntilSettled(c.master, 0, 0);
      Report(remote ? "drox, silent caller" : "drox -L", Watch(children, seconds));
      for (int fd : callers) ::close(fd);  // the callers hang up
      for (auto& c : children) EndPtyChild(c, remote ? "" : std::string(1, char(Esc)));
      for (const auto& b : boards) RemoveScratch(b);
    }
  }
  return 0;
}
