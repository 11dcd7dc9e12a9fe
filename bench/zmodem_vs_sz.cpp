// The kit's ZMODEM sender (telvik-sz) against lrzsz sz, each sending the same random file to
// lrzsz rz over an unpaced pseudo-terminal in the same run: wall time, throughput and the
// processor time of both sides. Then telvik-sz on a line paced at 115200 bit/s: the share of
// the line's character rate (11 520 characters a second) it reaches.
//   zmodem_vs_sz [--mib N] [--paced-kib N] [--runs N]
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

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

}  // namespace

int main(int argc, char** argv) {
  int mib = 20, pacedKib = 256, runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    int v = std::atoi(argv[i + 1]);
    if (a == "--mib") mib = v;
    if (a == "--paced-kib") pacedKib = v;
    if (a == "--runs") runs = v;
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
    for (size_t done = 0; done < size_t(mib) << 20; done += block.size() * 8) {
      for (uint64_t& v : block) v = gen();
      f.write(reinterpret_cast<const char*>(block.data()), block.size() * 8);
    }
  }
  double bytes = double(size_t(mib) << 20);
  std::printf("%d MiB random over an unpaced pty to lrzsz rz, %d runs each, taking turns\n", mib,
              runs);
  for (int run = 0; run < runs; ++run) {
    Print("lrzsz sz", RunPair({"sz", file}, false, file, rx), bytes);
    Print("telvik-sz", RunPair({sz, "--line", "fd:3", file}, true, file, rx), bytes);
    Print("  --fossil", RunPair({sz, "--fossil", "--line", "fd:3", file}, true, file, rx), bytes);
  }
  std::string small = base + "/paced.bin";
  {
    std::ifstream in(file, std::ios::binary);
    std::string head(size_t(pacedKib) << 10, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    std::ofstream(small, std::ios::binary) << head;
  }
  double smallBytes = double(size_t(pacedKib) << 10);
  constexpr double LineCps = 115200 / 10.0;
  // What the data costs on the wire: ZDLE escapes of random data and 6 bytes of frame end and
  // CRC-32 for every 1024-byte subpacket.
  double wire = 0;
  {
    std::ifstream in(small, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), {});
    uint8_t last = 0;
    for (char ch : data) {
      uint8_t b = uint8_t(ch);
      bool escaped = b == 0x10 || b == 0x11 || b == 0x13 || b == 0x18 || b == 0x90 || b == 0x91 ||
                     b == 0x93 || ((b & 0x7F) == 0x0D && (last & 0x7F) == '@');
      wire += escaped ? 2 : 1;
      last = escaped ? uint8_t(b ^ 0x40) : b;
    }
    wire += 6.0 * ((data.size() + 1023) / 1024);
  }
  // The FOSSIL driver's lines are never paced: only the UART's is measured here.
  Result r = RunPair({sz, "--line", "fd:3,baud", "--baud", "115200", small}, true, small, rx);
  std::printf(
      "paced 115200 bit/s (UART): %d KiB in %.2f s, %.0f cps = %.1f %% of the line's 11520 "
      "cps; with escapes and framing the line was busy %.1f %% %s\n",
      pacedKib, r.wall, smallBytes / r.wall, 100 * smallBytes / r.wall / LineCps,
      100 * wire / r.wall / LineCps, r.ok ? "" : "FAIL");
  std::string cleanup = "rm -rf " + base;
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
