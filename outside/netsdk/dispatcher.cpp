/*
 * Queues events from SDK threads and hands them to the caller's callbacks on one thread.
 * PostStatus and PostAux share a queue, so events of both kinds keep their posting order. mu_
 * guards the queue and the callback pointers, while call_mu_ is held during a callback. Where both
 * are held, call_mu_ is taken first.
 */
#include "outside/netsdk/dispatcher.h"

#include "outside/netsdk/log.h"

namespace netsdk {

namespace {
// A caller that stops taking events must not make the SDK grow without bound.
constexpr size_t kMaxQueued = 100000;
}  // namespace

void Dispatcher::Start() {
  if (thread_.IsRunning()) return;
  thread_.Start("netsdk-events", [this](const zq::StopToken& st) { Run(st); });
}

void Dispatcher::Stop() {
  thread_.RequestStop();
  cv_.notify_all();
  thread_.Stop(5000);
}

void Dispatcher::SetStatusCallback(DevStatusEventCallBack fn, void* user) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    status_fn_ = fn;
    status_user_ = user;
  }
  // Called after mu_ is released: Run takes mu_ while holding call_mu_, so waiting here with mu_
  // held would deadlock.
  WaitForRunningCallback();
}

void Dispatcher::SetAuxCallback(DevAuxResponseCallBack fn, void* user) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    aux_fn_ = fn;
    aux_user_ = user;
  }
  WaitForRunningCallback();
}

void Dispatcher::WaitForRunningCallback() {
  // Inside a callback this thread already holds call_mu_, which is not recursive, so locking it
  // again would hang.
  if (std::this_thread::get_id() == delivery_thread_.load()) return;
  std::lock_guard<std::mutex> wait(call_mu_);
}

void Dispatcher::PostStatus(int handle, int type, std::string data) { Post({false, handle, type, std::move(data)}); }

void Dispatcher::PostAux(int handle, int code, std::string text) { Post({true, handle, code, std::move(text)}); }

void Dispatcher::Post(Item item) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A full queue drops the new event and keeps the older ones in order.
    if (queue_.size() >= kMaxQueued) {
      Log("event queue full, event %d of login %d dropped", item.code, item.handle);
      return;
    }
    queue_.push_back(std::move(item));
  }
  cv_.notify_one();
}

void Dispatcher::Run(const zq::StopToken& stop) {
  delivery_thread_ = std::this_thread::get_id();
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mu_);
      // Stop signals without holding mu_, so its wake-up can fall just before the wait; the 200 ms
      // limit bounds that delay.
      cv_.wait_for(lock, std::chrono::milliseconds(200), [&] { return !queue_.empty() || stop.StopRequested(); });
      if (queue_.empty()) {
        // Checked only on an empty queue, so events already posted are delivered before the thread
        // ends.
        if (stop.StopRequested()) return;
        continue;
      }
    }
    // The callback is taken after call_mu_, so a caller replacing it waits for
    // this call and is never called back with the old one afterwards.
    std::lock_guard<std::mutex> calling(call_mu_);
    Item item;
    DevStatusEventCallBack status_fn;
    DevAuxResponseCallBack aux_fn;
    void* status_user;
    void* aux_user;
    {
      std::lock_guard<std::mutex> lock(mu_);
      item = std::move(queue_.front());
      queue_.pop_front();
      status_fn = status_fn_;
      status_user = status_user_;
      aux_fn = aux_fn_;
      aux_user = aux_user_;
    }
    if (item.aux) {
      if (aux_fn) aux_fn(item.handle, item.code, item.data.c_str(), aux_user);
    } else if (status_fn) {
      // No length is passed, and a record may hold zero bytes, so the receiver must take its size
      // from the event type.
      status_fn(item.handle, item.code, item.data.c_str(), status_user);
    }
  }
}

}  // namespace netsdk
