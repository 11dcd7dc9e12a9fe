// The local ANSI emulator against libvterm's screen layer on the same streams, in one process:
// the two take turns every 256 KiB so that both see the same machine state, the host clock runs
// as it does in drox, and each figure is the median of several runs.
//
//   ansi_vs_vterm ["STREAM NAME"...]
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/local_ansi.h"
#include "platform/boot.h"
#include "platform/machine/machine.h"
#include "platform/runtime/crt.h"
#include "platform/text/cp437.h"

namespace {

constexpr size_t StreamBytes = 4 << 20;
constexpr size_t TurnBytes = 256 << 10;
constexpr int Runs = 9;

using Clock = std::chrono::steady_clock;

std::string Fill(const std::string& unit) {
  std::string out;
  while (out.size() < StreamBytes) out += unit;
  out.resize(StreamBytes);
  return out;
}

// A terminal gets the PC's characters as UTF-8; the conversion is not timed.
std::string AsUtf8(const std::string& cp437) {
  std::string out;
  for (char c : cp437) {
    auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || b == 0x7F)
      out += c;
    else
      AppendCp437AsUtf8(out, b);
  }
  return out;
}

struct Stream {
  const char* name;
  std::string bytes;
};

// Mixed ANSI art: the sample board's own screens, over and over.
std::string SampleArt() {
  std::string art;
  for (const char* name : {"DROX!SP1.ANS", "DROX!ST2.ANS"}) {
    std::ifstream in(std::string(BENCH_SAMPLE_DOOR) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string screen = s.str();
    art += screen.substr(0, screen.find('\x1a'));
  }
  return art;
}

struct Figures {
  double kitSeconds = 0, vtermSeconds = 0;
};

// The turns cut both streams at the same place in the text.
std::vector<std::string> Turns(const std::string& bytes) {
  std::vector<std::string> turns;
  for (size_t at = 0; at < bytes.size(); at += TurnBytes)
    turns.push_back(bytes.substr(at, TurnBytes));
  return turns;
}

Figures RunOnce(const std::vector<std::string>& cp437, const std::vector<std::string>& utf8,
                VTerm* vt) {
  Figures f;
  LocalAnsiStart();
  ClrScr();
  for (size_t turn = 0; turn < cp437.size(); ++turn) {
    auto start = Clock::now();
    LocalWrite(reinterpret_cast<const uint8_t*>(cp437[turn].data()),
               static_cast<int>(cp437[turn].size()));
    f.kitSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    vterm_input_write(vt, utf8[turn].data(), utf8[turn].size());
    f.vtermSeconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  return f;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  MachineConfig config;
  config.programPath = argv[0];
  config.args.assign(argv + 1, argv + argc);
  config.console = "none";
  config.manualClock = false;  // the host clock, as in drox
  BootMachine(config);

  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);

  const Stream streams[] = {
      {"plain text", Fill("The quick brown fox jumps over the lazy dog.\r\n")},
      {"colours", Fill("\x1b[1;33;44mword \x1b[0;32mword \x1b[0m\r\n")},
      {"cursor moves", Fill("\x1b[5;10H*\x1b[2A\x1b[3C+\x1b[s\x1b[20;70H-\x1b[u")},
      {"erases", Fill("\x1b[10;40H\x1b[1K\x1b[0K\x1b[2K\x1b[J\x1b[2J")},
      {"CP437 block art", Fill("\x1b[0;1;31m\xdb\xdb\xb2\xb1\xb0\x1b[0;34;47m\xdc\xdf \r\n")},
      {"mixed ANSI art", Fill(SampleArt())},
  };
  std::printf("%-16s %12s %12s %8s   (median of %d runs of %zu MiB, turns of %zu KiB)\n", "stream",
              "kit MB/s", "vterm MB/s", "ratio", Runs, StreamBytes >> 20, TurnBytes >> 10);
  for (const auto& s : streams) {
    // Names given on the command line pick streams (for profiling one).
    if (argc > 1 && std::find_if(argv + 1, argv + argc, [&](const char* a) {
                      return std::string(a) == s.name;
                    }) == argv + argc)
      continue;
    std::vector<std::string> cp437 = Turns(s.bytes), utf8;
    for (const auto& t : cp437) utf8.push_back(AsUtf8(t));
    std::vector<double> kit, vterm, ratio;
    for (int run = 0; run < Runs; ++run) {
      Figures f = RunOnce(cp437, utf8, vt);
      kit.push_back(s.bytes.size() / f.kitSeconds / 1e6);
      vterm.push_back(s.bytes.size() / f.vtermSeconds / 1e6);
      ratio.push_back(f.vtermSeconds / f.kitSeconds);
    }
    std::printf("%-16s %12.1f %12.1f %8.2f\n", s.name, Median(kit), Median(vterm), Median(ratio));
  }
  vterm_free(vt);
  ShutdownMachine();
  return 0;
}
