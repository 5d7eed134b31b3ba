// The clocks a recorder reads, replaceable in tests: the millisecond tick that
// times splits and padding, and the wall clock that names files.
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>

namespace tollan {

struct RecordClock {
  std::function<uint32_t()> tick;    // default: zq::GetTickCount
  std::function<std::time_t()> now;  // default: std::time
  static RecordClock System();
};

}  // namespace tollan
