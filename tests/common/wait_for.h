// Waiting on a condition in tests: generous limits, polled every millisecond.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace zq_test {

inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits up to ms for pred; returns its last answer. The limit is on the
// clock: a pred that takes long (reading a growing capture) would otherwise
// stretch it without end.
inline bool WaitFor(const std::function<bool()>& pred, int ms = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    SleepMs(1);
  }
  return pred();
}

}  // namespace zq_test
