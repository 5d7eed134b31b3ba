#include "outside/netsdk/sdk.h"

#include <cstdlib>
#include <cstring>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "outside/netsdk/log.h"
#include "outside/netsdk/poller.h"
#include "platform/clock.h"

namespace netsdk {
namespace {

constexpr uint32_t kKeepAliveMs = 5000;
constexpr uint32_t kDeadAfterMs = 20000;
// How long the clean-up lets logged-out sessions send what was queued before
// it closes them: a device that has not taken the bytes by then is not reading.
constexpr uint32_t kCleanupDrainMs = 1000;

size_t RecordSize(uint32_t event) {
  switch (event) {
    case ZQ_NETSDK_EVENT_NOTIFY:
      return ZQ_NETSDK_NOTIFY_RECORD_SIZE;
    case ZQ_NETSDK_EVENT_VIDEO_INFO:
      return ZQ_NETSDK_VIDEO_INFO_SIZE;
    case ZQ_NETSDK_EVENT_AUDIO_INFO:
      return ZQ_NETSDK_AUDIO_INFO_SIZE;
    case ZQ_NETSDK_EVENT_STREAM_INFO:
      return ZQ_NETSDK_STREAM_INFO_SIZE;
    default:
      return 0;
  }
}

bool AnswersToCaller(proto::Op op) {
  return op == proto::Op::kGetConfig || op == proto::Op::kSetConfig || op == proto::Op::kSystemControl;
}

// Milliseconds since `then`. A tick another thread stored after `now` was read
// is fresh: without the guard it would be 2^64 ms old and a busy connection
// would be taken for a silent one.
uint64_t Since(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

}  // namespace

Sdk& Sdk::Instance() {
  // Never destroyed: callbacks may still run while the process exits.
  static Sdk* sdk = new Sdk();
  return *sdk;
}

void Sdk::Init() { EnsureStarted(); }

void Sdk::EnsureStarted() {
  std::lock_guard<std::mutex> lock(mu_);
  if (started_) return;
  started_ = true;
  dispatcher_.Start();
  net_thread_.Start("netsdk-net", [this](const zq::StopToken& st) { NetLoop(st); });
  keep_thread_.Start("netsdk-keep", [this](const zq::StopToken& st) { KeepLoop(st); });
  xfer_thread_.Start("netsdk-xfer", [this](const zq::StopToken& st) { TransferLoop(st); });
}

void Sdk::Cleanup() {
  LogoutAll();
  FinishClosing(kCleanupDrainMs);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!started_) return;
    started_ = false;
  }
  xfer_thread_.RequestStop();
  xfer_cv_.notify_all();
  xfer_thread_.Stop(5000);
  keep_thread_.Stop(5000);
  net_thread_.Stop(5000);
  dispatcher_.Stop();
}

int Sdk::Login(const std::string& ip, uint16_t port, const std::string& user, const std::string& password) {
  EnsureStarted();
  auto s = std::make_shared<Session>();
  int r = ConnectAndLogin(ip, port, user, password, &s->sock, &s->reader);
  if (r != 0) return r;
  s->ip = ip;
  s->port = port;
  s->user = user;
  s->password = password;
  s->last_rx = s->last_tx = zq::GetTickCount64();
  {
    std::lock_guard<std::mutex> lock(mu_);
    s->handle = next_handle_++;
    if (next_handle_ <= 0) next_handle_ = 1;
    s->auto_reconnect = default_reconnect_;
    // Posted before the network thread can see the session, so that
    // "connected" comes before anything the device sends.
    dispatcher_.PostStatus(s->handle, ZQ_NETSDK_EVENT_CONNECTED, ip);
    s->StartWriter(s);
    sessions_[s->handle] = s;
  }
  Log("login %d to %s:%u", s->handle, ip.c_str(), port);
  return s->handle;
}

std::shared_ptr<Session> Sdk::Find(int handle) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = sessions_.find(handle);
  return it == sessions_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Session>> Sdk::Snapshot() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::shared_ptr<Session>> out;
  for (auto& [h, s] : sessions_) out.push_back(s);
  return out;
}

int Sdk::Logout(int handle) {
  std::shared_ptr<Session> s;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = sessions_.find(handle);
    if (it == sessions_.end()) return ZQ_NETSDK_ERR_HANDLE;
    s = it->second;
    sessions_.erase(it);
  }
  RemoveTalk(handle);
  std::unique_ptr<zq::WorkerThread> writer;
  {
    std::lock_guard<std::mutex> lock(s->mu);
    s->CloseLocked();
    writer = std::move(s->writer);
  }
  s->FailWaiters();
  // The writer sends what was queued and closes the socket on its own, with a
  // deadline of its own: the caller never waits for a device that reads
  // slowly. It is joined once it has ended (here at a later logout, on the
  // keeper's rounds, or by the clean-up).
  if (writer) {
    std::lock_guard<std::mutex> lock(closing_mu_);
    closing_.push_back({s, std::move(writer)});
  }
  JoinEndedWriters();
  return 0;
}

void Sdk::JoinEndedWriters() {
  std::vector<Closing> ended;
  {
    std::lock_guard<std::mutex> lock(closing_mu_);
    for (auto it = closing_.begin(); it != closing_.end();) {
      if (it->writer->IsRunning()) {
        ++it;
      } else {
        ended.push_back(std::move(*it));
        it = closing_.erase(it);
      }
    }
  }
  // Out of the lock: each writer has returned, so its join (by the destructor) is immediate.
  ended.clear();
}

void Sdk::FinishClosing(uint32_t ms) {
  std::vector<Closing> all;
  {
    std::lock_guard<std::mutex> lock(closing_mu_);
    all.swap(closing_);
  }
  const uint64_t deadline = zq::GetTickCount64() + ms;
  for (const Closing& c : all) {
    while (!c.session->drained && zq::GetTickCount64() < deadline) zq::Sleep(10);
    if (c.session->drained) continue;
    std::lock_guard<std::mutex> lock(c.session->mu);
    c.session->sock.ShutdownBoth();  // ends the stalled write; the writer then closes and ends
  }
  // Each writer is joined as its entry goes (bounded by the thread's own stop wait).
}

int Sdk::LogoutAll() {
  std::vector<int> handles;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& [h, s] : sessions_) handles.push_back(h);
  }
  for (int h : handles) Logout(h);
  return 0;
}

int Sdk::SetAutoReconnect(int handle, bool on) {
  if (handle == 0) {
    std::lock_guard<std::mutex> lock(mu_);
    default_reconnect_ = on;
    for (auto& [h, s] : sessions_) s->auto_reconnect = on;
    return 0;
  }
  auto s = Find(handle);
  if (!s) return ZQ_NETSDK_ERR_HANDLE;
  s->auto_reconnect = on;
  return 0;
}

int Sdk::Request(int handle, proto::Op op, uint32_t command, const std::string& body) {
  auto s = Find(handle);
  if (!s) return ZQ_NETSDK_ERR_HANDLE;
  if (!s->connected()) return ZQ_NETSDK_ERR_OFFLINE;
  return s->Send(op, command, body) ? 0 : ZQ_NETSDK_ERR_SEND;
}

int Sdk::UpgradeProgress(int handle) {
  auto s = Find(handle);
  return s ? s->upgrade_percent.load() : ZQ_NETSDK_ERR_HANDLE;
}

// ---- network thread ----

void Sdk::NetLoop(const zq::StopToken& stop) {
  Poller poller;
  std::vector<std::shared_ptr<Session>> polled;
  while (!stop.StopRequested()) {
    poller.Clear();
    polled.clear();
    for (auto& s : Snapshot()) {
      std::lock_guard<std::mutex> lock(s->mu);
      if (s->state == Session::State::kConnected && s->sock.valid()) {
        poller.Add(s->sock.fd());
        polled.push_back(s);
      }
    }
    if (polled.empty()) {
      stop.WaitForStop(20);
      continue;
    }
    poller.Wait(50);
    for (size_t i = 0; i < polled.size(); ++i) {
      // Bytes that came with the login reply are handled without waiting for more.
      if (poller.Ready(i) || polled[i]->reader.Buffered() >= proto::kHeaderSize) ReadSession(polled[i]);
    }
  }
}

void Sdk::ReadSession(const std::shared_ptr<Session>& s) {
  char buf[65536];
  int n;
  {
    std::lock_guard<std::mutex> lock(s->mu);
    if (s->state != Session::State::kConnected) return;
    n = s->sock.Recv(buf, sizeof buf, 0);
  }
  if (n == -1 || n == 0) {
    OnLost(s);
    return;
  }
  if (n > 0) {
    s->last_rx = zq::GetTickCount64();
    s->reader.Append(buf, static_cast<size_t>(n));
  }
  proto::Message m;
  for (;;) {
    auto status = s->reader.Next(&m);
    if (status == proto::DecodeStatus::kNeedMore) return;
    if (status == proto::DecodeStatus::kBad) {
      Log("login %d: malformed message from the device, connection closed", s->handle);
      OnLost(s);
      return;
    }
    OnMessage(s, m);
  }
}

void Sdk::OnMessage(const std::shared_ptr<Session>& s, proto::Message& m) {
  const proto::Header& h = m.header;
  if (h.op == proto::Op::kEvent) {
    size_t record = RecordSize(h.command);
    if (record && m.body.size() != record) {
      Log("login %d: event %u with a record of %zu bytes dropped", s->handle, h.command, m.body.size());
      return;
    }
    if (!record && m.body.find('\0') != std::string::npos) m.body.resize(m.body.find('\0'));
    if (h.command == ZQ_NETSDK_EVENT_UPGRADE_PROGRESS) {
      int p = std::atoi(m.body.c_str());
      if (p < 0) p = 0;
      if (p > 100) p = 100;
      s->upgrade_percent = 50 + p / 2;
    }
    dispatcher_.PostStatus(s->handle, static_cast<int>(h.command), std::move(m.body));
    return;
  }
  if (h.op != proto::Op::kResponse) return;
  std::shared_ptr<Waiter> waiter;
  {
    std::lock_guard<std::mutex> lock(s->mu);
    auto it = s->waiters.find(h.seq);
    if (it != s->waiters.end()) {
      waiter = it->second;
      s->waiters.erase(it);
    }
  }
  if (waiter) {
    waiter->Complete(h.result, std::move(m.body));
  } else if (AnswersToCaller(h.ref)) {
    uint32_t code = (static_cast<uint32_t>(h.result) & 0xFFu) << 24 | (h.command & 0xFFFFFFu);
    if (m.body.find('\0') != std::string::npos) m.body.resize(m.body.find('\0'));
    dispatcher_.PostAux(s->handle, static_cast<int>(code), std::move(m.body));
  }
}

void Sdk::OnLost(const std::shared_ptr<Session>& s) {
  bool report = false;
  {
    std::lock_guard<std::mutex> lock(s->mu);
    if (s->state == Session::State::kConnected) {
      s->DisconnectLocked(Session::State::kLost);
      report = true;
      // Posted with the change of state: a transfer the loss cuts short reports
      // its failure after this, so the failure is the caller's last word on it.
      dispatcher_.PostStatus(s->handle, ZQ_NETSDK_EVENT_DISCONNECTED, s->ip);
    }
    s->reader = proto::MessageReader();
    s->next_retry = zq::GetTickCount64() + 500;
  }
  {
    // The shut-down socket ends any write in progress, so this takes no longer than that.
    std::lock_guard<std::mutex> send_lock(s->send_mu);
    std::lock_guard<std::mutex> lock(s->mu);
    if (s->state != Session::State::kConnected) s->sock.Close();  // not one a reconnection put in meanwhile
  }
  s->FailWaiters();
  if (report) Log("login %d: connection to %s:%u lost", s->handle, s->ip.c_str(), s->port);
}

// ---- keeper thread ----

void Sdk::KeepLoop(const zq::StopToken& stop) {
  while (!stop.WaitForStop(200)) {
    JoinEndedWriters();
    uint64_t now = zq::GetTickCount64();
    for (auto& s : Snapshot()) {
      if (stop.StopRequested()) return;
      Session::State state;
      {
        std::lock_guard<std::mutex> lock(s->mu);
        state = s->state;
      }
      if (state == Session::State::kConnected) {
        if (Since(now, s->last_rx) > kDeadAfterMs) {
          Log("login %d: device silent, connection dropped", s->handle);
          std::lock_guard<std::mutex> lock(s->mu);
          s->sock.ShutdownBoth();
        } else if (Since(now, s->last_tx) > kKeepAliveMs) {
          s->Send(proto::Op::kKeepAlive, 0, {});
        }
      } else if (state == Session::State::kLost && s->auto_reconnect && now >= s->next_retry) {
        TryReconnect(s, now);
      }
    }
  }
}

void Sdk::TryReconnect(const std::shared_ptr<Session>& s, uint64_t now) {
  zq::net::Socket sock;
  proto::MessageReader reader;
  int r = ConnectAndLogin(s->ip, s->port, s->user, s->password, &sock, &reader);
  if (r != 0) {
    // A refused login waits the longest wait at once: asking again soon changes nothing.
    const uint32_t wait = s->retry_pace.NextWaitMs();
    s->next_retry = zq::GetTickCount64() + (r == ZQ_NETSDK_ERR_LOGIN ? zq::RetryBackoff::kMostMs : wait);
    if (r == ZQ_NETSDK_ERR_LOGIN && !s->refused_reported) {
      s->refused_reported = true;
      dispatcher_.PostStatus(s->handle, ZQ_NETSDK_EVENT_RELOGIN_REFUSED, s->ip);
    }
    return;
  }
  {
    std::lock_guard<std::mutex> send_lock(s->send_mu);
    std::lock_guard<std::mutex> lock(s->mu);
    if (s->state != Session::State::kLost) return;  // logged out meanwhile
    s->sock = std::move(sock);
    s->reader = std::move(reader);
    s->state = Session::State::kConnected;
    s->last_rx = s->last_tx = now;
    // Under the lock, so it comes before anything the network thread then reads.
    dispatcher_.PostStatus(s->handle, ZQ_NETSDK_EVENT_CONNECTED, s->ip);
  }
  s->refused_reported = false;
  s->retry_pace.Reset();
  Log("login %d: reconnected to %s:%u", s->handle, s->ip.c_str(), s->port);
}

}  // namespace netsdk
