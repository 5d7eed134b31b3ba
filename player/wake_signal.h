// A sequence number that writers bump and waiters sleep on, so that a thread
// waiting for work wakes when the work comes instead of polling. Any number of
// waiters: each remembers the sequence it last saw.
//
// Threads: Notify from the writer's thread, Seq and WaitAfter from any.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zqplayer {

class CWakeSignal {
 public:
  void Notify() {
    {
      std::lock_guard<std::mutex> g(m_);
      ++seq_;
    }
    cv_.notify_all();
  }
  uint64_t Seq() {
    std::lock_guard<std::mutex> g(m_);
    return seq_;
  }
  // Returns when a Notify came after `seen` or after ms milliseconds.
  void WaitAfter(uint64_t seen, uint32_t ms) {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait_for(g, std::chrono::milliseconds(ms), [&] { return seq_ != seen; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  uint64_t seq_ = 0;
};

}  // namespace zqplayer
