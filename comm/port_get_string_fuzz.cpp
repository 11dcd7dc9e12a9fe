// libFuzzer target: PortGetString over arbitrary received bytes and arguments.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "comm/testing/port_get_string_case.h"

// Runs once before the first input, so all inputs share one prepared machine.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PrepareGetStringMachine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string failure = RunPortGetStringCase(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "PortGetString: %s\n", failure.c_str());
    // libFuzzer takes a crash, not a return value, as the sign of a failing input.
    std::abort();
  }
  return 0;
}
