#include "korvane/later_delete.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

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
      g.lock();
    }
  }

  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_work;
  bool m_quit = false;
  std::thread m_thread;
};

LaterQueue& Queue() {
  static LaterQueue queue;
  return queue;
}

}  // namespace

void RunLater(std::function<void()> work) { Queue().Add(std::move(work)); }

void KeepLaterAlive() { Queue(); }

}  // namespace korvane
