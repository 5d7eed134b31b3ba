// A device waiting in its boot loader: it broadcasts its upgrade request on UDP
// port 25000 until a server accepts it, fetches the offered firmware over TFTP
// from the named server and reports its steps back (1 to 10, or 11 when the
// image could not be fetched). Each device runs on its own thread.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/net.h"
#include "platform/thread.h"

namespace devsim {

struct BootLoaderSetup {
  std::string uuid;
  std::string dev_type;
  uint32_t ip = 0;  // network order; the device sends from this address
  uint16_t server_port = 25000;
  uint16_t source_port = 0;  // 0: any free one
  uint16_t tftp_port = 69;
  uint32_t step_ms = 100;
  uint32_t request_tries = 120;  // one a second
};

struct BootLoaderResult {
  bool accepted = false;
  std::string firmware;  // offered file name
  std::string dev_ip;
  std::string dev_mac;
  std::string image;  // fetched bytes
  int last_step = -1;
};

// The fields of a boot-loader text: "A=1;B=2" -> {A: 1, B: 2}.
std::map<std::string, std::string> ParseBootFields(const std::string& text);

// Reads one TFTP file (octet mode) from server; false with *error on failure.
// At most max_bytes are accepted.
bool TftpFetch(zq::net::Socket& sock, const zq::net::Endpoint& server, const std::string& name, std::string* data,
               std::string* error, const zq::StopToken& stop, size_t max_bytes = 64u << 20);

// The whole run of one device; report (may be empty) hears each step as it goes.
BootLoaderResult RunBootLoader(const BootLoaderSetup& setup, const zq::StopToken& stop,
                               const std::function<void(const std::string&)>& report);

}  // namespace devsim
