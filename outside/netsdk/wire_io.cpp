/*
 * Reads one message, asking the reader before the socket because earlier bytes may already
 * complete it. One deadline covers all receives, so data arriving in small pieces cannot extend
 * the wait.
 */
#include "outside/netsdk/wire_io.h"

#include "platform/clock.h"

namespace netsdk::proto {

bool ReadMessage(zq::net::Socket& sock, MessageReader& reader, Message* out, uint32_t timeout_ms) {
  const uint64_t deadline = zq::GetTickCount64() + timeout_ms;
  char buf[8192];
  for (;;) {
    switch (reader.Next(out)) {
      case DecodeStatus::kMessage:
        return true;
      case DecodeStatus::kBad:
        return false;
      case DecodeStatus::kNeedMore:
        break;
    }
    uint64_t now = zq::GetTickCount64();
    if (now >= deadline) return false;
    int n = sock.Recv(buf, sizeof buf, static_cast<uint32_t>(deadline - now));
    if (n <= 0) return false;
    reader.Append(buf, static_cast<size_t>(n));
  }
}

}  // namespace netsdk::proto
