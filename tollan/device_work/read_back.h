// What the main window checks before it writes back a configuration block that
// it read from a device to change one value (TV system, ALLNET, the stream-access
// switches, the day/night demonstration), and how long such a read may wait.
// Pure; UI thread in practice.
#pragma once
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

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
// request ends after six seconds): a device that answers that late may have
// been changed meanwhile, and the person has been told that nothing changed.
class CReadBackTimes {
 public:
  static constexpr uint32_t kTimeoutMs = 6000;
  using Key = std::pair<const void*, ReadBackKind>;

  void Started(const void* row, ReadBackKind kind, uint32_t now_ms) { m_mapSince[{row, kind}] = now_ms; }
  // Whether a pending read-back of that row and kind is still within its time; forgets it.
  bool TakeFresh(const void* row, ReadBackKind kind, uint32_t now_ms);
  // The read-backs past their time, forgotten.
  std::vector<Key> TakeExpired(uint32_t now_ms);
  bool Empty() const { return m_mapSince.empty(); }
  void ForgetAll() { m_mapSince.clear(); }

 private:
  std::map<Key, uint32_t> m_mapSince;
};

}  // namespace tollan
