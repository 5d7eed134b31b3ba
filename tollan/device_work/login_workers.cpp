/*
 * Runs blocking logins on detached threads that are started on demand and end when the queue is
 * empty. Start queues a request and adds a thread only below the limit; Work takes requests from
 * the front, logs in and delivers. Owner and workers share one State, whose mutex guards the queue
 * and the thread count.
 */
#include "tollan/device_work/login_workers.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/thread.h"
#include "tollan/base/debug_log.h"

namespace tollan {
namespace {
// Longer than the SDK's connect and handshake waits together.
constexpr uint32_t kDrainMs = 7000;
}  // namespace

// The two functions are set before the first worker exists and stay unchanged, so workers call
// them without the mutex.
struct CLoginWorkers::State {
  LoginFn login;
  DeliverFn deliver;
  size_t max_threads = 1;
  std::mutex m;
  std::condition_variable idle;
  std::deque<LoginRequest> queue;
  size_t threads = 0;
  bool stopped = false;
  uint32_t drain_ms = kDrainMs;
};

CLoginWorkers::CLoginWorkers(LoginFn login, DeliverFn deliver, size_t max_threads) : state_(std::make_shared<State>()) {
  state_->login = std::move(login);
  state_->deliver = std::move(deliver);
  // With a limit of 0 no thread would ever start and requests would wait forever.
  state_->max_threads = max_threads == 0 ? 1 : max_threads;
}

CLoginWorkers::~CLoginWorkers() {
  std::unique_lock<std::mutex> lock(state_->m);
  state_->stopped = true;
  // With the queue empty, each worker ends after the login it is on. The wait below gives up the
  // mutex, which they need to count themselves out.
  state_->queue.clear();
  if (!state_->idle.wait_for(lock, std::chrono::milliseconds(state_->drain_ms),
                             [this] { return state_->threads == 0; }))
    DebugLog("device logins: %zu still running at the end, left to their workers\n", state_->threads);
}

void CLoginWorkers::SetDrainTime(uint32_t drain_ms) {
  std::lock_guard<std::mutex> lock(state_->m);
  state_->drain_ms = drain_ms;
}

void CLoginWorkers::Start(LoginRequest request) {
  std::lock_guard<std::mutex> lock(state_->m);
  // Requests without a row (0) never replace each other; each gets its own place.
  if (request.row != 0) {
    for (LoginRequest& waiting : state_->queue) {
      if (waiting.row == request.row) {
        waiting = std::move(request);
        return;  // its place is taken: a worker is on its way to it
      }
    }
  }
  state_->queue.push_back(std::move(request));
  if (state_->threads >= state_->max_threads) return;  // a running worker takes it next
  // Counted here under the mutex, not by the new thread, so that quick calls in a row cannot pass
  // the limit.
  ++state_->threads;
  // Each worker shares the state, so a worker outliving its owner touches nothing freed.
  std::thread([state = state_] { Work(state); }).detach();
}

size_t CLoginWorkers::Waiting() const {
  std::lock_guard<std::mutex> lock(state_->m);
  return state_->queue.size();
}

size_t CLoginWorkers::DropQueued() {
  std::lock_guard<std::mutex> lock(state_->m);
  const size_t dropped = state_->queue.size();
  state_->queue.clear();
  return dropped;
}

void CLoginWorkers::Work(const std::shared_ptr<State>& state) {
  zq::SetCurrentThreadName("device login");
  std::unique_lock<std::mutex> lock(state->m);
  while (!state->queue.empty()) {
    LoginRequest request = std::move(state->queue.front());
    state->queue.pop_front();
    // Open during login and deliver, so that Start and Waiting do not block for the seconds a
    // login can take.
    lock.unlock();
    const int handle = state->login(request);
    state->deliver(request.ticket, handle);
    lock.lock();
  }
  // Still under the lock that saw the queue empty: a Start in between would otherwise count on a
  // worker about to leave, and its request would stay queued.
  --state->threads;
  state->idle.notify_all();
}

}  // namespace tollan
