#include "tollan/talk/periodic_timer.h"

#include "platform/clock.h"

namespace tollan {

bool CPeriodicTimer::Start(unsigned period_ms, std::function<void()> tick) {
  // From inside the tick the loop is already there: only the period changes,
  // and a kill from another thread meanwhile stands. Replacing the thread here
  // would free it under that kill, which waits for this tick.
  if (thread_ && thread_->ThreadId() == zq::CurrentThreadId()) {
    SetPeriod(period_ms);
    return true;
  }
  Kill();
  SetPeriod(period_ms);
  thread_ = std::make_unique<zq::WorkerThread>();
  running_ = true;
  bool started = thread_->Start("talk-timer", [this, tick = std::move(tick)](const zq::StopToken& stop) {
    uint64_t next = zq::GetTickCount64() + period_ms_;
    while (running_) {
      uint64_t now = zq::GetTickCount64();
      if (now < next && stop.WaitForStop(static_cast<uint32_t>(next - now))) break;
      if (!running_ || stop.StopRequested()) break;
      tick();
      next += period_ms_;
      // Behind by more than a period (a loaded machine): keep the pace, do not burst.
      if (zq::GetTickCount64() > next + period_ms_) next = zq::GetTickCount64() + period_ms_;
    }
  });
  if (!started) running_ = false;
  return started;
}

void CPeriodicTimer::Kill() {
  running_ = false;
  if (!thread_) return;
  if (thread_->ThreadId() == zq::CurrentThreadId()) return;  // killed by its own tick: the loop ends after it
  thread_->Stop(5000);
  thread_.reset();
}

}  // namespace tollan
