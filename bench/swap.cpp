// The DOS shell's own cost: swapping the door out and back in with its heap full, per method,
// around a child inside the machine that does nothing; and `/C true` through DoorShell against
// `sh -c true` run directly.
//
//   swap [--runs N]
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/boot.h"
#include "platform/dos/dos_exec.h"
#include "platform/machine/machine.h"
#include "platform/runtime/heap.h"
#include "platform/runtime/runtime.h"
#include "shell/door_shell.h"
#include "shell/swap_exec.h"
#include "shell/swap_layout.h"
#include "support/env.h"

// Times two things: SwapExec around an empty child for each swap method, and DoorShell beside the
// same command spawned directly by ShDirectly. For each row main calls Machine, which boots a
// machine, runs Body in it, shuts it down and returns the median time. Body takes no arguments, so
// the globals carry everything: methods and viaShell must be set before Machine is called, and
// samples and imageKib hold the results afterwards.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int runs = 50;
std::vector<double> samples;
uint16_t methods = 0;
bool viaShell = false;
uint32_t imageKib = 0;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sorts its own copy. With an even count it takes the upper of the two middle values: for 1, 2, 3,
// 4 that is 3, and an empty list gives 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void Nothing() {}

// Takes blocks until HeapMaxAvail is down to 65536 or a request fails. Nothing here frees them, so
// the heap stays full through all of Body's timed runs.
void FillHeap() {
  // Room for the shell's own few allocations stays.
  while (HeapMaxAvail() > 65536) {
    FarPtr p = HeapGetMem(16000);
    if (p.IsNil()) break;
    std::memset(HostPtr(p, 16000), 0x5A, 16000);
  }
}

void Body() {
  EnvPut("TMP=C:\\");
  EnvPut("PROMPT=$p$g");
  FillHeap();
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    uint16_t result =
        viaShell ? DoorShell("true") : SwapExec("C:\\NOTHING.COM", "", methods, 0xFFFF, true);
    samples.push_back(MsSince(start));
    if (result != 0) {
      std::printf("result word %04X\n", result);
      Halt(1);
    }
  }
  // A paragraph is 16 bytes, so 40000 paragraphs give 625 KiB; a partial KiB is dropped. It is
  // read while the machine is still up, for main to print after the shutdown.
  imageKib = PreparedSwapParas() * 16 / 1024;
}

double Machine(const std::string& drive, std::vector<std::string> settings) {
  MachineConfig config;
  config.programPath = "/usr/local/bin/BENCH.EXE";
  for (char** e = environ; *e; ++e) config.environment.push_back(*e);
  config.environment.push_back("TELVIK_DRIVE_C=" + drive);
  for (const std::string& s : settings) config.environment.push_back(s);
  config.console = "none";
  BootMachine(config);
  EnvTableReset();
  // The path has to match the one Body passes to SwapExec.
  RegisterDosProgram("C:\\NOTHING.COM", Nothing);
  // Without this the median would mix in the times of the machines booted before.
  samples.clear();
  RunProgram(Body);
  ShutdownMachine();
  return Median(samples);
}

// The clock covers both the spawn and the wait for the child's end. A failed spawn returns -1,
// which main's test for sh > 0 turns into a printed ratio of 0.
double ShDirectly() {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    pid_t pid = 0;
    const char* argv[] = {"sh", "-c", "true", nullptr};
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    ms.push_back(MsSince(start));
  }
  return Median(ms);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[++i]));
  char tmpl[] = "/tmp/telvik-swap-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string drive = tmpl;
  std::FILE* f = std::fopen((drive + "/NOTHING.COM").c_str(), "w");
  if (f) std::fclose(f);

  struct Method {
    const char* name;
    uint16_t methods;
    std::vector<std::string> settings;
  };
  const Method all[] = {
      {"EMS", SwapUseEms, {}},
      {"XMS", SwapUseXms, {}},
      {"file", SwapUseFile, {}},
  };
  std::printf("swap out and back in, heap full, child inside the machine (median of %d):\n", runs);
  for (const Method& m : all) {
    methods = m.methods;
    viaShell = false;
    double ms = Machine(drive, m.settings);
    // The image is counted twice, once out and once in: 512 KiB in 4 ms is 1 MiB in 0.004 s,
    // printed as 250 MB/s.
    std::printf("  %-5s %8.3f ms  (image %u KiB, %.0f MB/s both ways)\n", m.name, ms, imageKib,
                ms > 0 ? 2.0 * imageKib / 1024.0 / (ms / 1000.0) : 0.0);
  }

  double sh = ShDirectly();
  std::printf("/C true through DoorShell against sh -c true (median of %d):\n", runs);
  std::printf("  sh -c true directly      %8.3f ms\n", sh);
  // The zeros are not used: with viaShell set, Body calls DoorShell, which is given no method.
  // These rows differ only in the environment settings their machine boots with.
  const Method shells[] = {
      {"DoorShell, EMS", 0, {}},
      {"DoorShell, XMS", 0, {"TELVIK_EMS=off"}},
      {"DoorShell, file", 0, {"TELVIK_EMS=off", "TELVIK_XMS=off"}},
  };
  for (const Method& m : shells) {
    viaShell = true;
    double ms = Machine(drive, m.settings);
    // With sh at 1.5 ms and DoorShell at 2.0 ms this prints a ratio of 1.33 and 0.5 ms as the
    // door's own.
    std::printf("  %-24s %8.3f ms  ratio %5.2f  the door's own %6.3f ms (goal under 10 ms)\n",
                m.name, ms, sh > 0 ? ms / sh : 0.0, ms - sh);
  }
  std::filesystem::remove_all(drive);
  return 0;
}
