#include "tests/tollan_discovery/captured_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "tollan/base/debug_log.h"

namespace {
std::mutex g_mutex;
std::vector<std::string> g_lines;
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
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_lines.size() >= 100000) g_lines.clear();  // long fuzzing runs keep only recent lines
  g_lines.emplace_back(buf);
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
}  // namespace testlog
