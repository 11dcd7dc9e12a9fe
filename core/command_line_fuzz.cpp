// libFuzzer target: any command line through the switch passes and the start-up.
#include "core/testing/command_line_fuzz_body.h"
#include "core/testing/fuzz_call.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WriteFuzzSeeds(CommandLineFuzzCorpus());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return RunHomeFuzzTarget("command line", RunCommandLineFuzzInput, data, size);
}
