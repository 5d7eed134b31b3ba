// What /proc tells of this test process: its threads by name, its memory.
#pragma once
#include <dirent.h>

#include <fstream>
#include <string>

namespace zq_test {

// Threads of this process whose name begins with prefix (-1 when unreadable).
inline int ThreadsNamed(const std::string& prefix) {
  int n = 0;
  DIR* d = opendir("/proc/self/task");
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    std::string comm;
    std::getline(std::ifstream(std::string("/proc/self/task/") + e->d_name + "/comm"), comm);
    n += comm.rfind(prefix, 0) == 0;
  }
  closedir(d);
  return n;
}

// A kB figure of /proc/self/status ("VmRSS:", "VmHWM:" ...), -1 when absent.
inline long StatusKib(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string k;
  long value = 0;
  while (status >> k) {
    if (k == key) {
      status >> value;
      return value;
    }
    status.ignore(4096, '\n');
  }
  return -1;
}

}  // namespace zq_test
