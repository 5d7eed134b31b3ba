// libFuzzer entry (clang: -fsanitize=fuzzer).
#include "rtsp_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return rtsp_fuzz::FuzzOne(data, size); }
