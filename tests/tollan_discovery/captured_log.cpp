/*
 * Replaces the program's log functions with ones that format each line into a list in memory,
 * which the testlog functions copy, search and empty. The list and the hold have separate mutexes.
 * HoldAt sets a text; a thread that logs it then blocks inside DebugLog, WaitHeld sees that
 * through the held flag, and Release lets it go by clearing the text.
 */
#include "tests/tollan_discovery/captured_log.h"

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "tollan/base/debug_log.h"

namespace {
std::mutex g_mutex;
std::vector<std::string> g_lines;

struct Hold {
  std::mutex mutex;
  std::condition_variable changed;
  std::string needle;  // empty: nothing is held
  bool held = false;
};
Hold g_hold;

void HoldIfAsked(const char* line) {
  std::unique_lock<std::mutex> lock(g_hold.mutex);
  if (g_hold.needle.empty() || g_hold.held || std::string(line).find(g_hold.needle) == std::string::npos) return;
  g_hold.held = true;
  g_hold.changed.notify_all();
  // Waiting gives up the hold's mutex, so WaitHeld and Release can get in while this thread is
  // stopped here.
  g_hold.changed.wait(lock, [] { return g_hold.needle.empty(); });
  g_hold.held = false;
}
}  // namespace

namespace tollan {
int DebugInit() { return 0; }
int DebugRelease() { return 0; }
int DebugLog(const char* format, ...) {
  char buf[16384];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof(buf), format, ap);
  va_end(ap);
  std::unique_lock<std::mutex> lock(g_mutex);
  if (g_lines.size() >= 100000) g_lines.clear();  // long fuzzing runs keep only recent lines
  g_lines.emplace_back(buf);
  // The list must be unlocked before a possible hold; otherwise one held thread would block Lines,
  // Clear and every other logging thread.
  lock.unlock();
  HoldIfAsked(buf);
  return 0;
}
}  // namespace tollan

namespace testlog {
std::vector<std::string> Lines() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_lines;
}
void Clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.clear();
}
bool Contains(const std::string& needle) {
  for (const std::string& line : Lines())
    if (line.find(needle) != std::string::npos) return true;
  return false;
}
void HoldAt(const std::string& needle) {
  std::lock_guard<std::mutex> lock(g_hold.mutex);
  g_hold.needle = needle;
}
bool WaitHeld(int timeout_ms) {
  std::unique_lock<std::mutex> lock(g_hold.mutex);
  return g_hold.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [] { return g_hold.held; });
}
void Release() {
  std::lock_guard<std::mutex> lock(g_hold.mutex);
  g_hold.needle.clear();
  g_hold.changed.notify_all();
}
}  // namespace testlog
