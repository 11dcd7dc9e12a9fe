// Throughput of the local ANSI emulator: bytes per second from LocalPutChar to video memory
// for a few kinds of stream.
#include <chrono>
#include <cstdio>
#include <string>

#include "console/local_ansi.h"
#include "platform/boot.h"
#include "platform/machine/machine.h"
#include "platform/runtime/crt.h"

namespace {

constexpr size_t kStreamBytes = 1 << 20;

// Whole units are appended until the stream reaches kStreamBytes, so no escape sequence is cut at
// the end. The result may run over: the 46-byte plain text unit goes in 22796 times, giving
// 1048616 bytes.
std::string Fill(const std::string& unit) {
  std::string out;
  while (out.size() < kStreamBytes) out += unit;
  return out;
}

void Measure(const char* name, const std::string& stream) {
  // Start and clear come before the clock is read, so their cost stays out of the figure.
  LocalAnsiStart();
  ClrScr();
  auto start = std::chrono::steady_clock::now();
  LocalWrite(reinterpret_cast<const uint8_t*>(stream.data()), static_cast<int>(stream.size()));
  std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  // Both figures divide by the stream's real size, overshoot included, and say the same thing: 50
  // MB/s is 20 ns/byte.
  std::printf("%-22s %8.2f MB/s  %7.1f ns/byte\n", name, stream.size() / seconds.count() / 1e6,
              seconds.count() * 1e9 / stream.size());
}

}  // namespace

int main(int argc, char** argv) {
  MachineConfig config;
  config.programPath = argv[0];
  config.args.assign(argv + 1, argv + argc);
  config.console = "none";
  // ansi_vs_vterm runs on the host clock instead, so compare figures between the two with care.
  config.manualClock = true;
  BootMachine(config);
  Measure("plain text", Fill("The quick brown fox jumps over the lazy dog.\r\n"));
  Measure("colour every word", Fill("\x1b[1;33;44mword \x1b[0;32mword \x1b[0m\r\n"));
  Measure("cursor moves", Fill("\x1b[5;10H*\x1b[2A\x1b[3C+\x1b[s\x1b[20;70H-\x1b[u"));
  Measure("erases", Fill("\x1b[10;40H\x1b[1K\x1b[0K\x1b[2K"));
  Measure("block art", Fill("\x1b[0;1;31m\xdb\xdb\xb2\xb1\xb0\x1b[0;34;47m\xdc\xdf "));
  ShutdownMachine();
  return 0;
}
