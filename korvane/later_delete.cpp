#include "korvane/later_delete.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "korvane/thread_class.h"

namespace korvane {

namespace {

class LaterQueue {
 public:
  ~LaterQueue() {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

  void Add(std::function<void()> work) {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_work.push_back(std::move(work));
      if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
    }
    m_wake.notify_all();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> g(m_lock);
    for (;;) {
      m_wake.wait(g, [this] { return m_quit || !m_work.empty(); });
      if (m_work.empty()) return;  // quitting, and everything handed in is done
      std::function<void()> work = std::move(m_work.front());
      m_work.pop_front();
      g.unlock();
      work();
      work = nullptr;  // what it held goes now, outside the lock: a player it kept may be deleted here
      g.lock();
    }
  }

  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_work;
  bool m_quit = false;
  std::thread m_thread;
};

// Drains and ends the queue when the library goes, unless the process ends
// from a host callback (exit() on one of the library's threads): the work
// left may wait for that very thread, which never returns. The queue and its
// thread are then left to the end of the process.
struct QueueOwner {
  LaterQueue* queue = new LaterQueue;
  ~QueueOwner() {
    if (!CThreadClass::OnAnyBody()) delete queue;
  }
};

LaterQueue& Queue() {
  static QueueOwner owner;
  return *owner.queue;
}

}  // namespace

void RunLater(std::function<void()> work) { Queue().Add(std::move(work)); }

void KeepLaterAlive() { Queue(); }

}  // namespace korvane
