// Worker threads with a cooperative stop: nothing is ever terminated by force.
// A stop that outlasts its time limit detaches the thread; the shared state
// stays alive until the body returns.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zq {

class StopToken {
 public:
  StopToken() = default;
  bool StopRequested() const;
  // Sleeps up to ms, returning early (true) when a stop is requested.
  bool WaitForStop(uint32_t ms) const;

 private:
  friend class WorkerThread;
  struct State;
  explicit StopToken(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

class WorkerThread {
 public:
  WorkerThread() = default;
  ~WorkerThread();  // requests a stop and waits up to 5 s
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts body on a new thread named name (at most 15 characters shown).
  // False when a thread is already running.
  bool Start(const std::string& name, std::function<void(const StopToken&)> body);
  void RequestStop();
  // Requests a stop and waits up to timeout_ms. True when the thread ended;
  // false when it was detached still running.
  bool Stop(uint32_t timeout_ms);
  // Waits up to timeout_ms for the body to return on its own.
  bool Join(uint32_t timeout_ms);
  bool IsRunning() const;
  // The platform's id of the running thread (0 when none).
  uint32_t ThreadId() const;

 private:
  std::shared_ptr<StopToken::State> state_;
};

// The id of the calling thread as the logs print it.
uint32_t CurrentThreadId();
// Kernel and user CPU time the calling thread has used, in 100-ns units.
bool GetCurrentThreadTimes(uint64_t* kernel, uint64_t* user);
void SetCurrentThreadName(const std::string& name);

}  // namespace zq
