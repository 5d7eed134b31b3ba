#include "outside/netsdk/session.h"

#include <algorithm>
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
// Outgoing bytes a session queues for a device that reads slowly; beyond it
// calls are refused as a failed send would be.
constexpr size_t kMaxQueuedBytes = 4u * 1024 * 1024;
static_assert(kMaxQueuedBytes >= proto::kHeaderSize + proto::kMaxBody, "the largest message must fit");
// A transfer waits until the queue is this short: its chunks do not run far
// ahead of the socket, so its progress stays close to what was sent.
constexpr size_t kTransferQueuedBytes = 4 * (proto::kHeaderSize + proto::kChunkSize);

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
  return Enqueue(op, command, body, std::move(waiter), seq_out, false);
}

bool Session::SendWhenRoom(proto::Op op, uint32_t command, const std::string& body, std::shared_ptr<Waiter> waiter) {
  return Enqueue(op, command, body, std::move(waiter), nullptr, true);
}

bool Session::Enqueue(proto::Op op, uint32_t command, const std::string& body, std::shared_ptr<Waiter> waiter,
                      uint32_t* seq_out, bool wait_for_room) {
  if (body.size() > proto::kMaxBody) return false;
  const size_t size = proto::kHeaderSize + body.size();
  const size_t limit = wait_for_room ? std::max(kTransferQueuedBytes, size) : kMaxQueuedBytes;
  std::unique_lock<std::mutex> lock(mu);
  auto room = [&] { return state != State::kConnected || outbox_bytes + size <= limit; };
  // A writer that makes no progress fails the connection within the send
  // time-out; the bound here only guards against waiting for ever.
  if (wait_for_room) outbox_cv.wait_for(lock, std::chrono::milliseconds(3 * kSendTimeoutMs), room);
  if (state != State::kConnected || outbox_bytes + size > limit) return false;
  // Numbered and queued under one lock: the device sees messages in number order.
  uint32_t seq = next_seq.fetch_add(1);
  if (seq == 0) seq = next_seq.fetch_add(1);
  if (waiter) waiters[seq] = std::move(waiter);
  // Encoded in its place in the queue: from here until it is freed there, the
  // session's queue is its one owner.
  std::string& message = outbox.emplace_back();
  proto::EncodeInto(message, op, command, 0, seq, body);
  outbox_bytes += message.size();
  // Counts as traffic for the keep-alive: a queue waiting on a stalled device
  // is not topped up with keep-alives before the stall fails the connection.
  last_tx = zq::GetTickCount64();
  if (seq_out) *seq_out = seq;
  outbox_cv.notify_all();
  return true;
}

void Session::DisconnectLocked(State to) {
  state = to;
  sock.ShutdownBoth();
  DropQueuedLocked();
  outbox_cv.notify_all();
}

void Session::DropQueuedLocked() {
  // A message being written stays in place; its writer frees it when the write ends.
  outbox.erase(outbox.begin() + (in_flight ? 1 : 0), outbox.end());
  outbox_bytes = 0;
}

const std::string* Session::TakeFrontLocked() {
  if (outbox.empty()) return nullptr;
  in_flight = true;
  outbox_bytes -= outbox.front().size();
  outbox_cv.notify_all();
  return &outbox.front();
}

void Session::FreeFrontLocked() {
  in_flight = false;
  outbox.pop_front();
}

void Session::CloseLocked() {
  state = State::kClosed;
  outbox_cv.notify_all();
}

void Session::StartWriter(const std::shared_ptr<Session>& self) {
  writer = std::make_unique<zq::WorkerThread>();
  writer->Start("netsdk-send", [self](const zq::StopToken& stop) { self->WriteLoop(stop); });
}

void Session::WriteLoop(const zq::StopToken& stop) {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mu);
      outbox_cv.wait(lock, [&] { return !outbox.empty() || state == State::kClosed || stop.StopRequested(); });
      if (state == State::kClosed || stop.StopRequested()) break;
    }
    // The socket is only closed or replaced under send_mu, which this thread holds while writing.
    std::lock_guard<std::mutex> send_lock(send_mu);
    const std::string* next = nullptr;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (state != State::kConnected || !(next = TakeFrontLocked())) continue;
    }
    // Written from its place in the queue (other threads only append to it meanwhile).
    const bool sent = sock.SendAll(next->data(), next->size(), kSendTimeoutMs);
    {
      std::lock_guard<std::mutex> lock(mu);
      FreeFrontLocked();
      if (!sent) sock.ShutdownBoth();
    }
    if (!sent) {
      Log("login %d: send to the device failed or stalled, connection closed", handle);
      continue;
    }
    last_tx = zq::GetTickCount64();
  }
  DrainAndClose();
}

void Session::DrainAndClose() {
  std::lock_guard<std::mutex> send_lock(send_mu);
  const uint64_t deadline = zq::GetTickCount64() + kSendTimeoutMs;
  for (;;) {
    const std::string* next = nullptr;
    size_t left = 0;
    {
      std::lock_guard<std::mutex> lock(mu);
      left = outbox.size();
      if (!(next = TakeFrontLocked())) break;
    }
    const uint64_t now = zq::GetTickCount64();
    const bool sent = now < deadline && sock.SendAll(next->data(), next->size(), static_cast<uint32_t>(deadline - now));
    std::lock_guard<std::mutex> lock(mu);
    FreeFrontLocked();
    if (!sent) {
      Log("login %d: %zu queued messages not sent before the logout's close", handle, left);
      break;
    }
  }
  std::lock_guard<std::mutex> lock(mu);
  DropQueuedLocked();
  outbox_cv.notify_all();
  sock.Close();
  drained = true;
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
