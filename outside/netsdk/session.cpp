#include "outside/netsdk/session.h"

#include <chrono>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "outside/netsdk/log.h"
#include "outside/netsdk/wire_io.h"
#include "platform/clock.h"

namespace netsdk {
namespace {

constexpr uint32_t kConnectTimeoutMs = 3000;
constexpr uint32_t kHandshakeTimeoutMs = 3000;
constexpr uint32_t kSendTimeoutMs = 5000;

bool IsHex(const std::string& s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

void Waiter::Complete(int32_t r, std::string b) {
  {
    std::lock_guard<std::mutex> lock(m);
    if (done) return;
    done = true;
    result = r;
    body = std::move(b);
  }
  cv.notify_all();
}

bool Waiter::Wait(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(m);
  return cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return done; });
}

bool Session::connected() {
  std::lock_guard<std::mutex> lock(mu);
  return state == State::kConnected;
}

bool Session::Send(proto::Op op, uint32_t command, const std::string& body, uint32_t* seq_out,
                   std::shared_ptr<Waiter> waiter) {
  if (body.size() > proto::kMaxBody) return false;
  std::lock_guard<std::mutex> send_lock(send_mu);
  uint32_t seq = next_seq.fetch_add(1);
  if (seq == 0) seq = next_seq.fetch_add(1);
  {
    std::lock_guard<std::mutex> lock(mu);
    if (state != State::kConnected) return false;
    if (waiter) waiters[seq] = waiter;
  }
  if (seq_out) *seq_out = seq;
  std::string bytes = proto::Encode(op, command, 0, seq, body);
  // The socket is only closed or replaced under send_mu, which this thread holds.
  if (!sock.SendAll(bytes.data(), bytes.size(), kSendTimeoutMs)) {
    std::lock_guard<std::mutex> lock(mu);
    if (waiter) waiters.erase(seq);
    sock.ShutdownBoth();
    return false;
  }
  last_tx = zq::GetTickCount64();
  return true;
}

void Session::FailWaiters() {
  std::map<uint32_t, std::shared_ptr<Waiter>> w;
  {
    std::lock_guard<std::mutex> lock(mu);
    w.swap(waiters);
  }
  for (auto& [seq, waiter] : w) waiter->Complete(-1, {});
}

int ConnectAndLogin(const std::string& ip, uint16_t port, const std::string& user, const std::string& password,
                    zq::net::Socket* sock, proto::MessageReader* reader) {
  auto addr = zq::net::ParseIp(ip);
  if (!addr || port == 0) return ZQ_NETSDK_ERR_ARGUMENT;
  zq::net::Socket s = zq::net::Socket::Tcp();
  if (!s.valid() || !s.Connect({*addr, port}, kConnectTimeoutMs)) return ZQ_NETSDK_ERR_CONNECT;
  s.SetNoDelay(true);
  proto::MessageReader r;
  proto::Message challenge;
  if (!proto::ReadMessage(s, r, &challenge, kHandshakeTimeoutMs) || challenge.header.op != proto::Op::kChallenge ||
      challenge.body.size() < 16 || challenge.body.size() > 128 || !IsHex(challenge.body)) {
    Log("%s:%u: no valid challenge", ip.c_str(), port);
    return ZQ_NETSDK_ERR_PROTOCOL;
  }
  const std::string& nonce = challenge.body;
  std::string login = "<LOGIN User=\"" + proto::EscapeXml(user) + "\" Nonce=\"" + nonce + "\" Digest=\"" +
                      proto::LoginDigest(password, nonce, user) + "\" />";
  std::string bytes = proto::Encode(proto::Op::kLogin, 0, 0, 0, login);
  if (!s.SendAll(bytes.data(), bytes.size(), kHandshakeTimeoutMs)) return ZQ_NETSDK_ERR_CONNECT;
  proto::Message reply;
  if (!proto::ReadMessage(s, r, &reply, kHandshakeTimeoutMs) || reply.header.op != proto::Op::kLoginReply) {
    Log("%s:%u: no login reply", ip.c_str(), port);
    return ZQ_NETSDK_ERR_PROTOCOL;
  }
  if (reply.header.result != 0) {
    Log("%s:%u: login of user \"%s\" refused", ip.c_str(), port, user.c_str());
    return ZQ_NETSDK_ERR_LOGIN;
  }
  *sock = std::move(s);
  *reader = std::move(r);
  return 0;
}

}  // namespace netsdk
