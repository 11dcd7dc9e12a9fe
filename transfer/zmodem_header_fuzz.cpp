// libFuzzer target: whatever a receiver sends never crashes or hangs the ZMODEM sender.
#include "core/testing/fuzz_call.h"
#include "transfer/testing/zmodem_header_fuzz_body.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WriteFuzzSeeds(ZmodemHeaderFuzzCorpus());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return RunHomeFuzzTarget("zmodem header", RunZmodemHeaderFuzzInput, data, size);
}
