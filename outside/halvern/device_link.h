// One blocking connection to a device for the configuration pages: login, then
// request and answer in turn. The pages use it on the UI thread with short
// time-outs; events the device sends meanwhile are skipped.
#pragma once
#include <cstdint>
#include <string>

#include "outside/netsdk/protocol.h"
#include "platform/net.h"

namespace halvern {

class DeviceLink {
 public:
  // 0 when logged in; -1 no connection, -2 no valid handshake, -3 login refused.
  int Open(const std::string& ip, uint16_t port, const std::string& user, const std::string& password);
  // The answer's result (0 success), or -1 when the device did not answer; body receives its text.
  int Request(netsdk::proto::Op op, uint32_t command, const std::string& text, std::string* body);
  void Close() { sock_ = zq::net::Socket(); }

 private:
  zq::net::Socket sock_;
  netsdk::proto::MessageReader reader_;
  uint32_t seq_ = 0;
};

}  // namespace halvern
