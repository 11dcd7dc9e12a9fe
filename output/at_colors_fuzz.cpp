// libFuzzer target: any text and host colour texts keep the @-colour expansion in bounds.
#include <cstdio>
#include <cstdlib>

#include "output/testing/code_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string fault = RunAtColorsFuzzInput(data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "@-colour codes: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
