// Key latency of the local console: `drox -L` on the sample board runs on a pseudo-terminal
// that is its controlling terminal; each key written there is timed to the first byte of the
// screen it changes. `cat` on a raw pseudo-terminal is measured in the same run as the floor,
// key for key in turn with the door, so that both see the same machine.
// With --idle-seconds N it also prints the door's processor use while it waits for a key.
//
//   key_latency [--keys N] [--idle-seconds N] [--drox PATH] [--sample DIR]
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/pty_child.h"
#include "platform/text/control_chars.h"

namespace {

constexpr int FirstScreenMs = 10000;
constexpr int ScreenSettledMs = 300;
constexpr int AnswerTimeoutMs = 2000;
constexpr int AnswerSettledMs = 60;

// Milliseconds from a key written to the first byte that answers it; negative when none came.
double TimeKey(PtyChild& child, char key) {
  auto start = BenchClock::now();
  if (::write(child.master, &key, 1) != 1) return -1;
  pollfd p{child.master, POLLIN, 0};
  if (::poll(&p, 1, AnswerTimeoutMs) <= 0) return -1;
  double ms = MsSince(start);
  ReadUntilSettled(child.master, 0, AnswerSettledMs);
  return ms;
}

void Report(const char* name, std::vector<double> times) {
  if (times.empty()) {
    std::printf("%-10s no figures\n", name);
    return;
  }
  double median = Quantile(times, 0.5), p99 = Quantile(times, 0.99);
  std::printf("%-10s %4zu keys  median %8.3f ms  p99 %8.3f ms  max %8.3f ms\n", name, times.size(),
              median, p99, times.back());
}

void ReportIdle(PtyChild& child, int seconds) {
  ReadUntilSettled(child.master, 0, ScreenSettledMs);
  double before = CpuSeconds(child.pid);
  auto start = BenchClock::now();
  // Keep the terminal drained, as a sysop's terminal would be.
  while (MsSince(start) < seconds * 1000.0) ReadUntilSettled(child.master, 1000, 1000);
  double cpuSeconds = CpuSeconds(child.pid) - before;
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
  std::string scratch = ScratchCopy(sample, "key-latency");

  PtyChild cat = StartOnPty({"cat"}, "", {}, true);
  PtyChild door =
      StartOnPty({drox, "-L"}, scratch + "/door", {"ZAVRIX=" + scratch + "/bbs"}, false);
  if (!ReadUntilSettled(door.master, FirstScreenMs, ScreenSettledMs)) {
    std::fprintf(stderr, "%s drew no account screen\n", drox.c_str());
    EndPtyChild(door, "");
    EndPtyChild(cat, "");
    return 1;
  }
  // The two take turns, key for key. C shows the conference list, any key goes back to the
  // account screen.
  const char doorKeys[] = "C ";
  std::vector<double> catTimes, doorTimes;
  for (int i = 0; i < keys; ++i) {
    double c = TimeKey(cat, 'x');
    if (c >= 0) catTimes.push_back(c);
    double d = TimeKey(door, doorKeys[i % 2]);
    if (d < 0) {
      std::fprintf(stderr, "no answer to key %d\n", i + 1);
      break;
    }
    doorTimes.push_back(d);
  }
  EndPtyChild(cat, "");
  Report("cat", catTimes);
  Report("drox -L", doorTimes);
  if (idleSeconds > 0) ReportIdle(door, idleSeconds);
  EndPtyChild(door, std::string(1, char(Esc)));
  RemoveScratch(scratch);
  return doorTimes.size() == size_t(keys) ? 0 : 1;
}
