#include "tollan/talk/periodic_timer.h"

#include "platform/clock.h"
#include "tollan/base/debug_log.h"

namespace tollan {
namespace {

// The loop whose tick runs on this thread, if any.
struct TickOnThread {
  const CPeriodicTimer::State* state = nullptr;
  uint64_t loop = 0;
};
thread_local TickOnThread t_tick;

}  // namespace

CPeriodicTimer::~CPeriodicTimer() {
  if (!InOwnTick()) {
    Kill();
    return;
  }
  // Freed by its last tick (its owner let go meanwhile): every loop ends, none
  // is waited for, as the tick holds the lock a newer loop waits on.
  state_->loop = 0;
  if (thread_) thread_->Stop(0);
}

bool CPeriodicTimer::InOwnTick() const { return t_tick.state == state_.get(); }

bool CPeriodicTimer::Start(unsigned period_ms, std::function<void()> tick) {
  if (InOwnTick()) {
    // The loop is already there: only the period changes, and a kill meanwhile stands.
    if (state_->loop == t_tick.loop) SetPeriod(period_ms);
    return true;
  }
  Kill();
  SetPeriod(period_ms);
  thread_ = std::make_unique<zq::WorkerThread>();
  const uint64_t loop = ++loops_;
  state_->loop = loop;
  bool started =
      thread_->Start("talk-timer", [state = state_, loop, tick = std::move(tick)](const zq::StopToken& stop) {
        uint64_t next = zq::GetTickCount64() + state->period_ms;
        while (state->loop == loop) {
          uint64_t now = zq::GetTickCount64();
          if (now < next && stop.WaitForStop(static_cast<uint32_t>(next - now))) break;
          if (stop.StopRequested()) break;
          {
            // After a tick of a killed loop that ran on past its kill.
            std::lock_guard<std::mutex> g(state->tick_lock);
            if (state->loop != loop) break;
            t_tick = {state.get(), loop};
            tick();
            t_tick = {};
          }
          next += state->period_ms;
          // Behind by more than a period (a loaded machine): keep the pace, do not burst.
          if (zq::GetTickCount64() > next + state->period_ms) next = zq::GetTickCount64() + state->period_ms;
        }
      });
  if (!started) state_->loop = 0;
  return started;
}

void CPeriodicTimer::Kill() {
  if (InOwnTick()) {
    // Its own loop only: a tick that ran on past its kill leaves a newer loop alone.
    uint64_t own = t_tick.loop;
    state_->loop.compare_exchange_strong(own, 0);
    return;
  }
  state_->loop = 0;
  if (!thread_) return;
  if (!thread_->Stop(kill_wait_ms_)) DebugLog("CPeriodicTimer: a tick runs on; its loop ends after it\n");
  thread_.reset();
}

}  // namespace tollan
