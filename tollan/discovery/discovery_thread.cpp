#include "tollan/discovery/discovery_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>

#include "tollan/base/debug_log.h"
#include "tollan/discovery/discovery_messages.h"
#include "tollan/discovery/discovery_text.h"

namespace tollan {
namespace {

constexpr int kReceiveBuffer = 0x20000;
constexpr int kIdleWaitMs = 1000;
constexpr int kMaxReadsPerPass = 256;  // per socket, so one busy socket cannot starve the queue
constexpr size_t kReadBufferSize = 8192;

struct SearchSocket {
  uint32_t ip;  // adapter address, 0 for all adapters
  std::string adapter_text;
  zq::net::Socket socket;
};

// The sockets of one search, in the adapter map's order.
std::vector<SearchSocket> OpenSockets(const AdapterMap& adapters, uint32_t choice) {
  std::vector<SearchSocket> out;
  for (const auto& [ip, adapter] : adapters) {
    if (choice != 0 && choice != ip) continue;
    zq::net::Socket s = CreateBroadcastSocket(ip, adapter.name, 0);
    if (!s.valid()) continue;
    out.push_back({ip, zq::net::IpToString(ip), std::move(s)});
  }
  return out;
}

AdapterMap WithAllAdapters(AdapterMap adapters) {
  adapters.emplace(0u, zq::net::Adapter{});
  return adapters;
}

}  // namespace

AdapterMap GetAdapterMap() {
  AdapterMap map;
  for (const zq::net::Adapter& a : zq::net::ListAdapters()) {
    if (a.loopback || a.ip == 0 || a.ip == 0xFFFFFFFFu) continue;
    map[a.ip] = a;  // a later adapter with the same address replaces the earlier one
  }
  return map;
}

zq::net::Socket CreateBroadcastSocket(uint32_t ip, const std::string& ifname, uint16_t port) {
  zq::net::Socket s = zq::net::Socket::Udp();
  if (!s.valid()) {
    DebugLog("CreateBroadcastSocket(): socket failed, error=%d\n", errno);
    return s;
  }
  if (!s.SetBroadcast(true) || !s.SetReuseAddress(true)) {
    DebugLog("CreateBroadcastSocket(): setsockopt failed, error=%d\n", errno);
    return zq::net::Socket();
  }
  s.SetReceiveBuffer(kReceiveBuffer);
  // Bound to one address a socket hears no broadcast replies; tied to its interface
  // and bound to all addresses it sends through that adapter and hears both kinds.
  uint32_t bind_ip = ip;
  if (ip != 0 && !ifname.empty()) {
    if (s.BindToDevice(ifname)) {
      bind_ip = 0;
    } else {
      DebugLog("CreateBroadcastSocket(): cannot tie to %s (error=%d), binding to its address\n", ifname.c_str(),
               errno);
    }
  }
  if (!s.Bind(bind_ip, port)) {
    DebugLog("CreateBroadcastSocket(): bind %s failed, error=%d\n", zq::net::IpToString(ip).c_str(), errno);
    return zq::net::Socket();
  }
  return s;
}

int BroadcastOnAllAdapters(const std::string& text, const SearchNetwork& net) {
  std::vector<SearchSocket> sockets = OpenSockets(WithAllAdapters(net.adapters()), 0);
  for (SearchSocket& s : sockets) {
    if (s.socket.SendTo(text.data(), text.size(), net.destination) != static_cast<int>(text.size()))
      DebugLog("BroadcastOnAllAdapters(): sendto on %s failed, error=%d\n", s.adapter_text.c_str(), errno);
  }
  return 0;
}

struct CSearchThread::Shared {
  std::mutex mutex;
  std::deque<std::string> queue;
  bool accepting = false;  // Post() takes texts only while true
  int wake_fd = -1;
  std::atomic<int> socket_count{0};

  Shared() { wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }
  ~Shared() {
    if (wake_fd >= 0) close(wake_fd);
  }
  void Wake() {
    uint64_t one = 1;
    if (wake_fd >= 0 && write(wake_fd, &one, sizeof(one)) < 0 && errno != EAGAIN)
      DebugLog("SearchIPCThread(): wake failed, error=%d\n", errno);
  }
  void Drain() {
    uint64_t v;
    while (wake_fd >= 0 && read(wake_fd, &v, sizeof(v)) > 0) {
    }
  }
  bool Take(std::string* text) {
    std::lock_guard<std::mutex> lock(mutex);
    if (queue.empty()) return false;
    *text = std::move(queue.front());
    queue.pop_front();
    return true;
  }
  // Post() takes no more texts; those already queued stay for the thread to send.
  void StopAccepting() {
    std::lock_guard<std::mutex> lock(mutex);
    accepting = false;
  }
  void Close() {
    std::lock_guard<std::mutex> lock(mutex);
    accepting = false;
    queue.clear();
  }
};

namespace {

void SendToAll(std::vector<SearchSocket>& sockets, const std::string& text, const zq::net::Endpoint& to) {
  DebugLog("send broardcast\n");
  for (SearchSocket& s : sockets) {
    int sent = s.socket.SendTo(text.data(), text.size(), to);
    if (sent != static_cast<int>(text.size())) {
      // One adapter that cannot send does not keep the text from the others.
      DebugLog("SearchIPCThread(): sendto failed on %s, error=%d\n", s.adapter_text.c_str(), errno);
      continue;
    }
    DebugLog("send INADDR_BROADCAST to seach ipc......\r\n");
  }
}

struct Datagram {
  std::string text;
  uint32_t from;
};

// Takes what waits on the socket off the kernel's buffer first, so that a burst of
// replies is not dropped there while earlier ones are being read.
void ReceivePending(SearchSocket& s, std::vector<char>& buf, std::vector<Datagram>* out) {
  for (int k = 0; k < kMaxReadsPerPass; ++k) {
    zq::net::Endpoint from;
    int n = s.socket.RecvFrom(buf.data(), buf.size(), &from, 0);
    if (n == -2) return;
    if (n <= 0) {
      DebugLog("SearchIPCThread(): recvfrom failed, error=%d\n", errno);
      return;
    }
    if (n > kMaxSearchDatagram) {
      DebugLog("SearchIPCThread(): dropped a datagram of %d bytes from %s\n", n,
               zq::net::IpToString(from.ip).c_str());
      continue;
    }
    out->push_back({std::string(buf.data(), static_cast<size_t>(n)), from.ip});
  }
}

void HandleDatagram(const SearchSocket& s, const Datagram& d, const CSearchThread::ReplySink& sink) {
  char type[kHeaderFieldCapacity], code[kHeaderFieldCapacity], flag[kHeaderFieldCapacity];
  if (ParseMessageHeader(d.text.c_str(), type, code, flag) == 0 && std::strtol(code, nullptr, 10) == kSearchCodeReply) {
    sink(d.text.c_str(), static_cast<int>(d.text.size()), s.adapter_text, d.from);
  } else {
    DebugLog("recv message: %s\n", TextForLog(d.text.c_str()).c_str());
  }
}

void RunSearch(const zq::StopToken& stop, const std::shared_ptr<CSearchThread::Shared>& shared,
               const SearchNetwork& net, uint32_t choice, const CSearchThread::ReplySink& sink) {
  DebugLog("SearchIPCThread(): enter main loop...\n");
  std::vector<SearchSocket> sockets = OpenSockets(WithAllAdapters(net.adapters()), choice);
  shared->socket_count = static_cast<int>(sockets.size());
  std::vector<pollfd> fds(sockets.size() + 1);
  std::vector<char> buf(kReadBufferSize);
  std::vector<Datagram> pending;
  DebugLog("SearchIPCThread(): enter send and recv loop...\n");
  while (!stop.StopRequested()) {
    std::string text;
    while (shared->Take(&text)) SendToAll(sockets, text, net.destination);

    for (size_t i = 0; i < sockets.size(); ++i) fds[i] = {sockets[i].socket.fd(), POLLIN, 0};
    fds.back() = {shared->wake_fd, POLLIN, 0};
    int ready = poll(fds.data(), fds.size(), kIdleWaitMs);
    if (ready < 0) {
      if (errno != EINTR) DebugLog("SearchIPCThread(): select failed, error=%d\n", errno);
      continue;
    }
    if (fds.back().revents != 0) shared->Drain();
    for (size_t i = 0; i < sockets.size(); ++i) {
      if (fds[i].revents & (POLLERR | POLLNVAL)) DebugLog("SearchIPCThread(): select sock find socket error\n");
      if (!(fds[i].revents & POLLIN)) continue;
      pending.clear();
      ReceivePending(sockets[i], buf, &pending);
      for (const Datagram& d : pending) HandleDatagram(sockets[i], d, sink);
    }
  }
  DebugLog("SearchIPCThread(): exit send and recv loop\n");
  // A command queued just before the stop (a reboot, new settings) still goes out.
  std::string text;
  while (shared->Take(&text)) SendToAll(sockets, text, net.destination);
  shared->Close();
  sockets.clear();
  shared->socket_count = 0;
  DebugLog("SearchIPCThread(): exit main loop\n");
}

}  // namespace

CSearchThread::CSearchThread() = default;

CSearchThread::~CSearchThread() { Stop(); }

bool CSearchThread::Start(uint32_t adapter_choice, ReplySink sink) {
  if (thread_.IsRunning()) {
    DebugLog("CTollanDlg::StartSearchThread: SearchIPCThread has run.\n");
    return false;
  }
  shared_ = std::make_shared<Shared>();
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->accepting = true;
    shared_->queue.push_back(BuildSearchMessage(kSearchCodeSearch, nullptr));
  }
  auto shared = shared_;
  SearchNetwork net = net_;
  bool started = thread_.Start("SearchIPCThread", [shared, net, adapter_choice, sink](const zq::StopToken& stop) {
    RunSearch(stop, shared, net, adapter_choice, sink);
  });
  if (!started) {
    DebugLog("CTollanDlg::StartSearchThread: Strat SearchIPCThread fail, error= %d.\n", errno);
    shared_->Close();
    shared_.reset();
  }
  return started;
}

bool CSearchThread::Stop() {
  if (!shared_) {
    return false;
  }
  shared_->StopAccepting();
  thread_.RequestStop();
  shared_->Wake();
  // A pass ends within the idle wait; the limit only guards against a hung sink.
  if (!thread_.Stop(10000)) DebugLog("CTollanDlg::StopSearchThread: SearchIPCThread did not end in time\n");
  shared_.reset();
  return true;
}

bool CSearchThread::IsRunning() const { return shared_ != nullptr && thread_.IsRunning(); }

bool CSearchThread::Post(std::string text) {
  if (!shared_) return false;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (!shared_->accepting) return false;
    shared_->queue.push_back(std::move(text));
  }
  shared_->Wake();
  return true;
}

int CSearchThread::SocketCount() const { return shared_ ? shared_->socket_count.load() : 0; }

}  // namespace tollan
