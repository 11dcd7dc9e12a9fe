// libFuzzer target: any screen file shown through DisplayFile, its More prompts answered by keys
// from the input.
#include <cstdio>
#include <cstdlib>

#include "output/testing/screen_file_fuzz_body.h"
#include "platform/testing/machine_fixture.h"

namespace {

// Removed when the fuzzer exits.
const ScratchDir& Home() {
  static ScratchDir home;
  return home;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WriteFuzzSeeds(ScreenFileFuzzCorpus());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string fault = RunScreenFileFuzzInput(data, size, Home().path());
  if (!fault.empty()) {
    std::fprintf(stderr, "screen file: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
