// The program's log, kept in memory so tests can read what was written.
#pragma once
#include <string>
#include <vector>

namespace testlog {
std::vector<std::string> Lines();
void Clear();
bool Contains(const std::string& needle);
// A log that hangs (a stalled folder): the next thread to log a line containing
// needle stays in the log until Release. WaitHeld waits (up to timeout_ms) until one does.
void HoldAt(const std::string& needle);
bool WaitHeld(int timeout_ms);
void Release();
}  // namespace testlog
