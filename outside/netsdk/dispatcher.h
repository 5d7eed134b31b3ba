// The SDK's delivery thread: status events and responses reach the caller's
// callbacks from here, one at a time, in the order they were posted.
#pragma once
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/thread.h"

namespace netsdk {

class Dispatcher {
 public:
  ~Dispatcher() { Stop(); }
  void Start();
  void Stop();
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
