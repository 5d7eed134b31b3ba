// The device side of the LAN discovery protocol: which devices a datagram
// concerns and what they answer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "devsim/device.h"

namespace devsim {

struct DiscoveryRequest {
  int code = 0;
  std::string serial;  // target of codes 2, 5 and 7
  std::string body;    // the MESSAGE_BODY content
};

// Parses a discovery message; false when it is not one.
bool ParseDiscoveryRequest(const char* data, size_t len, DiscoveryRequest* out);

enum class DiscoveryAction { kNone, kReply, kReboot };

// Applies a request to one device. kReply: *reply holds the code 3 message;
// kReboot: the caller restarts the device.
DiscoveryAction HandleDiscovery(Device& dev, const DiscoveryRequest& req, uint64_t now_ms, std::string* reply);

}  // namespace devsim
