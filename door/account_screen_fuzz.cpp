// libFuzzer target: any host record files (ZVXDOOR.DA, ZAVRIX.CF, BBS.DAT) drawn as the account
// screen with every macro over them.
#include <cstdio>
#include <cstdlib>

#include "door/testing/account_screen_fuzz_body.h"
#include "platform/testing/machine_fixture.h"

namespace {

// Removed when the fuzzer exits.
const ScratchDir& Home() {
  static ScratchDir home;
  return home;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WriteFuzzSeeds(AccountScreenFuzzCorpus());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string fault = RunAccountScreenFuzzInput(data, size, Home().path());
  if (!fault.empty()) {
    std::fprintf(stderr, "account screen: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
