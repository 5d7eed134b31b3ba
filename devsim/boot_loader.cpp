/*
 * Runs a device's boot-time upgrade over one UDP socket: broadcast a request, take the first
 * acceptance, fetch the offered file, then report steps. RunBootLoader drives the sequence and
 * lends its socket to TftpFetch, so requests, file blocks and step reports leave from the same
 * local port. ParseBootFields splits the server's answers. Runs share no state; the outcome
 * travels back in BootLoaderResult and through the report callback.
 */
#include "devsim/boot_loader.h"

#include <cstring>
#include <map>
#include <vector>

#include "platform/clock.h"

namespace devsim {
namespace {

constexpr uint16_t kRrq = 1, kData = 3, kAck = 4, kError = 5;
constexpr size_t kBlock = 512;
constexpr int kRetries = 5;

// The casts to uint8_t stop a signed char from spreading its sign bit over the result: bytes 0x01
// 0x80 give 384.
uint16_t Get16(const char* p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) << 8 | static_cast<uint8_t>(p[1]));
}
std::string Put16(uint16_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

}  // namespace

std::map<std::string, std::string> ParseBootFields(const std::string& text) {
  std::map<std::string, std::string> out;
  size_t begin = 0;
  // With <= an empty last field still gets a pass, and begin = end + 1 then steps past the size
  // and ends the loop. "A=1;B=2" has size 7, so begin goes 0, 4, 8.
  while (begin <= text.size()) {
    size_t end = text.find(';', begin);
    if (end == std::string::npos) end = text.size();
    std::string field = text.substr(begin, end - begin);
    size_t eq = field.find('=');
    // Splits at the first '=', so a value may hold more of them; a field without one is dropped
    // and a repeated name keeps its last value.
    if (eq != std::string::npos) out[field.substr(0, eq)] = field.substr(eq + 1);
    begin = end + 1;
  }
  return out;
}

bool TftpFetch(zq::net::Socket& sock, const zq::net::Endpoint& server, const std::string& name, std::string* data,
               std::string* error, const zq::StopToken& stop, size_t max_bytes) {
  data->clear();
  std::string packet = Put16(kRrq) + name + std::string(1, '\0') + "octet" + std::string(1, '\0');
  zq::net::Endpoint peer = server;  // the server answers from a port of its own
  bool have_peer = false;
  uint16_t expected = 1;
  std::vector<char> buf(4 + kBlock + 16);
  int tries = 0;
  sock.SendTo(packet.data(), packet.size(), server);
  while (!stop.StopRequested()) {
    zq::net::Endpoint from;
    int n = sock.RecvFrom(buf.data(), buf.size(), &from, 1000);
    if (n == -2 || n < 0) {
      // tries counts failed receives since the last new block: five lead to a resend, the sixth
      // gives up.
      if (++tries > kRetries) return *error = "timed out", false;
      // packet holds whatever went out last, the read request or the newest acknowledgement, so a
      // datagram lost in either direction is made good by sending it again.
      sock.SendTo(packet.data(), packet.size(), have_peer ? peer : server);
      continue;
    }
    if (from.ip != server.ip || (have_peer && from.port != peer.port) || n < 4) continue;
    uint16_t op = Get16(buf.data());
    if (op == kError)
      return *error = "server error: " + std::string(buf.data() + 4, strnlen(buf.data() + 4, n - 4)), false;
    if (op != kData) continue;
    uint16_t block = Get16(buf.data() + 2);
    if (!have_peer) {
      peer = from;
      have_peer = true;
    }
    packet = Put16(kAck) + Put16(block);
    sock.SendTo(packet.data(), packet.size(), peer);
    if (block != expected) continue;  // a repeat: acknowledged again, not stored
    tries = 0;
    size_t len = static_cast<size_t>(n) - 4;
    if (data->size() + len > max_bytes) return *error = "file too large", false;
    data->append(buf.data() + 4, len);
    // Wraps from 65535 to 0 in step with the 16-bit block number on the wire, so a file can go on
    // past 65535 blocks (about 32 MB).
    ++expected;
    // A block under 512 bytes ends the file: 1024 bytes arrive as 512, 512 and 0.
    if (len < kBlock) return true;
  }
  return *error = "stopped", false;
}

BootLoaderResult RunBootLoader(const BootLoaderSetup& setup, const zq::StopToken& stop,
                               const std::function<void(const std::string&)>& report) {
  BootLoaderResult result;
  auto say = [&](const std::string& line) {
    if (report) report(setup.uuid + ": " + line);
  };
  zq::net::Socket sock = zq::net::Socket::Udp();
  if (!sock.valid() || !sock.SetBroadcast(true) || !sock.Bind(setup.ip, setup.source_port)) {
    say("cannot open a socket");
    return result;
  }
  const std::string request = "CMD_CODE=1;DEV_TYPE=" + setup.dev_type + ";UUID=" + setup.uuid + ";STEP=0";
  const zq::net::Endpoint everyone{0xFFFFFFFFu, setup.server_port};
  uint32_t server_ip = 0, tftp_ip = 0;
  std::vector<char> buf(1025);
  for (uint32_t attempt = 0; attempt < setup.request_tries && !result.accepted && !stop.StopRequested(); ++attempt) {
    sock.SendTo(request.data(), request.size(), everyone);
    uint64_t until = zq::GetTickCount64() + 1000;
    while (!result.accepted && zq::GetTickCount64() < until) {
      zq::net::Endpoint from;
      int n = sock.RecvFrom(buf.data(), buf.size() - 1, &from, 200);
      if (n <= 0) continue;
      auto f = ParseBootFields(std::string(buf.data(), static_cast<size_t>(n)));
      // operator[] yields an empty string for an absent field, so an answer without CMD_CODE is
      // skipped here and one without RESULT counts as refused.
      if (f["CMD_CODE"] != "2" || f["UUID"] != setup.uuid) continue;
      if (f["RESULT"] != "0") {
        say("refused");
        continue;
      }
      auto tftp = zq::net::ParseIp(f["TFTP_SERVER"]);
      if (!tftp) continue;
      result.accepted = true;
      result.firmware = f["FIRMWARE_FILE"];
      result.dev_ip = f["DEV_IP"];
      result.dev_mac = f["DEV_MAC"];
      // Step reports go to the host that answered; the file comes from the TFTP_SERVER it named,
      // which may be another.
      server_ip = from.ip;
      tftp_ip = *tftp;
    }
  }
  if (!result.accepted) {
    say("no server answered");
    return result;
  }
  say("offered " + result.firmware + " address " + result.dev_ip + " mac " + result.dev_mac);
  const zq::net::Endpoint reports{server_ip, setup.server_port};
  auto step = [&](int n) {
    std::string text = "CMD_CODE=3;UUID=" + setup.uuid + ";STEP=" + std::to_string(n);
    sock.SendTo(text.data(), text.size(), reports);
    result.last_step = n;
    say("step " + std::to_string(n));
    stop.WaitForStop(setup.step_ms);
  };
  step(1);
  std::string error;
  if (!TftpFetch(sock, zq::net::Endpoint{tftp_ip, setup.tftp_port}, result.firmware, &result.image, &error, stop) ||
      result.image.empty()) {
    // error is still empty here when the fetch itself succeeded but brought no bytes.
    say("fetch failed: " + (error.empty() ? std::string("empty file") : error));
    step(11);
    return result;
  }
  say("fetched " + std::to_string(result.image.size()) + " bytes");
  for (int n = 2; n <= 10 && !stop.StopRequested(); ++n) step(n);
  return result;
}

}  // namespace devsim
