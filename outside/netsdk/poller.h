// Waits on many sockets at once (poll(2)); the socket classes of the platform
// layer only wait on one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace netsdk {

class Poller {
 public:
  void Clear() { fds_.clear(); }
  // Returns the slot of the descriptor.
  size_t Add(int fd);
  // Waits up to timeout_ms; false on a failure other than an interruption.
  bool Wait(uint32_t timeout_ms);
  // Readable, or closed/failed (a read then tells which).
  bool Ready(size_t slot) const;
  size_t size() const { return fds_.size(); }

 private:
  struct Entry {
    int fd;
    short revents;
  };
  std::vector<Entry> fds_;
};

}  // namespace netsdk
