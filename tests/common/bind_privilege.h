// The calling thread's right to open ports below the namespace's unprivileged
// start, as an ordinary user has it or not (threads it starts later inherit it;
// children that run as root get it back).
#pragma once
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace zq::testing {

inline bool SetBindPrivilege(bool on) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  const uint32_t bit = 1u << CAP_NET_BIND_SERVICE;
  data[0].effective = on ? (data[0].effective | bit) : (data[0].effective & ~bit);
  return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace zq::testing
