// libFuzzer target: any screen file shown through DisplayFile, its More prompts answered by keys
// from the input.
#include "core/testing/fuzz_call.h"
#include "output/testing/screen_file_fuzz_body.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WriteFuzzSeeds(ScreenFileFuzzCorpus());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return RunHomeFuzzTarget("screen file", RunScreenFileFuzzInput, data, size);
}
