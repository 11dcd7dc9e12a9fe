// Throughput of the output pipeline: bytes per second that DoorWrite (typical door texts) and
// DisplayFile (a 1 MB ANSI screen) put on the caller's line, a socket whose far end reads and
// throws away, through the UART layer and through the FOSSIL driver, with the local screen's
// video memory drawn as in a call (no sysop terminal attached). The reference, in the same run,
// is one plain write() of the very bytes that arrived to the same kind of line: what the line
// takes.
//
//   output_pipeline [--megabytes N] [--runs N] [--driver uart|fossil]
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/pty_child.h"
#include "comm/port_api.h"
#include "core/call_state.h"
#include "core/kit_init.h"
#include "core/record_layout.h"
#include "core/startup.h"
#include "output/door_output.h"
#include "output/screen_file.h"
#include "platform/boot.h"
#include "platform/machine/machine.h"
#include "platform/runtime/runtime.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t ScreenFileBytes = 1 << 20;
constexpr int SettledMs = 30;
constexpr uint16_t DrainTicks = 182;  // ten seconds

// The far end of the line: reads everything, keeps it when asked, notes when the last byte came.
class Drain {
 public:
  explicit Drain(int fd) : fd_(fd), thread_([this] { Run(); }) {}
  ~Drain() {
    stop_ = true;
    thread_.join();
  }
  void Start(bool keep) {
    std::lock_guard<std::mutex> lock(mutex_);
    got_ = 0;
    keep_ = keep;
    kept_.clear();
  }
  size_t Got() {
    std::lock_guard<std::mutex> lock(mutex_);
    return got_;
  }
  Clock::time_point LastArrival() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }
  std::string Kept() {
    std::lock_guard<std::mutex> lock(mutex_);
    return kept_;
  }

 private:
  void Run() {
    std::vector<char> buffer(1 << 16);
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n <= 0) return;
      std::lock_guard<std::mutex> lock(mutex_);
      got_ += size_t(n);
      last_ = Clock::now();
      if (keep_) kept_.append(buffer.data(), size_t(n));
    }
  }
  int fd_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  size_t got_ = 0;
  bool keep_ = false;
  std::string kept_;
  Clock::time_point last_;
  std::thread thread_;
};

struct Figure {
  std::string name;
  std::vector<double> kitMBps, lineMBps;
};

struct Plan {
  const char* driver;
  Drain* drain;
  double megabytes;
  int runs;
  std::vector<Figure>* figures;
};
Plan plan;

struct DoorText {
  const char* name;
  const char* text;
};
const DoorText kTexts[] = {
    {"plain", "You have 42 new messages in the Main conference; read them now? "},
    {"pipe codes", "|14You have |1542|14 new messages in |11Main|07; read them now? "},
    {"@-colours", "@X0EYou have @X0F42@X0E new messages in @X0BMain@X07; read them now? "},
    {"macros", "@USERNAME@ of @LOCATION@, @TIMELEFT@ minutes left, call @CALLS@. "},
};

// Waits, serving the machine, until the port is empty and nothing more has come for a while.
void WaitForLine() {
  PortDrainOutput(Call.port, DrainTicks);
  size_t seen = plan.drain->Got();
  auto quiet = Clock::now();
  while (Clock::now() - quiet < std::chrono::milliseconds(SettledMs)) {
    ServiceMachine();
    PortIdle();
    size_t now = plan.drain->Got();
    if (now != seen) {
      seen = now;
      quiet = Clock::now();
    }
  }
}

// A plain write() of bytes to a fresh socket pair drained the same way: MB/s.
double PlainWrite(const std::string& bytes) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  double mbps = 0;
  {
    Drain drain(fds[1]);
    drain.Start(false);
    auto start = Clock::now();
    for (size_t at = 0; at < bytes.size();) {
      ssize_t n = ::write(fds[0], bytes.data() + at, bytes.size() - at);
      if (n <= 0) break;
      at += size_t(n);
    }
    while (drain.Got() < bytes.size() && Clock::now() - start < std::chrono::seconds(30))
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    double seconds = std::chrono::duration<double>(drain.LastArrival() - start).count();
    if (drain.Got() == bytes.size() && seconds > 0) mbps = bytes.size() / seconds / 1e6;
  }
  ::close(fds[0]);
  ::close(fds[1]);
  return mbps;
}

// Runs what between two quiet lines: the kit's MB/s on the line, and the bytes that came.
double Timed(void (*what)(int), int repeats, std::string& arrived) {
  WaitForLine();
  plan.drain->Start(true);
  auto start = Clock::now();
  what(repeats);
  WaitForLine();
  arrived = plan.drain->Kept();
  double seconds = std::chrono::duration<double>(plan.drain->LastArrival() - start).count();
  return seconds > 0 ? arrived.size() / seconds / 1e6 : 0;
}

const DoorText* currentText = nullptr;
void WriteTexts(int repeats) {
  for (int i = 0; i < repeats; ++i) DoorWriteLn(currentText->text);
}
void ShowScreen(int repeats) {
  for (int i = 0; i < repeats; ++i) DisplayFile("PIPELINE", false);
}

void Measure(const std::string& name, void (*what)(int), int repeats) {
  Figure* f = nullptr;
  for (Figure& g : *plan.figures)
    if (g.name == name) f = &g;
  if (!f) {
    plan.figures->push_back({name, {}, {}});
    f = &plan.figures->back();
  }
  std::string arrived;
  f->kitMBps.push_back(Timed(what, repeats, arrived));
  f->lineMBps.push_back(PlainWrite(arrived));
}

void DoorBody() {
  StartKit();
  DoorStartup();
  std::string arrived;
  for (const DoorText& t : kTexts) {
    currentText = &t;
    Timed(WriteTexts, 1, arrived);  // one text's bytes on the line, expanded
    int repeats =
        std::max(1, int(plan.megabytes * 1e6 / double(std::max<size_t>(arrived.size(), 1))));
    for (int run = 0; run < plan.runs; ++run)
      Measure(std::string("DoorWriteLn ") + t.name, WriteTexts, repeats);
  }
  for (int run = 0; run < plan.runs; ++run) Measure("DisplayFile 1 MB", ShowScreen, 1);
  Halt(0);
}

// The sample board's screens, over and over, to a megabyte: a door's ANSI art.
std::string ScreenFile(const std::string& doorDir) {
  std::string art;
  for (const char* name : {"DROX!SP1.ANS", "DROX!ST2.ANS"}) {
    std::ifstream in(doorDir + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string screen = s.str();
    art += screen.substr(0, screen.find('\x1a'));
  }
  std::string out;
  while (out.size() < ScreenFileBytes) out += art;
  out.resize(ScreenFileBytes);
  return out;
}

void SetCommDriver(const std::string& record, uint8_t driver) {
  std::fstream f(record, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(OffsetCommDriver);
  f.put(char(driver));
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = 4;
  int runs = 5;
  std::string only;  // one driver (for profiling one)
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--driver") only = argv[i + 1];
    if (std::string(argv[i]) == "--megabytes") megabytes = std::atof(argv[i + 1]);
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  }
  std::string board = ScratchCopy(BENCH_SAMPLE, "output-pipeline");
  std::string doorDir = board + "/door";
  {
    std::ofstream out(doorDir + "/PIPELINE.ANS", std::ios::binary);
    out << ScreenFile(doorDir);
  }
  if (::chdir(doorDir.c_str()) != 0) return 1;

  std::printf("%-26s %-7s %10s %10s %8s   (median of %d runs, %g MB of door texts)\n", "what",
              "driver", "kit MB/s", "line MB/s", "ratio", runs, megabytes);
  for (uint8_t driver : {uint8_t(0), CommDriverFossil}) {
    if (!only.empty() && only != (driver == CommDriverFossil ? "fossil" : "uart")) continue;
    SetCommDriver(board + "/bbs/ZVXDOOR.DA1", driver);
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 1;
    std::vector<Figure> figures;
    {
      Drain drain(fds[1]);
      plan =
          Plan{driver == CommDriverFossil ? "FOSSIL" : "UART", &drain, megabytes, runs, &figures};
      MachineConfig config;
      config.programPath = doorDir + "/DROX.EXE";
      config.args = {"-N1"};
      config.console = "none";
      config.manualClock = false;
      config.environment = {"ZAVRIX=" + board + "/bbs", "TELVIK_COM1=fd:" + std::to_string(fds[0])};
      BootMachine(config);
      RunProgram(DoorBody);
      ShutdownMachine();
    }
    for (const Figure& f : figures) {
      double kit = Median(f.kitMBps), line = Median(f.lineMBps);
      std::printf("%-26s %-7s %10.2f %10.1f %8.4f\n", f.name.c_str(), plan.driver, kit, line,
                  line > 0 ? kit / line : 0.0);
    }
    ::close(fds[0]);
    ::close(fds[1]);
  }
  RemoveScratch(board);
  return 0;
}
