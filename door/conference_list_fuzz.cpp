// libFuzzer target: any CONFER.CFG and access bytes shown as the conference list and looked up.
#include <cstdio>
#include <cstdlib>

#include "door/testing/conference_list_fuzz_body.h"
#include "platform/testing/machine_fixture.h"

namespace {

// Removed when the fuzzer exits.
const ScratchDir& Home() {
  static ScratchDir home;
  return home;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WriteFuzzSeeds(ConferenceListFuzzCorpus());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string fault = RunConferenceListFuzzInput(data, size, Home().path());
  if (!fault.empty()) {
    std::fprintf(stderr, "conference list: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
