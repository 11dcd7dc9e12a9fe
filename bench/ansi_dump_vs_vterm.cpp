// telvik-ansi --dump as a whole process against a libvterm program doing the same (vterm_dump:
// feed the file in pieces, print the screen) on the same file of erase-heavy ANSI: cursor
// moves and every kind of line and screen erase among short texts. The two take turns; each
// figure is the median of the runs, with each process's peak resident memory.
//   ansi_dump_vs_vterm [--megabytes N] [--runs N]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  double wall = 0, cpu = 0;
  long peakKib = 0;
  bool ok = false;
};

// Runs argv with its output thrown away.
Run Time(const std::vector<std::string>& argv) {
  Run r;
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage u{};
  wait4(pid, &status, 0, &u);
  r.wall = std::chrono::duration<double>(Clock::now() - start).count();
  r.cpu = double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) / 1e6 + double(u.ru_stime.tv_sec) +
          double(u.ru_stime.tv_usec) / 1e6;
  r.peakKib = u.ru_maxrss;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Erases of every kind, each after a move and a little text, as screen after screen of a
// door's art redrawn in place would send them.
std::string Unit() {
  return "\x1b[10;40HAccount\x1b[1K\x1b[0K\x1b[2K\x1b[K"
         "\x1b[5;5HMessages\x1b[0J\x1b[1J"
         "\x1b[20;1H\x1b[1;33mCalls \x1b[0m42\x1b[K\r\n"
         "\x1b[3A\x1b[2B\x1b[4C\x1b[1DTime left\x1b[0K"
         "\x1b[12;60H\x1b[1K\x1b[2J"
         "\x1b[24;70Hend\x1b[J\x1b[H\x1b[2K";
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = 24;
  int runs = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--megabytes") megabytes = std::atof(argv[i + 1]);
    if (a == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  }
  std::string self = argv[0];
  std::string dir = self.substr(0, self.rfind('/'));
  std::string kit = dir + "/../tools/telvik-ansi";
  std::string vterm = dir + "/vterm_dump";
  char name[] = "/tmp/ansi-dump-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return 1;
  close(fd);
  size_t bytes = size_t(megabytes * 1e6);
  {
    std::string unit = Unit();
    std::string block;
    while (block.size() < (1 << 20)) block += unit;
    std::ofstream out(name, std::ios::binary);
    for (size_t done = 0; done < bytes; done += block.size())
      out.write(block.data(), std::streamsize(std::min(block.size(), bytes - done)));
  }
  std::vector<double> kitWall, kitCpu, vtWall, vtCpu, ratio;
  long kitPeak = 0, vtPeak = 0;
  bool ok = true;
  for (int r = 0; r < runs; ++r) {
    Run k = Time({kit, "--dump", name});
    Run v = Time({vterm, name});
    ok = ok && k.ok && v.ok;
    kitWall.push_back(k.wall);
    kitCpu.push_back(k.cpu);
    vtWall.push_back(v.wall);
    vtCpu.push_back(v.cpu);
    ratio.push_back(v.wall / k.wall);
    kitPeak = std::max(kitPeak, k.peakKib);
    vtPeak = std::max(vtPeak, v.peakKib);
  }
  unlink(name);
  std::printf("%.0f MB of erase-heavy ANSI, median of %d runs taking turns%s\n", megabytes, runs,
              ok ? "" : "  (a run FAILED)");
  std::printf("telvik-ansi --dump  wall %7.3f s  %7.1f MB/s  CPU %7.3f s  peak memory %6.2f MiB\n",
              Median(kitWall), megabytes / Median(kitWall), Median(kitCpu), kitPeak / 1024.0);
  std::printf("vterm_dump          wall %7.3f s  %7.1f MB/s  CPU %7.3f s  peak memory %6.2f MiB\n",
              Median(vtWall), megabytes / Median(vtWall), Median(vtCpu), vtPeak / 1024.0);
  std::printf("ratio (libvterm's time over the kit's): %.2f\n", Median(ratio));
  return ok ? 0 : 1;
}
