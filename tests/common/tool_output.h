// Runs a command line through the shell and returns what it printed on standard output.
#pragma once
#include <cstdio>
#include <string>

namespace zq_test {

inline std::string ToolOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

}  // namespace zq_test
