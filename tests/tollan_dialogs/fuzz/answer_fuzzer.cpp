// libFuzzer entry over the device-answer and rules-file readers (clang builds).
#include "fuzz/answer_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  answer_fuzz::FuzzOne(data, size);
  return 0;
}
