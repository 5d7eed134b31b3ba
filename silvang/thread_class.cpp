/*
 * Runs a subclass's Thread() on a worker and follows it through two atomics: m_bRunning tells the
 * body to go on, m_bExit says it has returned. Start sets both and launches TheThread, which
 * reaches the body through RunThread; Kill clears the first and polls the second. m_csStart
 * serialises every use of m_worker.
 */
#include "silvang/thread_class.h"

#include <cstring>

#include "platform/clock.h"
#include "silvang/debug_log.h"

namespace silvang {

CThreadClass::CThreadClass() = default;

CThreadClass::~CThreadClass() {
  m_bRunning = 0;
  while (!m_bExit.load() && !OnOwnThread()) zq::Sleep(10);
  zq::AutoLock g(m_csStart);
  m_worker.Stop(0xFFFFFFFFu);
}

int CThreadClass::SetName(const char* name) {
  std::memset(m_szName, 0, sizeof m_szName);
  if (name) std::strncpy(m_szName, name, sizeof m_szName - 1);
  return static_cast<int>(std::strlen(m_szName));
}

bool CThreadClass::IsRunning() { return m_bRunning.load() && !m_bExit.load(); }

bool CThreadClass::IsExit() { return m_bExit.load() != 0; }

void CThreadClass::Stop() { Kill(0); }

bool CThreadClass::OnOwnThread() const {
  unsigned id = m_threadId.load();
  return id != 0 && id == zq::CurrentThreadId();
}

bool CThreadClass::Kill(int ms) {
  if (m_bExit.load()) return false;
  m_bRunning = 0;
  // The body would wait for itself forever, so on its own thread Kill only clears the flag.
  if (ms == 0 || OnOwnThread()) return false;
  const uint32_t begin = zq::GetTickCount();
  while (!m_bExit.load()) {
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives 32 ms.
    if (ms > 0 && zq::GetTickCount() - begin >= static_cast<uint32_t>(ms)) break;
    zq::Sleep(10);
  }
  zq::AutoLock g(m_csStart);
  if (m_bExit.load()) {
    m_worker.Stop(0xFFFFFFFFu);
    return true;
  }
  // Never ended by force: the body finishes by itself and the destructor waits for it.
  DebugLog("CThreadClass::Kill", "thread_class", __LINE__, nullptr, this,
           "%s::Kill() thread did not exit in %d ms, left to end by itself\n", m_szName, ms);
  return false;
}

int CThreadClass::Thread() { return -1; }

int CThreadClass::Start(unsigned) {
  if (IsRunning()) {
    DebugLog("CThreadClass::Start", "thread_class", __LINE__, nullptr, this, "%s::Start thread is running!\n",
             m_szName);
    return -1;
  }
  // Waits out a body told to stop that has not yet returned; returns at once when m_bExit is set.
  Kill(-1);
  zq::AutoLock g(m_csStart);
  m_worker.Stop(0xFFFFFFFFu);  // reaps an earlier body that has returned
  m_bRunning = 1;
  m_bExit = 0;
  if (m_worker.Start(m_szName, [this](const zq::StopToken&) { TheThread(this); })) return 0;
  DebugLog("CThreadClass::Start", "thread_class", __LINE__, nullptr, this, "%s::Create thread Error,code=%d!\n",
           m_szName, -1);
  m_bRunning = 0;
  // Without this, a later Kill(-1) or the destructor would wait for a body that never ran.
  m_bExit = 1;
  return -2;
}

// The time is checked before each sleep, so Wait(1000, 300) can return after about 1200 ms. A
// negative ms converts to a huge unsigned limit.
bool CThreadClass::Wait(int ms, int step) {
  const uint32_t unit = static_cast<uint32_t>(step > 0 ? step : 1);
  const uint32_t begin = zq::GetTickCount();
  while (IsRunning()) {
    if (zq::GetTickCount() - begin >= static_cast<uint32_t>(ms)) return true;
    zq::Sleep(unit);
  }
  return zq::GetTickCount() - begin >= static_cast<uint32_t>(ms);
}

int CThreadClass::RunThread() {
  m_threadId = zq::CurrentThreadId();
  const int result = Thread();
  m_threadId = 0;
  m_bRunning = 0;
  // Set last, since it releases the waiters in Kill and the destructor.
  m_bExit = 1;
  return result;
}

int CThreadClass::TheThread(CThreadClass* object) {
  if (!object) {
    DebugLog("CThreadClass::TheThread", "thread_class", __LINE__, nullptr, nullptr,
             "Create Thread Error,RTPRecvThread not find in TheThread!\n");
    return -1;
  }
  // Start set the flags already; setting them here would lose an early stop.
  return object->RunThread();
}

}  // namespace silvang
