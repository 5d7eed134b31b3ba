// Base of every worker thread of the player, and the two render threads.
//
// Threads: Start, Kill, Stop and the destructor are called by the owner's
// threads; IsRunning, SleepWhileRunning and AckPause by the body. Stopping is
// cooperative: Kill clears the running flag that the body polls. A bounded
// Kill that runs out never ends the thread by force: it logs, lets the thread
// finish on its own and the object must stay alive until the body returns
// (every destructor waits without limit). A subclass whose body uses its own
// members must call Kill(-1) in its own destructor.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/sync.h"
#include "platform/thread.h"
#include "player/wake_signal.h"

namespace zqplayer {

class CThreadClass {
 public:
  CThreadClass();
  virtual ~CThreadClass();
  CThreadClass(const CThreadClass&) = delete;
  CThreadClass& operator=(const CThreadClass&) = delete;

  // Keeps at most 99 characters; returns the stored length.
  virtual int SetName(const char* name);
  // 1 while the body should keep going.
  virtual int IsRunning();
  virtual int IsExitThread();
  // Kill(0): ask only.
  virtual int Stop();
  // ms < 0 waits without limit, 0 only asks, > 0 waits that long.
  // 1 when the body ran as the call began and was seen to end; 0 when it only
  // asked, when the wait ran out, or when the body had already ended on its own
  // before the call (an idle object, whatever ran on it before).
  virtual int Kill(int ms);
  // The body; runs on the new thread.
  virtual int Thread();
  // 0 started, -1 already running, -2 the thread could not be made. A body
  // that asked for its own stop and starts again keeps running (0).
  virtual int Start(unsigned stackSize = 0);
  // Sleeps in steps while running; 1 when at least ms passed.
  virtual int SleepWhileRunning(unsigned ms, int step);
  // 0 when the body acknowledged within ms (ms <= 0: no limit), -1 not running, -2 otherwise.
  virtual int RequestPause(int ms);
  virtual int GetPauseState();
  // Called by the body: 0 when a pending request was acknowledged, 1 when none.
  virtual int AckPause();
  virtual int RunThread();
  // Undoes a stop request: a body that has not ended goes on (and runs again
  // when it was already returning), an ended one is started again. 0, or Start's result.
  int Resume();

  static unsigned TheThread(void* object);

  const char* GetName() const { return m_szName; }
  // True on this object's own thread, while its body runs.
  bool IsCurrentThread() const { return OnOwnThread(); }
  // True on any worker thread of this library (where the host's callbacks run).
  static bool OnWorkerThread();
  unsigned GetThreadId() const { return m_ThreadId.load(); }

  // A body with nothing to do blocks on this instead of polling: whoever hands
  // it work calls Wake, and every stop request wakes it too.
  void Wake() { m_wake.Notify(); }
  uint64_t WakeSeq() { return m_wake.Seq(); }
  // Returns after a Wake or stop request that came after `seen`, or after ms.
  void WaitForWake(uint64_t seen, uint32_t ms) { m_wake.WaitAfter(seen, ms); }

 protected:
  zq::CriticalSection m_csLock;  // the subclass's own object lock

 private:
  bool OnOwnThread() const;
  void ReapEnded();  // under m_csStart

  std::atomic<uint8_t> m_isStoping{1};
  std::atomic<unsigned> m_ThreadId{0};
  char m_szName[100] = {};
  zq::CriticalSection m_csStart;
  std::mutex m_startCall;  // one Start from outside the body at a time; the body never takes it
  std::atomic<int> m_isExitThread{1};
  std::atomic<int> m_isRunning{0};
  std::atomic<int> m_nPauseState{0};
  bool m_resumed = false;  // under m_csStart: the stop was withdrawn while the body ran
  CWakeSignal m_wake;      // work or a stop request
  CWakeSignal m_stopped;   // a stop request only: sleeps end early on it, not on work
  zq::WorkerThread m_worker;
};

// The player's render loops as the render threads see them (CPlayer implements it).
class CRenderLoopOwner {
 public:
  virtual int RenderAudio() = 0;
  virtual int RenderVideo() = 0;

 protected:
  ~CRenderLoopOwner() = default;
};

// Runs the owner's RenderAudio again and again while the thread runs.
class CAudioRenderThread : public CThreadClass {
 public:
  explicit CAudioRenderThread(CRenderLoopOwner* owner);
  ~CAudioRenderThread() override;
  int Thread() override;

 private:
  CRenderLoopOwner* m_pOwner;  // not owned
};

// Runs the owner's RenderVideo again and again while the thread runs.
class CVideoRenderThread : public CThreadClass {
 public:
  explicit CVideoRenderThread(CRenderLoopOwner* owner);
  ~CVideoRenderThread() override;
  int Thread() override;

 private:
  CRenderLoopOwner* m_pOwner;  // not owned
};

}  // namespace zqplayer
