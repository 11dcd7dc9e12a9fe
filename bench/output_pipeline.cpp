// Throughput of the output pipeline: bytes per second that DoorWrite (typical door texts) and
// DisplayFile (a 1 MB ANSI screen) put on the caller's line, a socket whose far end reads and
// throws away, through the UART layer and through the FOSSIL driver, with the local screen's
// video memory drawn as in a call (no sysop terminal attached). The reference, in the same run,
// is one plain write() of the very bytes that arrived to the same kind of line: what the line
// takes. Then the door drawing its screens to a caller on a paced line (a relay at 38400 and at
// 115200 bit/s, the UART set to that rate as the host BBS leaves it): the door's processor time
// while it draws, per byte, and the bytes each write() to the host carried, against `cat` of the
// same bytes through the same kind of relay.
//
//   output_pipeline [--megabytes N] [--runs N] [--driver uart|fossil] [--paced-seconds N]
//                   [--paced-only]
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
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

#include "bench/pacing_relay.h"
#include "bench/pty_child.h"
#include "comm/port_api.h"
#include "core/call_state.h"
#include "core/kit_init.h"
#include "core/record_layout.h"
#include "core/startup.h"
#include "output/door_output.h"
#include "output/screen_file.h"
#include "platform/boot.h"
#include "platform/hardware/board.h"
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

// The door drawing to a paced caller.
struct PacedPlan {
  int32_t bitRate;
  Drain* drain;
  size_t bytes;
  double cpuSeconds = 0, drawSeconds = 0;
  long writes = 0, reads = 0;
  size_t arrived = 0;
};
PacedPlan paced;

double ThreadCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// System calls of this thread so far: reads and writes (syscr, syscw).
void ThreadCalls(long& reads, long& writes) {
  std::ifstream in("/proc/thread-self/io");
  reads = writes = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("syscr: ", 0) == 0) reads = std::stol(line.substr(7));
    if (line.rfind("syscw: ", 0) == 0) writes = std::stol(line.substr(7));
  }
}

void PacedDoorBody() {
  // The host BBS left the port at the caller's rate.
  Uart8250* uart = ComUart(0);
  uint16_t divisor = uint16_t(UartClockRate / paced.bitRate);
  uart->WritePort(UartLcr, LcrDlab);
  uart->WritePort(UartDll, divisor & 0xFF);
  uart->WritePort(UartDlm, divisor >> 8);
  uart->WritePort(UartLcr, LcrWordLength);
  StartKit();
  DoorStartup();
  WaitForLine();
  paced.drain->Start(false);
  long reads0, writes0, reads1, writes1;
  ThreadCalls(reads0, writes0);
  double cpu0 = ThreadCpuSeconds();
  auto start = Clock::now();
  DisplayFile("PACED", false);
  WaitForLine();
  paced.cpuSeconds = ThreadCpuSeconds() - cpu0;
  ThreadCalls(reads1, writes1);
  paced.writes = writes1 - writes0;
  paced.reads = reads1 - reads0;
  paced.arrived = paced.drain->Got();
  paced.drawSeconds = std::chrono::duration<double>(paced.drain->LastArrival() - start).count();
  Halt(0);
}

double ChildCpu(pid_t pid) {
  rusage u{};
  int status = 0;
  wait4(pid, &status, 0, &u);
  return double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) / 1e6 + double(u.ru_stime.tv_sec) +
         double(u.ru_stime.tv_usec) / 1e6;
}

void PacedFigures(const std::string& board, const std::string& doorDir, int32_t bitRate,
                  size_t bytes) {
  // The door.
  {
    int door[2], caller[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, door) != 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, caller) != 0) return;
    PacingRelay relay = StartPacingRelay(door[1], caller[0], bitRate);
    ::close(door[1]);
    ::close(caller[0]);
    {
      Drain drain(caller[1]);
      paced = PacedPlan{bitRate, &drain, bytes};
      plan.drain = &drain;
      MachineConfig config;
      config.programPath = doorDir + "/DROX.EXE";
      config.args = {"-N1"};
      config.console = "none";
      config.environment = {"ZAVRIX=" + board + "/bbs",
                            "TELVIK_COM1=fd:" + std::to_string(door[0]) + ",baud"};
      BootMachine(config);
      RunProgram(PacedDoorBody);
      ShutdownMachine();
    }
    ::close(door[0]);
    ::close(caller[1]);
    RelayFigures r = EndPacingRelay(relay);
    double cps = bitRate / 10.0;
    std::printf(
        "drox %6d bit/s  %7zu bytes in %6.2f s (%5.1f %% of the line)  door %7.3f %% of a core "
        "(%6.2f us a byte)  %7.1f bytes a write, %5.2f reads a ms  relay %6.3f %%\n",
        bitRate, paced.arrived, paced.drawSeconds,
        100 * double(paced.arrived) / paced.drawSeconds / cps,
        100 * paced.cpuSeconds / paced.drawSeconds, 1e6 * paced.cpuSeconds / double(paced.arrived),
        paced.writes ? double(paced.arrived) / double(paced.writes) : 0.0,
        double(paced.reads) / paced.drawSeconds / 1000, 100 * r.cpuSeconds / paced.drawSeconds);
  }
  // cat of the same bytes, through the same kind of relay.
  {
    int door[2], caller[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, door) != 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, caller) != 0) return;
    PacingRelay relay = StartPacingRelay(door[1], caller[0], bitRate);
    ::close(door[1]);
    ::close(caller[0]);
    std::string file = doorDir + "/PACED.ANS";
    Drain drain(caller[1]);
    drain.Start(false);
    auto start = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(door[0], 1);
      ::execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(door[0]);
    double catCpu = ChildCpu(pid);
    size_t want = bytes;
    while (drain.Got() < want && Clock::now() - start < std::chrono::seconds(120))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    double seconds = std::chrono::duration<double>(drain.LastArrival() - start).count();
    size_t got = drain.Got();
    ::close(caller[1]);
    RelayFigures r = EndPacingRelay(relay);
    double cps = bitRate / 10.0;
    std::printf(
        "cat  %6d bit/s  %7zu bytes in %6.2f s (%5.1f %% of the line)  cat  %7.3f %% of a core "
        "(%6.2f us a byte)                            relay %6.3f %%\n",
        bitRate, got, seconds, 100 * double(got) / seconds / cps, 100 * catCpu / seconds,
        1e6 * catCpu / double(got), 100 * r.cpuSeconds / seconds);
  }
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = 4;
  int runs = 5;
  double pacedSeconds = 8;
  bool pacedOnly = false;
  std::string only;  // one driver (for profiling one)
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--paced-only") {
      pacedOnly = true;
      continue;
    }
    if (i + 1 >= argc) break;
    std::string v = argv[++i];
    if (a == "--driver") only = v;
    if (a == "--megabytes") megabytes = std::atof(v.c_str());
    if (a == "--runs") runs = std::max(1, std::atoi(v.c_str()));
    if (a == "--paced-seconds") pacedSeconds = std::atof(v.c_str());
  }
  std::string board = ScratchCopy(BENCH_SAMPLE, "output-pipeline");
  std::string doorDir = board + "/door";
  {
    std::ofstream out(doorDir + "/PIPELINE.ANS", std::ios::binary);
    out << ScreenFile(doorDir);
  }
  if (::chdir(doorDir.c_str()) != 0) return 1;

  if (!pacedOnly)
    std::printf("%-26s %-7s %10s %10s %8s   (median of %d runs, %g MB of door texts)\n", "what",
                "driver", "kit MB/s", "line MB/s", "ratio", runs, megabytes);
  for (uint8_t driver : {uint8_t(0), CommDriverFossil}) {
    if (pacedOnly) break;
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
  // The door's screens, over and over, for pacedSeconds of line time at each rate.
  SetCommDriver(board + "/bbs/ZVXDOOR.DA1", 0);
  std::printf(
      "the door drawing its screens to a paced caller (through the UART layer), %g s of "
      "line time each, against cat of the same bytes through the same relay\n",
      pacedSeconds);
  for (int32_t bitRate : {38400, 115200}) {
    size_t bytes = size_t(pacedSeconds * bitRate / 10);
    {
      std::string screens = ScreenFile(doorDir);
      std::string out;
      while (out.size() < bytes) out += screens;
      out.resize(bytes);
      std::ofstream(doorDir + "/PACED.ANS", std::ios::binary) << out;
    }
    PacedFigures(board, doorDir, bitRate, bytes);
  }
  RemoveScratch(board);
  return 0;
}
