// A board under load for a set time: telvik-host instances over copies of the sample board with
// drox as their door, and callers on loopback that look at every screen and misbehave in a
// seeded random mix (keys, NUL runs, telnet noise and bursts of requests, readers that stall for
// 30 s, hang-ups at random moments, SIGTERM and SIGHUP to doors). It prints what a sysop would
// want to know after days of it: hangs, torn or wrong records, screens that differ, how soon a
// door ends after its caller drops, memory and processor time.
//
//   soak [--callers N] [--minutes M] [--seed S] [--nodes N]
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/pty_child.h"
#include "bench/soak_board.h"
#include "bench/soak_caller.h"

namespace {

constexpr int NodesPerHost = 9;    // telvik-host's most
constexpr int CallersPerHost = 8;  // a node spare for a session still ending
constexpr int SampleEveryMs = 5000;
constexpr int64_t EdgeMs = 60000;        // memory at start and end: the first and last minute
constexpr int CallerEndGraceMs = 45000;  // a caller in a stall finishes it
constexpr int HostEndGraceMs = 10000;

struct Options {
  int callers = 32;
  double minutes = 10;
  uint64_t seed = 1;
  int nodes = 0;  // one host of this many nodes; 0: as many hosts as the callers need
};

bool Parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return false;
    char* end = nullptr;
    const char* v = argv[++i];
    if (a == "--callers")
      o->callers = int(std::strtol(v, &end, 10));
    else if (a == "--minutes")
      o->minutes = std::strtod(v, &end);
    else if (a == "--seed")
      o->seed = std::strtoull(v, &end, 10);
    else if (a == "--nodes")
      o->nodes = int(std::strtol(v, &end, 10));
    else
      return false;
    if (*end != '\0') return false;
  }
  return o->callers >= 1 && o->minutes > 0 && o->nodes >= 0 && o->nodes <= NodesPerHost;
}

struct Sample {
  int64_t atMs;
  std::vector<long> hostKib, doorKib;
};

// Median and largest of the samples taken from fromMs to toMs.
std::string MemoryFigure(const std::vector<Sample>& samples, int64_t fromMs, int64_t toMs,
                         bool doors) {
  std::vector<double> kib;
  for (const Sample& s : samples)
    if (s.atMs >= fromMs && s.atMs <= toMs)
      for (long k : doors ? s.doorKib : s.hostKib)
        if (k > 0) kib.push_back(double(k));
  if (kib.empty()) return "none seen";
  double largest = *std::max_element(kib.begin(), kib.end());
  char text[96];
  std::snprintf(text, sizeof text, "median %.1f MiB, largest %.1f MiB (%zu readings)",
                Quantile(kib, 0.5) / 1024, largest / 1024, kib.size());
  return text;
}

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

int Lines(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, &o)) {
    std::fprintf(stderr,
                 "usage: soak [--callers N] [--minutes M] [--seed S] [--nodes N]\n"
                 "  --callers  callers at once (32)\n"
                 "  --minutes  how long they call (10; fractions allowed)\n"
                 "  --seed     the random mix (1)\n"
                 "  --nodes    one telvik-host of N nodes (at most %d) instead of one for every "
                 "%d callers\n",
                 NodesPerHost, CallersPerHost);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  int hostCount = o.nodes ? 1 : (o.callers + CallersPerHost - 1) / CallersPerHost;
  int nodes = o.nodes ? o.nodes : NodesPerHost;
  std::printf("soak: %d callers, %d telvik-host of %d nodes each, %.1f minutes, seed %llu\n",
              o.callers, hostCount, nodes, o.minutes, static_cast<unsigned long long>(o.seed));
  std::fflush(stdout);

  std::vector<std::unique_ptr<SoakHost>> hosts;
  std::vector<Screens> screens(hostCount);
  for (int h = 0; h < hostCount; ++h) {
    hosts.push_back(std::make_unique<SoakHost>(h, nodes));
    std::string error;
    if (hosts.back()->port() <= 0 || !Calibrate(*hosts.back(), &screens[h], &error)) {
      std::fprintf(stderr, "soak: host %d: no undisturbed call to compare with: %s\n", h,
                   error.c_str());
      return 1;
    }
  }
  int calibrationRuns = 0;
  for (auto& h : hosts) calibrationRuns += h->Runs();

  int64_t startMs = SoakNowMs();
  int64_t endMs = startMs + int64_t(o.minutes * 60000);
  Tally tally;
  std::vector<std::thread> callers;
  for (int i = 0; i < o.callers; ++i) {
    int h = i % hostCount;
    callers.emplace_back([&, i, h] { RunCaller(i, *hosts[h], screens[h], o.seed, endMs, tally); });
  }

  std::vector<Sample> samples;
  while (SoakNowMs() < endMs) {
    Sample s{SoakNowMs() - startMs, {}, {}};
    for (auto& h : hosts) {
      s.hostKib.push_back(RssKib(h->pid()));
      for (pid_t door : h->RunningDoors()) s.doorKib.push_back(RssKib(door));
    }
    samples.push_back(s);
    int64_t left = endMs - SoakNowMs();
    usleep(useconds_t(std::clamp<int64_t>(left, 0, SampleEveryMs) * 1000));
  }
  int64_t callersDueMs = SoakNowMs() + CallerEndGraceMs;
  for (auto& t : callers) t.join();
  if (SoakNowMs() > callersDueMs)
    std::fprintf(stderr, "soak: the callers took more than %d s to finish\n",
                 CallerEndGraceMs / 1000);

  int runs = 0, unended = 0, doorErrors = 0;
  RecordFigures records;
  for (auto& h : hosts) {
    // Doors still running now are hangs: every caller has finished its call.
    unended += h->Unended();
    h->End(HostEndGraceMs);
    runs += h->Runs();
    RecordFigures r = h->records();
    records.checked += r.checked;
    records.superseded += r.superseded;
    records.wrong += r.wrong;
    records.foreignSignals += r.foreignSignals;
    doorErrors += Lines(h->board() + "/door-errors.txt");
  }
  runs -= calibrationRuns;
  rusage board{}, self{};
  getrusage(RUSAGE_CHILDREN, &board);
  getrusage(RUSAGE_SELF, &self);
  double runSeconds = double(endMs - startMs) / 1000;
  double boardCpu = Seconds(board.ru_utime) + Seconds(board.ru_stime);
  double callerCpu = Seconds(self.ru_utime) + Seconds(self.ru_stime);
  int64_t lastMs = endMs - startMs;
  int64_t edge = std::min<int64_t>(EdgeMs, lastMs / 4);

  std::printf("calls                  %d (%d turned away: all nodes busy)\n", tally.calls,
              tally.busy);
  std::printf(
      "door runs              %d (%d signals, %d stalls of 30 s, %d NUL runs, %d noise, "
      "%d bursts)\n",
      runs, tally.signals, tally.stalls, tally.nulRuns, tally.noise, tally.bursts);
  std::printf(
      "hangs                  %d (doors alive 2 s after their caller left: %d; never "
      "ended: %d)\n",
      tally.hangs + unended, tally.hangs, unended);
  std::printf("torn or wrong records  %d (%d checked, %d taken over by the next call first)\n",
              records.wrong, records.checked, records.superseded);
  std::printf("screens                %d compared, %d different or late\n", tally.screens,
              tally.different);
  std::printf("unexpected exit codes  %d (and %d doors ended by a signal from outside the soak)\n",
              tally.unexpectedEnds, records.foreignSignals);
  std::vector<double> delays = tally.exit99Ms;
  if (delays.empty()) {
    std::printf("exit 99 after a drop   no drops\n");
  } else {
    double largest = *std::max_element(delays.begin(), delays.end());
    std::printf("exit 99 after a drop   median %.1f ms, largest %.1f ms (%zu drops)\n",
                Quantile(delays, 0.5), largest, delays.size());
  }
  std::printf("door memory (RSS)      first minute: %s\n",
              MemoryFigure(samples, 0, edge, true).c_str());
  std::printf("                       last minute:  %s\n",
              MemoryFigure(samples, lastMs - edge, lastMs, true).c_str());
  std::printf("host memory (RSS)      first minute: %s\n",
              MemoryFigure(samples, 0, edge, false).c_str());
  std::printf("                       last minute:  %s\n",
              MemoryFigure(samples, lastMs - edge, lastMs, false).c_str());
  std::printf(
      "processor time         board (hosts, sessions, doors) %.1f s = %.1f %% of a core; "
      "callers %.1f s\n",
      boardCpu, 100 * boardCpu / runSeconds, callerCpu);
  std::printf("doors' standard error  %d lines\n", doorErrors);
  bool good = tally.hangs + unended == 0 && records.wrong == 0 && tally.different == 0 &&
              tally.unexpectedEnds == 0 && (delays.empty() || delays.back() <= 1000);
  std::printf("goal                   %s\n",
              good ? "met: no hang, no wrong record, every screen identical, exit 99 within 1 s"
                   : "missed");
  return good ? 0 : 1;
}
