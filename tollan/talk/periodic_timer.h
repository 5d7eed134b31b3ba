// The periodic timer of the talk sound sources (in place of a multimedia
// timer): one named thread calls tick every period until killed. Kill waits
// for a running tick to end, so nothing ticks after it returns and the owner
// may go; a kill from inside the tick only stops the loop.
//
// Threads: Start, Kill from the owner's thread or from the tick; SetPeriod
// from the tick. The tick runs on the timer thread.
#pragma once
#include <atomic>
#include <functional>
#include <memory>

#include "platform/thread.h"

namespace tollan {

class CPeriodicTimer {
 public:
  CPeriodicTimer() = default;
  ~CPeriodicTimer() { Kill(); }
  CPeriodicTimer(const CPeriodicTimer&) = delete;
  CPeriodicTimer& operator=(const CPeriodicTimer&) = delete;

  // Kills a running timer first. False when the thread cannot start. From
  // inside the tick it only sets the period (a kill meanwhile stands).
  bool Start(unsigned period_ms, std::function<void()> tick);
  void Kill();
  // The wait before the next tick (from the tick itself, as a restart would).
  void SetPeriod(unsigned period_ms) { period_ms_ = period_ms == 0 ? 1 : period_ms; }
  bool IsRunning() const { return running_; }

 private:
  std::unique_ptr<zq::WorkerThread> thread_;
  std::atomic<unsigned> period_ms_{1};
  std::atomic<bool> running_{false};
};

}  // namespace tollan
