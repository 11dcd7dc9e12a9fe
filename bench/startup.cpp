// Start-up of `drox -L` on the sample board: from the start of the program to the first byte of
// the account screen on its terminal, against a trivial C++ program on the same kind of terminal,
// also with many files in the board's home directory and in the door's directory; and the peak
// resident memory of the call.
//
//   startup [--runs N] [--files N] [--drox PATH] [--sample DIR] [--trivial PATH]
#include <poll.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/pty_child.h"
#include "platform/text/control_chars.h"

namespace {

constexpr int FirstByteTimeoutMs = 10000;
constexpr int ScreenSettledMs = 100;

struct Run {
  double firstByteMs = -1;
  long peakKib = 0;
};

Run Once(const std::vector<std::string>& argv, const std::string& dir,
         const std::vector<std::string>& env, const std::string& farewell) {
  Run run;
  auto start = BenchClock::now();
  PtyChild child = StartOnPty(argv, dir, env, false);
  pollfd p{child.master, POLLIN, 0};
  if (::poll(&p, 1, FirstByteTimeoutMs) > 0) run.firstByteMs = MsSince(start);
  ReadUntilSettled(child.master, 0, ScreenSettledMs);
  run.peakKib = EndPtyChild(child, farewell);
  return run;
}

void Report(const char* name, std::vector<Run> runs) {
  std::vector<double> ms;
  long peak = 0;
  for (const Run& r : runs) {
    if (r.firstByteMs >= 0) ms.push_back(r.firstByteMs);
    peak = std::max(peak, r.peakKib);
  }
  if (ms.empty()) {
    std::printf("%-34s no first byte\n", name);
    return;
  }
  double median = Quantile(ms, 0.5), p90 = Quantile(ms, 0.9);
  std::printf("%-34s %3zu runs  first byte median %7.2f ms  p90 %7.2f ms  peak %6.1f MiB\n", name,
              ms.size(), median, p90, double(peak) / 1024.0);
}

void AddFiles(const std::string& dir, int count, const char* pattern) {
  for (int i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, pattern, i);
    std::ofstream(dir + "/" + name).put('x');
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 30;
  int files = 10000;
  std::string drox = BENCH_DROX;
  std::string sample = BENCH_SAMPLE;
  std::string trivial = BENCH_TRIVIAL;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--runs")
      runs = std::atoi(argv[i + 1]);
    else if (option == "--files")
      files = std::atoi(argv[i + 1]);
    else if (option == "--drox")
      drox = argv[i + 1];
    else if (option == "--sample")
      sample = argv[i + 1];
    else if (option == "--trivial")
      trivial = argv[i + 1];
  }
  ::signal(SIGPIPE, SIG_IGN);
  std::string esc(1, char(Esc));

  std::vector<Run> floor, plain, crowded;
  std::string board = ScratchCopy(sample, "startup");
  std::string full = ScratchCopy(sample, "startup-files");
  // Long host names, as a file area has them: each needs an alias.
  AddFiles(full + "/bbs", files, "uploaded-file-number-%05d.zip");
  AddFiles(full + "/door", files, "F%05d.DAT");
  // Taking turns spreads the machine's moods over all three.
  for (int i = 0; i < runs; ++i) {
    floor.push_back(Once({trivial}, "", {}, ""));
    plain.push_back(Once({drox, "-L"}, board + "/door", {"ZAVRIX=" + board + "/bbs"}, esc));
    crowded.push_back(Once({drox, "-L"}, full + "/door", {"ZAVRIX=" + full + "/bbs"}, esc));
  }
  Report("trivial C++ program (floor)", floor);
  Report("drox -L", plain);
  std::string name = "drox -L, " + std::to_string(files) + " files in home and door";
  Report(name.c_str(), crowded);
  RemoveScratch(board);
  RemoveScratch(full);
  return 0;
}
