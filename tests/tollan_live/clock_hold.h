// A recorder clock whose reads can be held: a writer that reads it stands
// still inside its pass, as one held up by a stalled disk. Only the writers'
// reads are held (their threads are named "... record"): the stream's thread
// reads the tick too, as frames arrive, and goes on as a stalled disk leaves it
// (HoldFileOpens holds any thread that names a file).
#pragma once
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

#include "tollan/live/record_clock.h"

namespace zq_test {

class ClockHold {
 public:
  // base, its every read passing the hold first.
  tollan::RecordClock Wrap(tollan::RecordClock base) {
    return {[this, tick = base.tick] {
              Pass(false);
              return tick();
            },
            [this, now = base.now] {
              Pass(true);
              return now();
            }};
  }
  void Hold() {
    std::lock_guard<std::mutex> g(m_);
    hold_ = true;
  }
  // Holds the opening of a file on whichever thread opens it: the wall clock
  // is read only to name a new file.
  void HoldFileOpens() {
    std::lock_guard<std::mutex> g(m_);
    hold_ = true;
    hold_naming_ = true;
  }
  // True once a read is held.
  bool WaitHeld() {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, std::chrono::seconds(30), [&] { return held_; });
  }
  void Release() {
    std::lock_guard<std::mutex> g(m_);
    hold_ = false;
    hold_naming_ = false;
    cv_.notify_all();
  }
  // Runs step while the hold stays; true when step came back without it being
  // released: a step that waits for the held writer comes back only once a
  // watchdog has released it, after watchdog_ms.
  bool ReturnsWhileHeld(const std::function<void()>& step, int watchdog_ms = 5000) {
    bool by_watchdog = false;
    std::thread watchdog([&] {
      std::unique_lock<std::mutex> g(m_);
      if (cv_.wait_for(g, std::chrono::milliseconds(watchdog_ms), [&] { return !hold_ || done_; })) return;
      by_watchdog = true;
      hold_ = false;
      cv_.notify_all();
    });
    step();
    {
      std::lock_guard<std::mutex> g(m_);
      done_ = true;
      cv_.notify_all();
    }
    watchdog.join();
    done_ = false;
    return !by_watchdog;
  }

 private:
  void Pass(bool naming) {
    std::unique_lock<std::mutex> g(m_);
    if (!hold_ || !(OnAWriter() || (naming && hold_naming_))) return;
    held_ = true;
    cv_.notify_all();
    cv_.wait(g, [&] { return !hold_; });
  }

  static bool OnAWriter() {
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof(name)) != 0) return false;
    const std::string_view n(name);
    return n.size() > 7 && n.substr(n.size() - 7) == " record";
  }

  std::mutex m_;
  std::condition_variable cv_;
  bool hold_ = false, held_ = false, done_ = false, hold_naming_ = false;
};

}  // namespace zq_test
