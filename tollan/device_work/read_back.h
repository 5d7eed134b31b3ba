// What the main window checks before it writes back a configuration block that
// it read from a device to change one value (TV system, ALLNET, the stream-access
// switches, the day/night demonstration), and how long such a read may wait.
// Pure; UI thread in practice.
#pragma once
#include <cstdint>
#include <map>
#include <utility>

namespace tollan {

// True when the answer is well-formed XML and every element of the text that
// would be written back, with every one of its attributes, is in the answer
// too: a garbled or short answer would otherwise write zeros (or defaults) over
// the device's settings.
bool ReadBackComplete(const char* answer, const char* rebuilt);

// The read-backs a row can wait for.
enum class ReadBackKind { kTvSystem, kAllNet, kEnableHik, kEnableOnvif, kNightDemo };

// Request times of pending read-backs, per row record. A read-back older than
// the time-out is not applied to an answer that comes later (as a snapshot
// request ends after six seconds).
class CReadBackTimes {
 public:
  static constexpr uint32_t kTimeoutMs = 6000;

  void Started(const void* row, ReadBackKind kind, uint32_t now_ms) { m_mapSince[{row, kind}] = now_ms; }
  // Whether a pending read-back of that row and kind is still within its time; forgets it.
  bool TakeFresh(const void* row, ReadBackKind kind, uint32_t now_ms);
  void ForgetAll() { m_mapSince.clear(); }

 private:
  std::map<std::pair<const void*, ReadBackKind>, uint32_t> m_mapSince;
};

}  // namespace tollan
