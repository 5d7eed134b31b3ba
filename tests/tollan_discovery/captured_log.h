// The program's log, kept in memory so tests can read what was written.
#pragma once
#include <string>
#include <vector>

namespace testlog {
std::vector<std::string> Lines();
void Clear();
bool Contains(const std::string& needle);
}  // namespace testlog
