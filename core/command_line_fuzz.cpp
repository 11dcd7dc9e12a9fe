// libFuzzer target: any command line through the switch passes and the start-up.
#include <cstdio>
#include <cstdlib>

#include "core/testing/command_line_fuzz_body.h"
#include "platform/testing/machine_fixture.h"

namespace {

// Removed when the fuzzer exits.
const ScratchDir& Home() {
  static ScratchDir home;
  return home;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WriteFuzzSeeds(CommandLineFuzzCorpus());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string fault = RunCommandLineFuzzInput(data, size, Home().path());
  if (!fault.empty()) {
    std::fprintf(stderr, "command line: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
