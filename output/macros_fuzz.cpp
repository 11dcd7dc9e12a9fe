// libFuzzer target: any text and record contents end the macro expansion, in bounds.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "output/testing/code_fuzz_body.h"
#include "platform/boot.h"
#include "platform/machine/machine.h"

namespace {

// Set once at start-up and then read by every input run.
std::string home;

}  // namespace

// libFuzzer calls this once before the first input. The machine is booted before the scratch
// directory is filled, with a manual clock.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MachineConfig config;
  config.programPath = "/usr/local/bin/FUZZ.EXE";
  config.manualClock = true;
  config.console = "none";
  BootMachine(config);
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "telvik-macros-fuzz";
  std::filesystem::create_directories(dir);
  home = dir.string();
  WriteFuzzHome(home);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string fault = RunMacrosFuzzInput(data, size, home);
  // An empty result means no fault; otherwise the abort makes libFuzzer keep the input.
  if (!fault.empty()) {
    std::fprintf(stderr, "macros: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
