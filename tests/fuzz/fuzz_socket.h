// Socket helpers of the fuzz entries that talk to a server on loopback.
#pragma once
#include <poll.h>
#include <sys/socket.h>

#include <string>

#include "outside/netsdk/protocol.h"

namespace fuzz_io {

inline void SendAll(int fd, const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// The next SDK protocol message, or false when the peer closed, sent broken
// bytes or said nothing for wait_ms.
inline bool ReadMessage(int fd, netsdk::proto::MessageReader& reader, netsdk::proto::Message* m, int wait_ms) {
  for (;;) {
    netsdk::proto::DecodeStatus status = reader.Next(m);
    if (status == netsdk::proto::DecodeStatus::kMessage) return true;
    if (status == netsdk::proto::DecodeStatus::kBad) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) return false;
    char buf[65536];
    ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) return false;
    reader.Append(buf, static_cast<size_t>(n));
  }
}

}  // namespace fuzz_io
