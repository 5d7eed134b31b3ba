/*
 * Builds events and timed locks from a mutex, a flag and a condition variable: a waiter sleeps
 * until the flag lets it on, and the flag changes only under the mutex. Two process-wide tables,
 * each behind its own mutex, hand out locks by name and remember claimed names. A named lock does
 * not record its holder, so Release frees it whichever thread calls.
 */
#include "platform/sync.h"

#include <chrono>
#include <map>
#include <memory>
#include <set>

namespace zq {

void Event::Set() {
  {
    std::lock_guard<std::mutex> g(m_);
    set_ = true;
  }
  if (manual_)
    cv_.notify_all();
  else
    cv_.notify_one();
}

void Event::Reset() {
  std::lock_guard<std::mutex> g(m_);
  set_ = false;
}

bool Event::IsSet() {
  std::lock_guard<std::mutex> g(m_);
  return set_;
}

bool Event::Wait(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> g(m_);
  auto ready = [this] { return set_; };
  bool ok;
  if (timeout_ms == 0xFFFFFFFFu) {
    cv_.wait(g, ready);
    ok = true;
  } else {
    ok = cv_.wait_for(g, std::chrono::milliseconds(timeout_ms), ready);
  }
  // An auto-reset event is used up here, still under the mutex, so one Set lets one waiter
  // through; two Sets before a Wait count as one.
  if (ok && !manual_) set_ = false;
  return ok;
}

bool NamedLock::Acquire(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> g(m_);
  if (!cv_.wait_for(g, std::chrono::milliseconds(timeout_ms), [this] { return !held_; })) return false;
  held_ = true;
  return true;
}

void NamedLock::Release() {
  {
    std::lock_guard<std::mutex> g(m_);
    held_ = false;
  }
  cv_.notify_one();
}

NamedLock& GetNamedLock(const std::string& name) {
  // Leaked on purpose: named locks must outlive every module that still holds one at exit.
  static std::mutex* registry_lock = new std::mutex;
  static auto* registry = new std::map<std::string, std::unique_ptr<NamedLock>>;
  std::lock_guard<std::mutex> g(*registry_lock);
  auto& slot = (*registry)[name];
  if (!slot) slot = std::make_unique<NamedLock>();
  return *slot;
}

bool FirstInProcess(const std::string& name) {
  static std::mutex* claimed_lock = new std::mutex;
  static auto* claimed = new std::set<std::string>;
  std::lock_guard<std::mutex> g(*claimed_lock);
  return claimed->insert(name).second;
}

}  // namespace zq
