// libFuzzer target: arbitrary output streams never crash the local emulator nor reach past its
// window.
#include <cstdio>
#include <cstdlib>

#include "console/testing/local_ansi_fuzz_body.h"
#include "platform/boot.h"
#include "platform/machine/machine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MachineConfig config;
  config.programPath = "/usr/local/bin/FUZZ.EXE";
  config.manualClock = true;
  config.console = "none";
  BootMachine(config);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string fault = RunLocalAnsiFuzzInput(data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "local ANSI emulator: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
