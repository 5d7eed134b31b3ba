/*
 * Logs in to a device over TCP by challenge and digest, then carries one request at a time,
 * blocking until the answer with the same sequence number arrives. Open works on a local socket
 * and reader and stores them only once the login is accepted; Request needs that stored socket and
 * returns -1 without it.
 */
#include "outside/halvern/device_link.h"

#include "outside/netsdk/wire_io.h"

namespace halvern {
namespace {

constexpr uint32_t kTimeoutMs = 3000;

}  // namespace

int DeviceLink::Open(const std::string& ip, uint16_t port, const std::string& user, const std::string& password) {
  using netsdk::proto::Op;
  std::optional<uint32_t> address = zq::net::ParseIp(ip);
  zq::net::Socket sock = zq::net::Socket::Tcp();
  if (!address || port == 0 || !sock.valid() || !sock.Connect({*address, port}, kTimeoutMs)) return -1;
  netsdk::proto::MessageReader reader;
  netsdk::proto::Message challenge, reply;
  // The device speaks first: its challenge body is the nonce, from 1 to 128 bytes.
  if (!netsdk::proto::ReadMessage(sock, reader, &challenge, kTimeoutMs) || challenge.header.op != Op::kChallenge ||
      challenge.body.empty() || challenge.body.size() > 128) {
    return -2;
  }
  // The password never crosses the wire: only its digest over the device's nonce.
  const std::string& nonce = challenge.body;
  std::string login = "<LOGIN User=\"" + netsdk::proto::EscapeXml(user) + "\" Nonce=\"" +
                      netsdk::proto::EscapeXml(nonce) + "\" Digest=\"" +
                      netsdk::proto::LoginDigest(password, nonce, user) + "\" />";
  std::string bytes = netsdk::proto::Encode(Op::kLogin, 0, 0, 0, login);
  if (!sock.SendAll(bytes.data(), bytes.size(), kTimeoutMs) ||
      !netsdk::proto::ReadMessage(sock, reader, &reply, kTimeoutMs) || reply.header.op != Op::kLoginReply) {
    return -2;
  }
  // -3 means the device refused the login, apart from -1 for no connection and -2 for a failed
  // exchange.
  if (reply.header.result != 0) return -3;
  sock_ = std::move(sock);
  // The reader moves with its socket, so bytes it may hold beyond the reply are kept.
  reader_ = std::move(reader);
  return 0;
}

int DeviceLink::Request(netsdk::proto::Op op, uint32_t command, const std::string& text, std::string* body) {
  if (!sock_.valid()) return -1;
  const uint32_t seq = ++seq_;
  std::string bytes = netsdk::proto::Encode(op, command, 0, seq, text);
  if (!sock_.SendAll(bytes.data(), bytes.size(), kTimeoutMs)) return -1;
  netsdk::proto::Message m;
  // The timeout applies to each message, so skipped ones can stretch the total wait beyond 3
  // seconds.
  while (netsdk::proto::ReadMessage(sock_, reader_, &m, kTimeoutMs)) {
    if (m.header.op != netsdk::proto::Op::kResponse || m.header.seq != seq) continue;  // events, late answers
    // The body is handed over even when the result reports an error.
    if (body) *body = m.body;
    return m.header.result;
  }
  Close();
  return -1;
}

}  // namespace halvern
