/*
 * Runs a body on its own thread and ends it by asking. Start makes a fresh shared state that the
 * worker object, the thread and the body's token all hold; RequestStop raises its flag and wakes
 * waiters, and the thread clears running as its last step, which Join waits for. Stop chains the
 * two and detaches when time runs out. The mutex in the state guards the flags and the id, but not
 * the worker object's own pointer to that state.
 */
#include "platform/thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zq {

struct StopToken::State {
  std::mutex m;
  std::condition_variable cv;
  bool stop = false;
  bool running = false;
  uint32_t tid = 0;
  std::thread thread;
};

bool StopToken::StopRequested() const {
  if (!state_) return false;
  std::lock_guard<std::mutex> g(state_->m);
  return state_->stop;
}

bool StopToken::WaitForStop(uint32_t ms) const {
  if (!state_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return false;
  }
  std::unique_lock<std::mutex> g(state_->m);
  return state_->cv.wait_for(g, std::chrono::milliseconds(ms), [this] { return state_->stop; });
}

uint32_t CurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

bool GetCurrentThreadTimes(uint64_t* kernel, uint64_t* user) {
  rusage ru{};
  if (getrusage(RUSAGE_THREAD, &ru) != 0) return false;
  // Seconds and microseconds become 100-ns units: 2 s and 5 us give 20000000 + 50 = 20000050.
  auto units = [](const timeval& t) { return uint64_t(t.tv_sec) * 10000000u + uint64_t(t.tv_usec) * 10u; };
  if (kernel) *kernel = units(ru.ru_stime);
  if (user) *user = units(ru.ru_utime);
  return true;
}

void SetCurrentThreadName(const std::string& name) {
  // Linux refuses a name longer than 15 bytes plus the terminator, so it is cut first.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

WorkerThread::~WorkerThread() { Stop(5000); }

bool WorkerThread::Start(const std::string& name, std::function<void(const StopToken&)> body) {
  if (IsRunning()) return false;
  // A body that has returned leaves its thread joinable, and destroying a joinable std::thread
  // ends the program, so it is joined before the state is replaced.
  if (state_ && state_->thread.joinable()) state_->thread.join();
  auto st = std::make_shared<StopToken::State>();
  // Set before the thread exists, so a Join or IsRunning straight after Start does not take it for
  // finished.
  st->running = true;
  state_ = st;
  st->thread = std::thread([st, name, body = std::move(body)] {
    SetCurrentThreadName(name);
    {
      std::lock_guard<std::mutex> g(st->m);
      st->tid = CurrentThreadId();
    }
    body(StopToken(st));
    std::lock_guard<std::mutex> g(st->m);
    st->running = false;
    st->cv.notify_all();
  });
  return true;
}

void WorkerThread::RequestStop() {
  if (!state_) return;
  std::lock_guard<std::mutex> g(state_->m);
  state_->stop = true;
  state_->cv.notify_all();
}

bool WorkerThread::Join(uint32_t timeout_ms) {
  if (!state_) return true;
  auto st = state_;
  {
    std::unique_lock<std::mutex> g(st->m);
    if (!st->cv.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return !st->running; })) return false;
  }
  if (st->thread.joinable()) {
    if (st->thread.get_id() == std::this_thread::get_id())
      st->thread.detach();
    else
      st->thread.join();
  }
  return true;
}

bool WorkerThread::Stop(uint32_t timeout_ms) {
  if (!state_) return true;
  RequestStop();
  // A thread cannot join itself, and waiting for running to clear would only use up the timeout,
  // as the body is still on the stack.
  if (state_->thread.joinable() && state_->thread.get_id() == std::this_thread::get_id()) {
    // A body stopping its own thread: it ends when it returns.
    state_->thread.detach();
    state_.reset();
    return true;
  }
  if (Join(timeout_ms)) {
    state_.reset();
    return true;
  }
  // Still running: let it finish on its own; the state it uses stays alive through its copy.
  state_->thread.detach();
  state_.reset();
  return false;
}

bool WorkerThread::IsRunning() const {
  if (!state_) return false;
  std::lock_guard<std::mutex> g(state_->m);
  return state_->running;
}

// Also 0 for a moment after Start, until the new thread has stored its id.
uint32_t WorkerThread::ThreadId() const {
  if (!state_) return 0;
  std::lock_guard<std::mutex> g(state_->m);
  return state_->running ? state_->tid : 0;
}

}  // namespace zq
