// Tollan's reader of the device's SD-card answer (the answer text as the SDK
// hands it over, up to its first zero byte).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tollan/device_work/sd_card_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  tollan::SdCardAnswer answer = tollan::ReadSdCardAnswer(text.c_str());
  // A card is only reported with a size; the other kinds carry none.
  if (answer.kind == tollan::SdCardAnswer::Kind::kCard && answer.total_mb == 0) std::abort();
  if (answer.kind != tollan::SdCardAnswer::Kind::kCard && (answer.total_mb != 0 || answer.free_mb != 0)) std::abort();
  return 0;
}
