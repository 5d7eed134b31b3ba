#include "player/thread_class.h"

#include <cstring>
#include <mutex>

#include "platform/clock.h"
#include "player/debug_log.h"

namespace zqplayer {
namespace {
thread_local bool t_worker_thread = false;
}  // namespace

CThreadClass::CThreadClass() = default;

bool CThreadClass::OnWorkerThread() { return t_worker_thread; }

CThreadClass::~CThreadClass() { Kill(-1); }

int CThreadClass::SetName(const char* name) {
  std::memset(m_szName, 0, sizeof m_szName);
  if (name) std::strncpy(m_szName, name, sizeof m_szName - 1);
  return static_cast<int>(std::strlen(m_szName));
}

int CThreadClass::IsRunning() { return (m_isRunning.load() && !m_isExitThread.load()) ? 1 : 0; }

int CThreadClass::IsExitThread() { return m_isExitThread.load(); }

int CThreadClass::Stop() { return Kill(0); }

bool CThreadClass::OnOwnThread() const {
  unsigned id = m_ThreadId.load();
  return id != 0 && id == zq::CurrentThreadId();
}

// Joins the thread of a body that has returned. The caller holds m_csStart, so
// no Start runs meanwhile: a body started on another thread since the caller
// looked is left alone, as nobody asked it to stop and it takes that lock to begin.
void CThreadClass::ReapEnded() {
  if (m_isExitThread.load()) m_worker.Join(0xFFFFFFFFu);
}

int CThreadClass::Kill(int ms) {
  if (m_isExitThread.load()) {
    std::lock_guard<zq::CriticalSection> g(m_csStart);
    ReapEnded();
    return 0;
  }
  m_isStoping = 1;
  m_isRunning = 0;
  m_stopped.Notify();
  m_wake.Notify();
  // A body asking for its own end cannot wait for it.
  if (ms == 0 || OnOwnThread()) return 0;
  uint32_t begin = zq::GetTickCount();
  bool ended = false;
  for (;;) {
    m_isStoping = 1;
    m_isRunning = 0;
    if (m_isExitThread.load()) {
      ended = true;
      break;
    }
    if (ms > 0 && zq::GetTickCount() - begin >= static_cast<uint32_t>(ms)) break;
    zq::Sleep(10);
  }
  std::lock_guard<zq::CriticalSection> g(m_csStart);
  if (ended) {
    ReapEnded();
    return 1;
  }
  // Never ended by force: the body finishes on its own, and every destructor
  // waits for that before the object goes away.
  DebugLog("CThreadClass::Kill", "thread_class", __LINE__, nullptr, this,
           "thread %s did not stop within %d ms; left to finish\n", m_szName, ms);
  m_worker.Stop(0);
  return 0;
}

int CThreadClass::Thread() { return -1; }

int CThreadClass::Start(unsigned stackSize) {
  (void)stackSize;  // the platform's default stack serves every body here
  if (m_isRunning.load() && !m_isExitThread.load()) {
    m_nPauseState = 0;
    return -1;
  }
  if (OnOwnThread()) {
    // Started again from inside the body (a host callback stopped and set up
    // the player again): the stop is withdrawn, as this thread cannot wait for itself.
    m_isStoping = 0;
    m_isRunning = 1;
    m_nPauseState = 0;
    return 0;
  }
  // Two Starts at once: the second waits for the first and then finds its
  // body running, rather than stopping it or failing to start a second one.
  std::lock_guard<std::mutex> one_start(m_startCall);
  if (m_isRunning.load() && !m_isExitThread.load()) {
    m_nPauseState = 0;
    return -1;
  }
  Kill(-1);  // an earlier body must be gone before a new one runs on this object
  std::lock_guard<zq::CriticalSection> g(m_csStart);
  m_isRunning = 1;
  m_isStoping = 0;
  m_isExitThread = 0;
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (m_worker.Start(m_szName, [this](const zq::StopToken&) { TheThread(this); })) return 0;
  }
  m_isRunning = 0;
  m_isStoping = 1;
  m_isExitThread = 1;
  return -2;
}

unsigned CThreadClass::TheThread(void* object) {
  if (!object) return static_cast<unsigned>(-1);
  // The flags were set by Start; setting them again here would lose a stop
  // requested before the thread got going.
  static_cast<CThreadClass*>(object)->RunThread();
  return 0;
}

int CThreadClass::RunThread() {
  {
    std::lock_guard<zq::CriticalSection> g(m_csStart);
    m_ThreadId = zq::CurrentThreadId();
  }
  t_worker_thread = true;
  for (;;) {
    int result = Thread();
    std::lock_guard<zq::CriticalSection> g(m_csStart);
    // A stop withdrawn after the body had seen it: the body runs again.
    if (m_resumed && m_isRunning.load()) {
      m_resumed = false;
      continue;
    }
    m_resumed = false;
    m_ThreadId = 0;
    m_isRunning = 0;
    m_isStoping = 1;
    m_isExitThread = 1;
    return result;
  }
}

int CThreadClass::Resume() {
  {
    std::lock_guard<zq::CriticalSection> g(m_csStart);
    if (!m_isExitThread.load()) {
      m_resumed = true;
      m_isStoping = 0;
      m_isRunning = 1;
      return 0;
    }
  }
  return Start(0);
}

// Waits on the stop signal rather than in steps: a stop request ends the wait
// at once, and a sleeping body costs one wake-up instead of one per step.
int CThreadClass::SleepWhileRunning(unsigned ms, int step) {
  uint32_t begin = zq::GetTickCount();
  const bool real_clock = zq::ClockIsReal();
  unsigned unit = static_cast<unsigned>(step > 1 ? step : 1);
  if (ms < unit) unit = ms;
  for (;;) {
    const uint64_t seen = m_stopped.Seq();
    uint32_t passed = zq::GetTickCount() - begin;
    if (passed > ms) return 1;
    if (!IsRunning()) return passed >= ms ? 1 : 0;
    if (real_clock)
      m_stopped.WaitAfter(seen, ms - passed + 1);
    else
      zq::Sleep(unit ? unit : 1);
  }
}

int CThreadClass::RequestPause(int ms) {
  if (!IsRunning()) return -1;
  m_nPauseState = -1;
  uint32_t begin = zq::GetTickCount();
  for (;;) {
    if (m_nPauseState.load() >= 1) return 0;
    if (!IsRunning()) return -2;
    if (ms > 0 && zq::GetTickCount() - begin > static_cast<uint32_t>(ms)) return -2;
    zq::Sleep(100);
  }
}

int CThreadClass::GetPauseState() { return m_nPauseState.load(); }

int CThreadClass::AckPause() {
  if (m_nPauseState.load() >= 0) return 1;
  m_nPauseState = 1;
  return 0;
}

CAudioRenderThread::CAudioRenderThread(CRenderLoopOwner* owner) : m_pOwner(owner) { SetName("CAudioRenderThread"); }

CAudioRenderThread::~CAudioRenderThread() { Kill(-1); }

int CAudioRenderThread::Thread() {
  while (IsRunning()) {
    if (m_pOwner)
      m_pOwner->RenderAudio();
    else
      zq::Sleep(10);
  }
  return 0;
}

CVideoRenderThread::CVideoRenderThread(CRenderLoopOwner* owner) : m_pOwner(owner) { SetName("CVideoRenderThread"); }

CVideoRenderThread::~CVideoRenderThread() { Kill(-1); }

int CVideoRenderThread::Thread() {
  while (IsRunning()) {
    if (m_pOwner)
      m_pOwner->RenderVideo();
    else
      zq::Sleep(10);
  }
  return 0;
}

}  // namespace zqplayer
