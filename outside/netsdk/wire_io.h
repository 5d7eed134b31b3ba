// Blocking message exchange on one socket, for handshakes and tests.
#pragma once
#include <cstdint>

#include "outside/netsdk/protocol.h"
#include "platform/net.h"

namespace netsdk::proto {

// Reads until reader yields a message; false on close, bad input or time-out.
bool ReadMessage(zq::net::Socket& sock, MessageReader& reader, Message* out, uint32_t timeout_ms);

}  // namespace netsdk::proto
