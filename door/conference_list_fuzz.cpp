// libFuzzer target: any CONFER.CFG and access bytes shown as the conference list and looked up.
#include "core/testing/fuzz_call.h"
#include "door/testing/conference_list_fuzz_body.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WriteFuzzSeeds(ConferenceListFuzzCorpus());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return RunHomeFuzzTarget("conference list", RunConferenceListFuzzInput, data, size);
}
