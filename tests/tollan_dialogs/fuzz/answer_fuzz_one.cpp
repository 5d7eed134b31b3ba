/*
 * Passes one byte string to the read-back check, the zone-rule parser and the dialog integer
 * reader. Results are dropped, so only a crash or the trap counts as failure.
 */
#include "fuzz/answer_fuzz_one.h"

#include <string>

#include "tollan/device_work/read_back.h"
#include "tollan/dialogs/setting_dialog.h"
#include "tollan/dialogs/time_zones.h"

namespace answer_fuzz {

void FuzzOne(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  static const char kRebuilt[] = "<Video><Capture TVSystem=\"1\" IrcutMode=\"0\" /></Video>";
  tollan::ReadBackComplete(text.c_str(), kRebuilt);
  // Swapped, so the fuzzed text takes each argument's place once.
  tollan::ReadBackComplete(kRebuilt, text.c_str());
  for (const tollan::ZoneRule& r : tollan::ParseZoneRules(text)) {
    // A label or rule of 64 characters or more stops the run here.
    if (r.label.size() > 63 || r.rule.size() > 63) __builtin_trap();
  }
  tollan::ReadDialogInt(std::wstring(text.begin(), text.end()), -1000, 1000);
}

}  // namespace answer_fuzz
