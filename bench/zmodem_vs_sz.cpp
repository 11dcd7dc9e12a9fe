// The kit's ZMODEM sender (telvik-sz) against lrzsz sz, each sending the same random file to
// lrzsz rz over an unpaced pseudo-terminal in the same run: wall time, throughput and the
// processor time of both sides. Then both on a line paced at a bit rate (115200) by a relay
// they both go through, one transfer and N at once (16), each with its own line: processor
// time as a share of a core and per file byte, the relay's and rz's, and the share of the
// line's character rate (11 520 characters a second) the file bytes and all the bytes on the
// line reach.
// Last, each sender with a receiver that asks for the file and then stops reading: its processor
// time while the line stays full.
//   zmodem_vs_sz [--mib N] [--paced-kib N] [--runs N] [--at-once N] [--bit-rate N]
//                [--stall-seconds N] [--paced-only]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/pacing_relay.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Side {
  pid_t pid = -1;
  int status = 0;
  double cpu = 0;
};

struct Result {
  double wall = 0;
  Side sender, receiver;
  bool ok = false;
};

pid_t Start(const std::vector<std::string>& argv, int in, int out, const std::string& dir,
            const std::vector<std::pair<int, int>>& fds = {}) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  int devNull = open("/dev/null", O_RDWR);
  dup2(in, 0);
  dup2(out, 1);
  dup2(devNull, 2);
  for (auto [from, to] : fds) dup2(from, to);
  for (int fd = 3; fd < 256; ++fd) {
    bool keep = false;
    for (auto [from, to] : fds) keep = keep || to == fd;
    if (!keep) close(fd);
  }
  setenv("TELVIK_CONSOLE", "none", 1);
  setenv("TZ", "UTC", 1);
  if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

void Reap(Side& s) {
  rusage u{};
  wait4(s.pid, &s.status, 0, &u);
  s.cpu =
      u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::string sa((std::istreambuf_iterator<char>(fa)), {}),
      sb((std::istreambuf_iterator<char>(fb)), {});
  return !sa.empty() && sa == sb;
}

// sender on the pty's master side (as fd 3, or its standard input and output), rz on the slave.
Result RunPair(const std::vector<std::string>& sender, bool senderOnFd3, const std::string& file,
               const std::string& rxDir) {
  std::string received = rxDir + "/" + file.substr(file.rfind('/') + 1);
  unlink(received.c_str());
  int master = -1, slave = -1;
  openpty(&master, &slave, nullptr, nullptr, nullptr);
  termios t;
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  tcgetattr(master, &t);
  cfmakeraw(&t);
  tcsetattr(master, TCSANOW, &t);
  Result r;
  auto start = Clock::now();
  r.receiver.pid = Start({"rz", "-y"}, slave, slave, rxDir);
  if (senderOnFd3)
    r.sender.pid =
        Start(sender, open("/dev/null", O_RDONLY), open("/dev/null", O_WRONLY), "", {{master, 3}});
  else
    r.sender.pid = Start(sender, master, master, "");
  close(master);
  close(slave);
  Reap(r.sender);
  Reap(r.receiver);
  r.wall = std::chrono::duration<double>(Clock::now() - start).count();
  r.ok =
      WIFEXITED(r.sender.status) && WEXITSTATUS(r.sender.status) == 0 && SameFile(file, received);
  return r;
}

void Print(const char* name, const Result& r, double bytes) {
  std::printf("%-12s %s wall %7.3f s  %8.2f MB/s  CPU sender %6.3f s  rz %6.3f s\n", name,
              r.ok ? "ok  " : "FAIL", r.wall, bytes / r.wall / 1e6, r.sender.cpu, r.receiver.cpu);
}

void MakeRawPty(int& master, int& slave) {
  openpty(&master, &slave, nullptr, nullptr, nullptr);
  for (int fd : {master, slave}) {
    termios t;
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
}

struct PacedResult {
  Result r;
  RelayFigures relay;
};

// One transfer on a paced line under way: the sender on one pty, the relay between that pty and
// a second, rz on the second.
struct PacedRun {
  Side sender, receiver;
  PacingRelay relay;
  std::string file, received;
  Clock::time_point start;
};

PacedRun StartPaced(const std::vector<std::string>& sender, bool senderOnFd3,
                    const std::string& file, const std::string& rxDir, int32_t bitRate) {
  PacedRun run;
  run.file = file;
  run.received = rxDir + "/" + file.substr(file.rfind('/') + 1);
  unlink(run.received.c_str());
  int senderMaster, senderSlave, rzMaster, rzSlave;
  MakeRawPty(senderMaster, senderSlave);
  MakeRawPty(rzMaster, rzSlave);
  run.start = Clock::now();
  run.relay = StartPacingRelay(senderSlave, rzMaster, bitRate);
  close(senderSlave);
  close(rzMaster);
  run.receiver.pid = Start({"rz", "-y"}, rzSlave, rzSlave, rxDir);
  if (senderOnFd3)
    run.sender.pid = Start(sender, open("/dev/null", O_RDONLY), open("/dev/null", O_WRONLY), "",
                           {{senderMaster, 3}});
  else
    run.sender.pid = Start(sender, senderMaster, senderMaster, "");
  close(senderMaster);
  close(rzSlave);
  return run;
}

PacedResult EndPaced(PacedRun& run) {
  PacedResult p;
  Reap(run.sender);
  Reap(run.receiver);
  p.r.wall = std::chrono::duration<double>(Clock::now() - run.start).count();
  p.relay = EndPacingRelay(run.relay);
  p.r.sender = run.sender;
  p.r.receiver = run.receiver;
  p.r.ok = WIFEXITED(run.sender.status) && WEXITSTATUS(run.sender.status) == 0 &&
           SameFile(run.file, run.received);
  return p;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// count transfers at once, each on its own paced line: every sender's processor time as a share
// of a core, the senders' together, and each line's share of its characters.
void RunPacedSet(const char* name, const std::vector<std::string>& senderArgs, bool senderOnFd3,
                 const std::string& base, const std::string& file, double fileBytes,
                 int32_t bitRate, int count) {
  double cps = bitRate / 10.0;
  std::vector<PacedRun> runs;
  for (int i = 0; i < count; ++i) {
    std::string rx = base + "/rx-" + std::to_string(i);
    mkdir(rx.c_str(), 0755);
    runs.push_back(StartPaced(senderArgs, senderOnFd3, file, rx, bitRate));
  }
  std::vector<double> shares, busy;
  double senderCpu = 0, relayCpu = 0, rzCpu = 0, longest = 0;
  bool ok = true;
  for (PacedRun& run : runs) {
    PacedResult p = EndPaced(run);
    ok = ok && p.r.ok && p.relay.ok;
    senderCpu += p.r.sender.cpu;
    relayCpu += p.relay.cpuSeconds;
    rzCpu += p.r.receiver.cpu;
    longest = std::max(longest, p.r.wall);
    shares.push_back(100 * fileBytes / p.r.wall / cps);
    busy.push_back(100 * double(p.relay.forward) / p.r.wall / cps);
  }
  double lowShare = *std::min_element(shares.begin(), shares.end());
  double lowBusy = *std::min_element(busy.begin(), busy.end());
  std::printf(
      "%-10s %2d at once %s  wall %6.2f s  senders %7.3f %% of a core (%6.2f us a file byte)  "
      "relays %6.3f %%  rz %6.3f %%  line: file bytes %5.1f %% (lowest %5.1f), busy %5.1f %% "
      "(lowest %5.1f)\n",
      name, count, ok ? "ok  " : "FAIL", longest, 100 * senderCpu / longest,
      1e6 * senderCpu / (fileBytes * count), 100 * relayCpu / longest, 100 * rzCpu / longest,
      Median(shares), lowShare, Median(busy), lowBusy);
}

// A receiver that asks for the file and then stops reading: the sender's processor time over
// seconds while its line stays full. Both sides speak through a socket pair.
std::string HexHeader(uint8_t type, uint8_t p3) {
  uint8_t bytes[5] = {type, 0, 0, 0, p3};
  uint16_t crc = 0;
  for (uint8_t b : bytes) {
    crc ^= uint16_t(b << 8);
    for (int bit = 0; bit < 8; ++bit) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  char text[32];
  std::snprintf(text, sizeof text,
                "**\x18"
                "B%02x%02x%02x%02x%02x%02x%02x\r\x8a\x11",
                bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], crc >> 8, crc & 0xFF);
  return text;
}

// A single-threaded process's time on a processor, from the scheduler's nanosecond count.
double TaskCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  return in >> ns ? double(ns) / 1e9 : 0;
}

void Drain(int fd, int ms) {
  char buffer[65536];
  auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) > 0 && read(fd, buffer, sizeof buffer) <= 0) return;
  }
}

void RunStalled(const char* name, std::vector<std::string> argv, bool senderOnFd3, int seconds) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
  // A small socket, so that even a paced line fills it within a second or two.
  int small = 4096;
  setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  pid_t pid = senderOnFd3 ? Start(argv, open("/dev/null", O_RDONLY), open("/dev/null", O_WRONLY),
                                  "", {{fds[0], 3}})
                          : Start(argv, fds[0], fds[0], "");
  close(fds[0]);
  int rx = fds[1];
  constexpr uint8_t ZRINIT = 1, ZRPOS = 9, CanFc32 = 0x20, CanOvio = 0x02, CanFdx = 0x01;
  Drain(rx, 300);
  std::string init = HexHeader(ZRINIT, CanFc32 | CanOvio | CanFdx);
  (void)!write(rx, init.data(), init.size());
  Drain(rx, 300);
  std::string pos = HexHeader(ZRPOS, 0);
  (void)!write(rx, pos.data(), pos.size());
  // From here on nobody reads: the line fills and stays full.
  usleep(5000000);
  double before = TaskCpuSeconds(pid);
  auto start = Clock::now();
  usleep(useconds_t(seconds) * 1000000);
  double cpu = TaskCpuSeconds(pid) - before;
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(rx);
  std::printf("%-24s on a line nobody reads: %8.4f %% of a core over %d s\n", name,
              100 * cpu / wall, seconds);
}

}  // namespace

int main(int argc, char** argv) {
  int mib = 20, pacedKib = 256, runs = 3, atOnce = 16, stallSeconds = 5;
  int32_t bitRate = 115200;
  bool pacedOnly = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--paced-only") {
      pacedOnly = true;
      continue;
    }
    if (i + 1 >= argc) break;
    int v = std::atoi(argv[++i]);
    if (a == "--mib") mib = v;
    if (a == "--paced-kib") pacedKib = v;
    if (a == "--runs") runs = v;
    if (a == "--at-once") atOnce = v;
    if (a == "--bit-rate") bitRate = v;
    if (a == "--stall-seconds") stallSeconds = v;
  }
  std::string self = argv[0];
  std::string dir = self.substr(0, self.rfind('/'));
  std::string sz = dir + "/../tools/telvik-sz";
  char work[] = "/tmp/zmodem-bench-XXXXXX";
  if (!mkdtemp(work)) return 1;
  std::string base = work;
  std::string rx = base + "/rx";
  mkdir(rx.c_str(), 0755);
  std::string file = base + "/random.bin";
  {
    std::mt19937_64 gen(1);
    std::ofstream f(file, std::ios::binary);
    std::vector<uint64_t> block(1 << 16);
    size_t want = std::max(size_t(mib) << 20, size_t(pacedKib) << 10);
    for (size_t done = 0; done < want; done += block.size() * 8) {
      for (uint64_t& v : block) v = gen();
      f.write(reinterpret_cast<const char*>(block.data()), block.size() * 8);
    }
  }
  if (!pacedOnly) {
    double bytes = double(size_t(mib) << 20);
    std::printf("%d MiB random over an unpaced pty to lrzsz rz, %d runs each, taking turns\n", mib,
                runs);
    std::vector<double> ratios;
    for (int run = 0; run < runs; ++run) {
      Result szRun = RunPair({"sz", file}, false, file, rx);
      Print("lrzsz sz", szRun, bytes);
      Result kitRun = RunPair({sz, "--line", "fd:3", file}, true, file, rx);
      Print("telvik-sz", kitRun, bytes);
      Print("  --fossil", RunPair({sz, "--fossil", "--line", "fd:3", file}, true, file, rx), bytes);
      if (kitRun.ok && szRun.ok) ratios.push_back(szRun.wall / kitRun.wall);
    }
    std::printf("telvik-sz (UART) against sz: median %.2f x sz's rate\n", Median(ratios));
  }
  std::string small = base + "/paced.bin";
  {
    std::ifstream in(file, std::ios::binary);
    std::string head(size_t(pacedKib) << 10, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    std::ofstream(small, std::ios::binary) << head;
  }
  double smallBytes = double(size_t(pacedKib) << 10);
  std::printf(
      "%d KiB random on lines paced at %d bit/s (%.0f characters a second) by a relay both "
      "senders go through, to lrzsz rz\n",
      pacedKib, bitRate, bitRate / 10.0);
  std::string rate = std::to_string(bitRate);
  // The FOSSIL driver's lines are never paced: only the UART's is measured here.
  std::vector<std::string> kitArgs = {sz, "--line", "fd:3,baud", "--baud", rate, small};
  std::vector<std::string> szArgs = {"sz", small};
  RunPacedSet("telvik-sz", kitArgs, true, base, small, smallBytes, bitRate, 1);
  RunPacedSet("lrzsz sz", szArgs, false, base, small, smallBytes, bitRate, 1);
  if (atOnce > 1) {
    RunPacedSet("telvik-sz", kitArgs, true, base, small, smallBytes, bitRate, atOnce);
    RunPacedSet("lrzsz sz", szArgs, false, base, small, smallBytes, bitRate, atOnce);
  }
  if (stallSeconds > 0) {
    // The whole random file: more than the socket, the line and the ring hold.
    RunStalled("telvik-sz, paced", {sz, "--line", "fd:3,baud", "--baud", rate, file}, true,
               stallSeconds);
    RunStalled("telvik-sz, unpaced", {sz, "--line", "fd:3", file}, true, stallSeconds);
    RunStalled("lrzsz sz", {"sz", file}, false, stallSeconds);
  }
  std::string cleanup = "rm -rf " + base;
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
