#include "rtspclient/rtsp_object_list.h"

#include <algorithm>
#include <vector>

#include "platform/clock.h"
#include "rtspclient/debug_log.h"
#include "rtspclient/rtsp_pull_class.h"

namespace rtsp {

namespace {
constexpr const char* kListLock = "rtsp_list";
constexpr int kCreateAttempts = 11;
}  // namespace

CRtspObjectList& Registry() {
  static CRtspObjectList registry;
  return registry;
}

CRtspObjectList::CRtspObjectList(zq::ClockSource* clock) : clock_(clock) {
  // Created here once, so no two threads race to create it later.
  locks_[kListLock] = std::make_unique<zq::CriticalSection>();
}

// Runs at unload or process exit, also from a session thread that called
// exit() in a callback (its own stop then returns at once).
CRtspObjectList::~CRtspObjectList() {
  // Sessions left running at unload would outlive the registry they report to.
  ReleaseLib();
}

int CRtspObjectList::Lock(const std::string& name) {
  zq::CriticalSection* cs;
  {
    std::lock_guard<std::mutex> g(locks_mutex_);
    auto& slot = locks_[name];
    if (!slot) slot = std::make_unique<zq::CriticalSection>();
    cs = slot.get();
  }
  cs->Lock();
  return 0;
}

int CRtspObjectList::Unlock(const std::string& name) {
  zq::CriticalSection* cs = nullptr;
  {
    std::lock_guard<std::mutex> g(locks_mutex_);
    auto it = locks_.find(name);
    if (it != locks_.end()) cs = it->second.get();
  }
  if (cs) cs->Unlock();
  return 0;
}

// Sockets need no library start here: -799999 never comes.
int CRtspObjectList::InitLib() {
  std::lock_guard<std::mutex> life(life_mutex_);
  if (initialised_.load()) return 0;
  running_.store(true);
  if (!watchdog_.Start("rtsp-watchdog", [this](const zq::StopToken& stop) { RunThread(stop); })) {
    running_.store(false);
    return RTSP_ERR_THREAD_START;
  }
  Lock(kListLock);
  initialised_.store(true);
  Unlock(kListLock);
  return DebugInit();
}

int CRtspObjectList::ReleaseLib() {
  std::lock_guard<std::mutex> life(life_mutex_);
  running_.store(false);
  if (!initialised_.load()) return 0;
  // The flag falls under the list lock, with the sessions taken out: a RealPlay
  // that passed its first check inserts nothing after this (see RealPlayByUrl).
  Lock(kListLock);
  initialised_.store(false);
  StopSessions();
  Unlock(kListLock);
  watchdog_.Stop(1000);
  return DebugRelease();
}

int CRtspObjectList::SetStatusEventCallBack(RtspStatusEventCallBack cb, void* user) {
  if (!initialised_.load()) return RTSP_ERR_NOT_INIT;
  std::lock_guard<std::mutex> g(status_mutex_);
  status_cb_ = cb;
  status_user_ = user;
  return 0;
}

int CRtspObjectList::RealPlayByUrl(const std::string& url, const char* user, const char* password, int transport,
                                   RtspDataCallBack cb, void* user_data) {
  if (!initialised_.load()) return RTSP_ERR_NOT_INIT;
  LONG handle;
  Lock(kListLock);
  do {
    next_handle_ = next_handle_ == 0x7FFFFFFF ? 1 : next_handle_ + 1;  // positive, wraps without overflow
  } while (sessions_.count(next_handle_));
  handle = next_handle_;
  Unlock(kListLock);
  std::shared_ptr<CRtspPullClass> session;
  for (int attempt = 0; attempt < kCreateAttempts && !session; ++attempt) {
    try {
      session = std::make_shared<CRtspPullClass>(this, handle, url, user ? user : "", password ? password : "",
                                                 transport, clock_);
    } catch (const std::bad_alloc&) {
      zq::Sleep(1);
    }
  }
  if (!session) return RTSP_ERR_NO_MEMORY;
  if (session->StartRtsp(cb, user_data) != 0) return 0;
  Lock(kListLock);
  // Released meanwhile: no one could stop a session inserted now.
  const bool live = initialised_.load();
  if (live) sessions_[handle] = session;
  Unlock(kListLock);
  if (!live) {
    session->Stop();
    return RTSP_ERR_NOT_INIT;
  }
  return static_cast<int>(handle);
}

int CRtspObjectList::StopRealPlay(LONG handle) {
  if (!initialised_.load()) return RTSP_ERR_NOT_INIT;
  std::shared_ptr<CRtspPullClass> session;
  Lock(kListLock);
  auto it = sessions_.find(handle);
  if (it != sessions_.end()) {
    session = std::move(it->second);
    sessions_.erase(it);
  }
  Unlock(kListLock);
  if (!session) return RTSP_ERR_BAD_HANDLE;
  session->Stop();
  return 0;
}

int CRtspObjectList::StopAllRealPlay() {
  if (!initialised_.load()) return RTSP_ERR_NOT_INIT;
  Lock(kListLock);
  StopSessions();
  Unlock(kListLock);
  return 0;
}

void CRtspObjectList::StopSessions() {
  std::map<LONG, std::shared_ptr<CRtspPullClass>> all;
  all.swap(sessions_);
  // Ask every thread to leave first, so the waits below overlap.
  for (auto& [h, s] : all) {
    (void)h;
    s->RequestStop();
  }
  for (auto& [h, s] : all) {
    (void)h;
    s->Stop();
  }
}

std::shared_ptr<CRtspPullClass> CRtspObjectList::Find(LONG handle) {
  Lock(kListLock);
  auto it = sessions_.find(handle);
  std::shared_ptr<CRtspPullClass> s = it == sessions_.end() ? nullptr : it->second;
  Unlock(kListLock);
  return s;
}

int CRtspObjectList::GetVideoParam(LONG handle, void* out) {
  if (!initialised_.load()) return RTSP_ERR_NOT_INIT;
  auto s = Find(handle);
  if (!s) return RTSP_ERR_BAD_HANDLE;
  s->CopyVideoInfo(out);
  return 0;
}

int CRtspObjectList::GetAudioParam(LONG handle, void* out) {
  if (!initialised_.load()) return RTSP_ERR_NOT_INIT;
  auto s = Find(handle);
  if (!s) return RTSP_ERR_BAD_HANDLE;
  s->CopyAudioInfo(out);
  return 0;
}

int CRtspObjectList::NotifyStatus(CRtspPullClass* session, int event, int param) {
  if (!initialised_.load()) return RTSP_ERR_NOT_INIT;
  // The pair is read together (a callback never gets another one's user
  // pointer) and called with no lock held.
  RtspStatusEventCallBack cb;
  void* user;
  {
    std::lock_guard<std::mutex> g(status_mutex_);
    cb = status_cb_;
    user = status_user_;
  }
  if (cb) cb(session->handle(), event, param, user);
  return 0;
}

uint32_t CRtspObjectList::CheckSessions(uint32_t now) {
  uint32_t wait = kStallMs;
  Lock(kListLock);
  for (auto& [handle, s] : sessions_) {
    (void)handle;
    uint32_t last = s->last_data_tick();
    if (last == 0) continue;
    // A tick the session stored after `now` was read is fresh, not four billion ms old.
    const uint32_t idle = static_cast<int32_t>(now - last) < 0 ? 0 : now - last;
    if (idle <= kStallMs) {
      wait = std::min(wait, kStallMs + 1 - idle);
      continue;
    }
    if (s->loop_flag() == 0) {
      s->set_last_data_tick(now ? now : 1);
      s->ForceReconnect();
    } else if (s->running()) {
      s->set_last_data_tick(now ? now : 1);
    } else {
      continue;
    }
    DebugLog("CRtspObjectList::RunThread", "rtspobjectlist", __LINE__, nullptr, this,
             "CRtspObjectList::RunThread() Device %s 6s not recv steam data", s->log_url().c_str());
  }
  Unlock(kListLock);
  return wait;
}

// Sleeps until a session could stall instead of waking every 100 ms: a stream
// that stops still reconnects just after six seconds.
void CRtspObjectList::RunThread(const zq::StopToken& stop) {
  uint32_t wait = kStallMs;
  while (running_.load()) {
    if (stop.WaitForStop(wait)) break;
    wait = CheckSessions(static_cast<uint32_t>(clock_ ? clock_->NowMs() : zq::GetTickCount64()));
  }
}

}  // namespace rtsp
