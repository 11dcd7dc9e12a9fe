// libFuzzer target: any host record files (ZVXDOOR.DA, ZAVRIX.CF, BBS.DAT) drawn as the account
// screen with every macro over them.
#include "core/testing/fuzz_call.h"
#include "door/testing/account_screen_fuzz_body.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WriteFuzzSeeds(AccountScreenFuzzCorpus());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return RunHomeFuzzTarget("account screen", RunAccountScreenFuzzInput, data, size);
}
