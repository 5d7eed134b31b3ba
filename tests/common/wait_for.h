// Waiting on a condition in tests: generous limits, polled every millisecond.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace zq_test {

inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits up to ms for pred; returns its last answer.
inline bool WaitFor(const std::function<bool()>& pred, int ms = 5000) {
  for (int i = 0; i < ms; ++i) {
    if (pred()) return true;
    SleepMs(1);
  }
  return pred();
}

}  // namespace zq_test
