// The SDK's delivery thread: status events and responses reach the caller's
// callbacks from here, one at a time, in the order they were posted.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <string>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/thread.h"

namespace netsdk {

class Dispatcher {
 public:
  ~Dispatcher() { Stop(); }
  void Start();
  void Stop();
  // Once these return, the old callback is not running and will not be called
  // again (unless called from inside a callback, which cannot wait for itself).
  void SetStatusCallback(DevStatusEventCallBack fn, void* user);
  void SetAuxCallback(DevAuxResponseCallBack fn, void* user);
  // data: a text, or a record of the event's fixed size.
  void PostStatus(int handle, int type, std::string data);
  void PostAux(int handle, int code, std::string text);

 private:
  struct Item {
    bool aux;
    int handle;
    int code;
    std::string data;
  };
  void Post(Item item);
  void Run(const zq::StopToken& stop);

  void WaitForRunningCallback();

  std::mutex call_mu_;  // held while a callback runs
  std::atomic<std::thread::id> delivery_thread_{};
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Item> queue_;
  DevStatusEventCallBack status_fn_ = nullptr;
  void* status_user_ = nullptr;
  DevAuxResponseCallBack aux_fn_ = nullptr;
  void* aux_user_ = nullptr;
  zq::WorkerThread thread_;
};

}  // namespace netsdk
