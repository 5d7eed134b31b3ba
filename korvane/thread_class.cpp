#include "korvane/thread_class.h"

#include <cstring>

#include "korvane/debug_log.h"
#include "platform/clock.h"

namespace korvane {

namespace {
constexpr char kStatusLock[] = "thread_statusvar";
constexpr int kCreateAttempts = 100;

#define THREAD_LOG(fn, ...) DebugLog(fn, "thread_class", __LINE__, nullptr, this, __VA_ARGS__)

thread_local bool t_inBody = false;
}  // namespace

bool CThreadClass::OnAnyBody() { return t_inBody; }

CThreadClass::CThreadClass() = default;

CThreadClass::~CThreadClass() {
  Kill(-1);
  zq::AutoLock g(m_csNamedMap);
  m_namedLocks.clear();
}

int CThreadClass::SetName(const char* name) {
  std::memset(m_szName, 0, sizeof m_szName);
  if (name) std::strncpy(m_szName, name, sizeof m_szName - 1);
  return static_cast<int>(std::strlen(m_szName));
}

int CThreadClass::IsRunning() { return (m_isRunning.load() && !m_isExitThread.load()) ? 1 : 0; }

int CThreadClass::IsExitThread() { return m_isExitThread.load(); }

int CThreadClass::Stop() { return Kill(0); }

bool CThreadClass::OnOwnThread() const {
  const unsigned id = m_ThreadId.load();
  return id != 0 && id == zq::CurrentThreadId();
}

int CThreadClass::LockNamed(std::string name) {
  zq::CriticalSection* cs;
  {
    zq::AutoLock g(m_csNamedMap);
    auto& slot = m_namedLocks[name];
    if (!slot) slot = std::make_unique<zq::CriticalSection>();
    cs = slot.get();
  }
  cs->Lock();  // never under the map lock
  return 0;
}

int CThreadClass::UnlockNamed(std::string name) {
  zq::AutoLock g(m_csNamedMap);
  auto it = m_namedLocks.find(name);
  if (it != m_namedLocks.end()) it->second->Unlock();
  return 0;
}

int CThreadClass::ShowThreadTime() {
  if (!OnOwnThread()) return -1;  // only the body can read its own times
  uint64_t kernel = 0, user = 0;
  if (!zq::GetCurrentThreadTimes(&kernel, &user)) return -1;
  THREAD_LOG("CThreadClass::ShowThreadTime", "[%s] kerneltime=%llu,usertime=%llu!", m_szName,
             static_cast<unsigned long long>(kernel - m_startKernel),
             static_cast<unsigned long long>(user - m_startUser));
  return 0;
}

// Joins the thread of a body that has returned. The caller holds the status
// lock, so no Start runs meanwhile: a body started on another thread since the
// caller looked is left alone, as it runs on until asked and needs that lock to end.
void CThreadClass::ReapEnded() {
  if (m_isExitThread.load()) m_worker.Join(0xFFFFFFFFu);
}

int CThreadClass::Kill(int ms) {
  // A body may see the stop and end before the test below: it was still seen to end.
  const bool had_body = !m_isExitThread.load();
  m_isRunning = 0;
  m_isStoping = 1;
  THREAD_LOG("CThreadClass::Kill", "CThreadClass::Kill(): 1");
  if (m_isExitThread.load()) {
    THREAD_LOG("CThreadClass::Kill", "CThreadClass::Kill():[%s] end kill thread, m_isExitThread == TRUE", m_szName);
    LockNamed(kStatusLock);
    ReapEnded();
    UnlockNamed(kStatusLock);
    return (had_body && ms != 0) ? 1 : 0;
  }
  // A body cannot wait for its own end.
  if (ms == 0 || OnOwnThread()) return 0;
  const uint32_t begin = zq::GetTickCount();
  bool ended = false;
  while (ms < 0 || zq::GetTickCount() - begin < static_cast<uint32_t>(ms)) {
    if (m_isExitThread.load()) {
      ended = true;
      break;
    }
    m_isStoping = 1;
    m_isRunning = 0;
    zq::Sleep(10);
  }
  LockNamed(kStatusLock);
  if (ended) {
    ReapEnded();
  } else {
    // Never ended by force: the body still holds what it holds. It ends at its
    // next test of IsRunning; the object stays busy until then.
    THREAD_LOG("CThreadClass::Kill", "%s::Kill() thread did not end within %d ms, left to end by itself!", m_szName,
               ms);
  }
  UnlockNamed(kStatusLock);
  THREAD_LOG("CThreadClass::Kill", "CThreadClass::Kill():[%s] end kill thread, m_isStoping=%d, m_isExitThread=%d",
             m_szName, m_isStoping.load(), m_isExitThread.load());
  return ended ? 1 : 0;
}

int CThreadClass::Thread() { return -1; }

int CThreadClass::Start(int stackSize) {
  (void)stackSize;  // the platform's default stack serves every body
  if (m_isRunning.load() && !m_isExitThread.load()) {
    m_nPauseState = 0;
    THREAD_LOG("CThreadClass::Start", "CThreadClass::Start(): [%s] Start thread is running!", m_szName);
    return -1;
  }
  if (OnOwnThread()) {
    // Started again from inside the body (a host callback set the stream up
    // anew): the stop is withdrawn, as this thread cannot wait for itself.
    m_isStoping = 0;
    m_isRunning = 1;
    m_nPauseState = 0;
    return 0;
  }
  Kill(-1);  // an earlier body must be gone before a new one runs on this object
  LockNamed(kStatusLock);
  if (m_isRunning.load() && !m_isExitThread.load()) {
    // Another owner thread started it meanwhile: one body per object.
    UnlockNamed(kStatusLock);
    m_nPauseState = 0;
    THREAD_LOG("CThreadClass::Start", "CThreadClass::Start(): [%s] Start thread is running!", m_szName);
    return -1;
  }
  m_isRunning = 1;
  m_isStoping = 0;
  m_isExitThread = 0;
  int result = -2;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    if (m_worker.Start(m_szName, [this](const zq::StopToken&) { TheThread(this); })) {
      result = 0;
      break;
    }
    zq::Sleep(10);
  }
  if (result != 0) {
    THREAD_LOG("CThreadClass::Start", "%s::Create thread Error,code=%d!", m_szName, -2);
    m_isRunning = 0;
    m_isStoping = 1;
    m_isExitThread = 1;
  }
  // Logged before the lock is let go: the body may run to its end and the
  // object be deleted (from the body's own callback) once it is.
  THREAD_LOG("CThreadClass::Start", "CThreadClass::Start(): [%s] Start thread m_isStoping=%d, m_ThreadId=%d", m_szName,
             m_isStoping.load(), static_cast<int>(m_ThreadId.load()));
  UnlockNamed(kStatusLock);
  return result;
}

unsigned CThreadClass::TheThread(void* object) {
  if (!object) return static_cast<unsigned>(-1);
  // Start has set the flags; setting them again here would lose a stop asked
  // for before the thread got going.
  static_cast<CThreadClass*>(object)->RunThread();
  return 0;
}

int CThreadClass::RunThread() {
  const uint32_t begin = zq::GetTickCount();
  m_ThreadId = zq::CurrentThreadId();
  zq::GetCurrentThreadTimes(&m_startKernel, &m_startUser);
  THREAD_LOG("CThreadClass::RunThread",
             "CThreadClass::RunThread():[%s] start thread take it %d mi seconds! m_isStoping=%d", m_szName,
             static_cast<int>(zq::GetTickCount() - begin), m_isStoping.load());
  t_inBody = true;
  const int result = Thread();
  t_inBody = false;
  ShowThreadTime();
  m_isStoping = 1;
  LockNamed(kStatusLock);
  m_ThreadId = 0;
  m_isRunning = 0;
  m_isExitThread = 1;
  UnlockNamed(kStatusLock);
  return result;
}

int CThreadClass::SleepWhileRunning(unsigned ms, int step) {
  const uint32_t begin = zq::GetTickCount();
  const unsigned unit = static_cast<unsigned>(step > 0 ? step : 1);
  while (IsRunning()) {
    const uint32_t passed = zq::GetTickCount() - begin;
    if (passed >= ms) return 1;
    zq::Sleep(ms - passed < unit ? ms - passed : unit);
  }
  return 0;
}

int CThreadClass::RequestPause(int ms) {
  if (!IsRunning()) return -1;
  m_nPauseState = -1;
  const uint32_t begin = zq::GetTickCount();
  for (;;) {
    if (m_nPauseState.load() > 0) return 0;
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

}  // namespace korvane
