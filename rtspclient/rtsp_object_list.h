// The process-wide session registry: sessions by handle (a counter), the
// status callback shared by all sessions, and the watchdog thread that makes a
// session whose stream stopped for more than six seconds connect again.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "rtspclient/ZqRtspClientLib.h"

namespace rtsp {

class CRtspPullClass;

class CRtspObjectList {
 public:
  static constexpr uint32_t kStallMs = 6000;

  // clock: the time of the sessions and of the watchdog; null for the process clock.
  explicit CRtspObjectList(zq::ClockSource* clock = nullptr);
  ~CRtspObjectList();

  int InitLib();
  int ReleaseLib();
  int SetStatusEventCallBack(RtspStatusEventCallBack cb, void* user);
  int RealPlayByUrl(const std::string& url, const char* user, const char* password, int transport, RtspDataCallBack cb,
                    void* user_data);
  int StopRealPlay(LONG handle);
  int StopAllRealPlay();
  int GetVideoParam(LONG handle, void* out);
  int GetAudioParam(LONG handle, void* out);
  bool initialised() const { return initialised_.load(); }

  int NotifyStatus(CRtspPullClass* session, int event, int param);
  int Lock(const std::string& name);
  int Unlock(const std::string& name);

  // One watchdog pass; public for tests. Returns how long the watchdog may
  // sleep before the next pass: until the first session could pass the
  // stall limit, at most the limit itself (a session whose first data comes
  // during that sleep cannot stall before it ends).
  uint32_t CheckSessions(uint32_t now_tick);

 private:
  void RunThread(const zq::StopToken& stop);
  std::shared_ptr<CRtspPullClass> Find(LONG handle);
  void StopSessions();  // under "rtsp_list": stops and drops every session

  std::mutex life_mutex_;  // one InitLib or ReleaseLib at a time

  std::mutex locks_mutex_;  // guards the map of named locks itself
  std::map<std::string, std::unique_ptr<zq::CriticalSection>> locks_;
  std::map<LONG, std::shared_ptr<CRtspPullClass>> sessions_;  // under "rtsp_list"
  std::mutex status_mutex_;                                   // the status callback and its user pointer, as one pair
  RtspStatusEventCallBack status_cb_ = nullptr;
  void* status_user_ = nullptr;
  std::atomic<bool> initialised_{false};
  std::atomic<bool> running_{false};
  LONG next_handle_ = 0;
  zq::ClockSource* const clock_;
  zq::WorkerThread watchdog_;
};

// The library's one registry.
CRtspObjectList& Registry();

}  // namespace rtsp
