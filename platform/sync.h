// Locks and events: recursive critical sections, waitable events and the
// process-wide registry of named timed locks (one per name per process).
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace zq {

// A recursive lock, the stand-in for a critical section.
class CriticalSection {
 public:
  void Lock() { m_.lock(); }
  void Unlock() { m_.unlock(); }
  bool TryLock() { return m_.try_lock(); }
  // BasicLockable, so std::lock_guard / std::unique_lock work with it.
  void lock() { Lock(); }
  void unlock() { Unlock(); }
  bool try_lock() { return TryLock(); }

 private:
  std::recursive_mutex m_;
};

using AutoLock = std::lock_guard<CriticalSection>;

// Manual- or auto-reset event with a bounded wait.
class Event {
 public:
  explicit Event(bool manual_reset = false, bool initially_set = false) : manual_(manual_reset), set_(initially_set) {}
  void Set();
  void Reset();
  // True when the event was set within the time; 0xFFFFFFFF waits without limit.
  bool Wait(uint32_t timeout_ms);
  bool IsSet();

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool manual_;
  bool set_;
};

// A semaphore of count 1 shared by every module of the process under one name
// ("MARVEX_FFMPEG_DECODER", "D3D_DEVICE_LOCKER"). Waits are always bounded.
class NamedLock {
 public:
  bool Acquire(uint32_t timeout_ms);
  void Release();

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false;
};

// The lock of that name, created on first use; it lives as long as the process.
NamedLock& GetNamedLock(const std::string& name);

// True for the first caller in the process with this name (of every module
// that links this library): a process-wide set-up is made once.
bool FirstInProcess(const std::string& name);

// Holds a named lock for a scope when it could be taken within the time.
class NamedLockGuard {
 public:
  NamedLockGuard(const std::string& name, uint32_t timeout_ms)
      : lock_(GetNamedLock(name)), held_(lock_.Acquire(timeout_ms)) {}
  ~NamedLockGuard() {
    if (held_) lock_.Release();
  }
  bool held() const { return held_; }
  NamedLockGuard(const NamedLockGuard&) = delete;
  NamedLockGuard& operator=(const NamedLockGuard&) = delete;

 private:
  NamedLock& lock_;
  bool held_;
};

}  // namespace zq
