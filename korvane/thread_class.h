// Base of every worker thread of the library: decoders, pacing threads, the
// file thread and the audio stream player.
//
// Threads: Start, Kill, Stop, RequestPause and the destructor are called by
// the owner's threads; IsRunning, SleepWhileRunning and AckPause by the body.
// Stopping is cooperative: Kill clears the running flag that the body tests.
// A bounded Kill that runs out never ends the thread by force: it logs and
// leaves the body to end on its own; until then the object stays busy (a new
// Start waits for the old body, and the destructor waits without limit). A
// subclass whose body uses its own members calls Kill(-1) in its destructor.
//
// Named locks ("thread_statusvar" guards the status fields, "file_fp" serves
// the file thread) are per object; the map of them has its own lock, held only
// while a name is looked up.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/sync.h"
#include "platform/thread.h"

namespace korvane {

class CThreadClass {
 public:
  CThreadClass();
  virtual ~CThreadClass();
  CThreadClass(const CThreadClass&) = delete;
  CThreadClass& operator=(const CThreadClass&) = delete;

  // Keeps at most 99 characters; returns the stored length.
  virtual int SetName(const char* name);
  virtual int IsRunning();
  virtual int IsExitThread();
  // Kill(0): asks only.
  virtual int Stop();
  // ms < 0 waits without limit, 0 only asks, > 0 waits about that long.
  // 1 when the body ran as the call began and was seen to end; 0 when it only
  // asked, when the wait ran out, or when the body had already ended on its own
  // before the call (an idle object, whatever ran on it before).
  virtual int Kill(int ms);
  // The body; runs on the new thread. The base has none (-1).
  virtual int Thread();
  // 0 started, -1 already running, -2 no thread could be made. A body that
  // asked for its own stop and starts again keeps running (0).
  virtual int Start(int stackSize);
  // Interruptible sleep in steps of step ms (at least 1).
  virtual int SleepWhileRunning(unsigned ms, int step);
  // 0 when the body acknowledged within ms (ms <= 0: no limit), -1 not running, -2 otherwise.
  virtual int RequestPause(int ms);
  virtual int GetPauseState();
  // Called by the body once a round: 0 when it acknowledged a pending request, 1 when none.
  virtual int AckPause();
  virtual int RunThread();

  int LockNamed(std::string name);
  int UnlockNamed(std::string name);
  // Logs the CPU time the body used so far; -1 when no thread runs.
  int ShowThreadTime();

  static unsigned TheThread(void* object);

  const char* GetName() const { return m_szName; }
  unsigned GetThreadId() const { return m_ThreadId.load(); }
  // True on this object's own thread, while its body runs.
  bool IsCurrentThread() const { return OnOwnThread(); }
  // True on the thread of any body of the library (a host callback made from
  // one among them): such a thread never waits for another player's threads,
  // which may be in a callback waiting for it.
  static bool OnAnyBody();

 protected:
  zq::CriticalSection m_csObject;  // the subclass's own object lock
  std::atomic<uint8_t> m_isStoping{1};

 private:
  bool OnOwnThread() const;
  void ReapEnded();  // under the status lock

  char m_szName[100] = {};
  std::atomic<unsigned> m_ThreadId{0};
  std::atomic<int> m_isExitThread{1};
  std::atomic<int> m_isRunning{0};
  std::atomic<int> m_nPauseState{0};
  std::map<std::string, std::unique_ptr<zq::CriticalSection>> m_namedLocks;
  zq::CriticalSection m_csNamedMap;
  uint64_t m_startKernel = 0, m_startUser = 0;  // 100-ns units, at the body's start
  zq::WorkerThread m_worker;
};

}  // namespace korvane
