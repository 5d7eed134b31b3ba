// Device logins on worker threads. A login waits for the device's connect and
// handshake, seconds when nobody answers at that address, which the UI thread
// must never do: the UI thread queues a request and gets the result back later,
// as it gets the device's other answers.
//
// Threads: Start() and the destructor are called by the owner's thread; login and
// deliver run on the workers (up to max_threads at once, each ending when the
// queue is empty). deliver gets every result of a started login, also after the
// owner is gone, so it must hold nothing of the owner but what outlives it (a
// window handle).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tollan {

struct LoginRequest {
  uint64_t ticket = 0;  // the owner's name for this login
  uintptr_t row = 0;    // the owner's name for what is logged in; 0: none
  std::string ip;
  uint16_t port = 0;
  std::string user;
  std::string password;
};

class CLoginWorkers {
 public:
  using LoginFn = std::function<int(const LoginRequest&)>;
  using DeliverFn = std::function<void(uint64_t ticket, int handle)>;

  CLoginWorkers(LoginFn login, DeliverFn deliver, size_t max_threads);
  // Drops the requests not yet started and waits up to drain_ms for the running
  // ones; a login still running then is left to end on its worker.
  ~CLoginWorkers();
  CLoginWorkers(const CLoginWorkers&) = delete;
  CLoginWorkers& operator=(const CLoginWorkers&) = delete;

  // A request for a row whose earlier request still waits takes that one's
  // place in the queue: the queue holds one login a row, however often a row
  // changes its address. The replaced request never starts nor delivers.
  void Start(LoginRequest request);
  size_t Waiting() const;  // requests queued, not yet started
  // Forgets the requests not yet started (their rows are gone); the running
  // ones finish and deliver as usual. Returns how many were dropped.
  size_t DropQueued();
  void SetDrainTime(uint32_t drain_ms);

 private:
  struct State;
  static void Work(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};

}  // namespace tollan
