// The periodic timer of the talk sound sources (in place of a multimedia
// timer): one named thread calls tick every period until killed.
//
// Kill waits for a running tick, so nothing ticks after it returns, up to a
// bound (a tick held up by devices slow to take the audio): past it the tick
// is left to finish, and its loop ends after it. What the loop reads lives
// with the loop, GuardedTick keeps the tick's owner alive for the tick, ticks
// of one timer never overlap (also across a kill and a new start), and a tick
// of a killed loop cannot stop or restart a later one.
//
// Threads: Start, Kill from the owner's thread or from the tick; SetPeriod
// from the tick. The tick runs on the timer thread. From inside the tick,
// Start only sets the period and Kill only stops the tick's own loop.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/thread.h"

namespace tollan {

class CPeriodicTimer {
 public:
  CPeriodicTimer() = default;
  ~CPeriodicTimer();
  CPeriodicTimer(const CPeriodicTimer&) = delete;
  CPeriodicTimer& operator=(const CPeriodicTimer&) = delete;

  // Kills a running timer first. False when the thread cannot start.
  bool Start(unsigned period_ms, std::function<void()> tick);
  void Kill();
  // The wait before the next tick (from the tick itself, as a restart would).
  void SetPeriod(unsigned period_ms) { state_->period_ms = period_ms == 0 ? 1 : period_ms; }
  bool IsRunning() const { return state_->loop != 0; }
  // How long Kill waits for a running tick (5 s; tests shorten it).
  void SetKillWait(uint32_t ms) { kill_wait_ms_ = ms; }

  struct State {
    std::atomic<uint64_t> loop{0};  // the running loop's number; 0: killed
    std::atomic<unsigned> period_ms{1};
    std::mutex tick_lock;  // held for each tick
  };

 private:
  bool InOwnTick() const;

  std::shared_ptr<State> state_ = std::make_shared<State>();  // shared with the loops
  std::unique_ptr<zq::WorkerThread> thread_;
  uint64_t loops_ = 0;
  uint32_t kill_wait_ms_ = 5000;
};

// The tick of an owner held by a shared_ptr: it runs while the owner lives and
// holds it for the tick, so an owner let go during a long tick is freed when
// the tick returns, never under it. An owner held otherwise (whose scope ends
// only after its Kill) gets the plain tick.
template <class T>
std::function<void()> GuardedTick(T* owner, void (T::*method)()) {
  std::weak_ptr<T> weak = owner->weak_from_this();
  if (weak.expired()) return [owner, method] { (owner->*method)(); };
  return [weak, method] {
    if (std::shared_ptr<T> keep = weak.lock()) ((*keep).*method)();
  };
}

}  // namespace tollan
