// The control's worker-thread base: start, bounded stop and a running flag
// that the body polls.
//
// Threads: Start, Kill, Stop and the destructor run on the owner's threads;
// IsRunning and Wait on the body. Stopping is cooperative: Kill clears the
// running flag. A Kill that runs out of time never ends the thread by force;
// it logs and answers 0, and the object stays alive until the body returns
// (the destructor waits without limit). A subclass whose body uses its own
// members calls Kill(-1) in its own destructor.
#pragma once

#include <atomic>

#include "platform/sync.h"
#include "platform/thread.h"

namespace silvang {

class CThreadClass {
 public:
  CThreadClass();
  virtual ~CThreadClass();
  CThreadClass(const CThreadClass&) = delete;
  CThreadClass& operator=(const CThreadClass&) = delete;

  // Keeps at most 99 characters; answers the stored length.
  virtual int SetName(const char* name);
  virtual bool IsRunning();
  virtual bool IsExit();
  virtual void Stop();
  // ms < 0 waits without limit, 0 only asks; true when the thread ended in time.
  virtual bool Kill(int ms);
  virtual int Thread();
  // 0 started, -1 already running, -2 the thread could not be made.
  virtual int Start(unsigned stackSize = 0);
  // Sleeps in steps of step ms while the thread runs, at most ms; true when ms elapsed.
  virtual bool Wait(int ms, int step);
  virtual int RunThread();

  static int TheThread(CThreadClass* object);
  const char* GetName() const { return m_szName; }

 protected:
  zq::CriticalSection m_critical;  // the subclass's own lock

 private:
  bool OnOwnThread() const;

  char m_szName[100] = {};
  zq::CriticalSection m_csStart;
  std::atomic<unsigned> m_threadId{0};
  std::atomic<int> m_bExit{1};
  std::atomic<int> m_bRunning{0};
  zq::WorkerThread m_worker;
};

}  // namespace silvang
