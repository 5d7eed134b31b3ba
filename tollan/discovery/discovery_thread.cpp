#include "tollan/discovery/discovery_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>

#include "tollan/base/debug_log.h"
#include "tollan/discovery/discovery_messages.h"
#include "tollan/discovery/discovery_text.h"
#include "tollan/discovery/reply_queue.h"

namespace tollan {
namespace {

constexpr int kIdleWaitMs = 1000;
constexpr uint32_t kStopWaitMs = 10000;
constexpr size_t kReadBufferSize = 8192;  // longer than any reply taken, so a longer one shows
constexpr int kReadBatch = 64;
// What the receiver may hold for the search thread: a few rounds of a full table's
// replies, and no more however fast a peer sends.
constexpr size_t kMaxQueuedReplies = 4096;
constexpr size_t kMaxQueuedBytes = 8 << 20;
constexpr size_t kMaxRepliesPerPass = 256;  // so that queued texts go out between batches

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

namespace {

// Beyond net.core.rmem_max only with CAP_NET_ADMIN; an ordinary user gets up to
// that limit. Never less than the system's default.
void GrowReceiveBuffer(zq::net::Socket& s) {
  int bytes = kSearchReceiveBuffer;
  if (setsockopt(s.fd(), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof(bytes)) == 0) return;
  int granted = 0;
  socklen_t len = sizeof(granted);
  if (getsockopt(s.fd(), SOL_SOCKET, SO_RCVBUF, &granted, &len) == 0 && granted >= 2 * kSearchReceiveBuffer) return;
  s.SetReceiveBuffer(kSearchReceiveBuffer);  // the kernel holds it to rmem_max
}

}  // namespace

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
  GrowReceiveBuffer(s);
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
  CReplyQueue replies{kMaxQueuedReplies, kMaxQueuedBytes, static_cast<size_t>(kMaxSearchDatagram)};
  int receiver_wake_fd = -1;  // ends the receiver's wait at the end of a search
  std::atomic<int> socket_count{0};
  std::atomic<int> received{0};

  Shared() { receiver_wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }
  ~Shared() {
    if (receiver_wake_fd >= 0) close(receiver_wake_fd);
  }
  void WakeReceiver() {
    uint64_t one = 1;
    if (receiver_wake_fd >= 0 && write(receiver_wake_fd, &one, sizeof(one)) < 0 && errno != EAGAIN)
      DebugLog("SearchIPCThread(): wake failed, error=%d\n", errno);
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

using SearchSockets = std::vector<SearchSocket>;

void SendToAll(SearchSockets& sockets, const std::string& text, const zq::net::Endpoint& to) {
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

// What the receiving step reads into, made once per search.
struct ReceiveBuffers {
  explicit ReceiveBuffers(size_t sockets)
      : fds(sockets + 1), data(kReadBatch, std::vector<char>(kReadBufferSize)) {}
  std::vector<pollfd> fds;
  std::vector<std::vector<char>> data;
};

// Reads what waits on one socket into the queue, as much as the queue has room for.
void ReceivePending(size_t index, SearchSocket& s, CSearchThread::Shared& shared, ReceiveBuffers& buffers) {
  zq::net::Socket::Datagram batch[kReadBatch];
  for (;;) {
    size_t room = std::min(shared.replies.Room(), static_cast<size_t>(kReadBatch));
    if (room == 0) return;
    for (size_t k = 0; k < room; ++k) batch[k] = {buffers.data[k].data(), buffers.data[k].size(), 0, {}};
    int n = s.socket.RecvMany(batch, static_cast<int>(room));
    if (n == 0) return;
    if (n < 0) {
      DebugLog("SearchIPCThread(): recvfrom failed, error=%d\n", errno);
      return;
    }
    shared.received += n;
    for (int k = 0; k < n; ++k) {
      if (batch[k].len > kMaxSearchDatagram) {
        DebugLog("SearchIPCThread(): dropped a datagram of %d bytes from %s\n", batch[k].len,
                 zq::net::IpToString(batch[k].from.ip).c_str());
        continue;
      }
      shared.replies.Push(
          {std::string(buffers.data[k].data(), static_cast<size_t>(batch[k].len)), batch[k].from.ip, index});
    }
  }
}

// Waits up to timeout_ms for replies on any socket and queues what has come.
void ReceivePass(CSearchThread::Shared& shared, SearchSockets& sockets, ReceiveBuffers& buffers, int timeout_ms) {
  std::vector<pollfd>& fds = buffers.fds;
  for (size_t i = 0; i < sockets.size(); ++i) fds[i] = {sockets[i].socket.fd(), POLLIN, 0};
  fds.back() = {shared.receiver_wake_fd, POLLIN, 0};
  int ready = poll(fds.data(), fds.size(), timeout_ms);
  if (ready < 0) {
    if (errno != EINTR) DebugLog("SearchIPCThread(): select failed, error=%d\n", errno);
    return;
  }
  for (size_t i = 0; i < sockets.size(); ++i) {
    if (fds[i].revents & (POLLERR | POLLNVAL)) DebugLog("SearchIPCThread(): select sock find socket error\n");
    if (fds[i].revents & POLLIN) ReceivePending(i, sockets[i], shared, buffers);
  }
}

// The receiving thread: takes replies off the sockets the moment they arrive and
// does nothing else, so the scheduler lets it in promptly even on a busy machine.
void RunReceiver(const zq::StopToken& stop, const std::shared_ptr<CSearchThread::Shared>& shared,
                 const std::shared_ptr<SearchSockets>& sockets) {
  ReceiveBuffers buffers(sockets->size());
  while (!stop.StopRequested()) {
    // A full queue leaves the replies in the kernel's buffer until the search thread catches up.
    if (shared->replies.WaitForRoom(kIdleWaitMs)) ReceivePass(*shared, *sockets, buffers, kIdleWaitMs);
  }
}

void HandleDatagram(const SearchSocket& s, const ReceivedReply& d, const CSearchThread::ReplySink& sink) {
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
  // Shared with the receiver, which may outlive this function if it ever fails to end.
  auto sockets = std::make_shared<SearchSockets>(OpenSockets(WithAllAdapters(net.adapters()), choice));
  shared->socket_count = static_cast<int>(sockets->size());
  zq::WorkerThread receiver;
  bool receiving =
      receiver.Start("SearchIPCRecv", [shared, sockets](const zq::StopToken& st) { RunReceiver(st, shared, sockets); });
  // Without its own thread the receiving step runs here, between the batches.
  std::unique_ptr<ReceiveBuffers> own_buffers;
  if (!receiving) {
    DebugLog("SearchIPCThread(): the receiving thread did not start, error=%d\n", errno);
    own_buffers = std::make_unique<ReceiveBuffers>(sockets->size());
  }
  std::vector<ReceivedReply> batch;
  DebugLog("SearchIPCThread(): enter send and recv loop...\n");
  while (!stop.StopRequested()) {
    std::string text;
    while (shared->Take(&text)) SendToAll(*sockets, text, net.destination);
    if (own_buffers) ReceivePass(*shared, *sockets, *own_buffers, kIdleWaitMs);
    batch.clear();
    shared->replies.Take(receiving ? kIdleWaitMs : 0, kMaxRepliesPerPass, &batch);
    for (const ReceivedReply& d : batch) HandleDatagram((*sockets)[d.socket], d, sink);
  }
  DebugLog("SearchIPCThread(): exit send and recv loop\n");
  receiver.RequestStop();
  shared->replies.Close();
  shared->WakeReceiver();
  if (receiving && !receiver.Stop(10000)) DebugLog("SearchIPCThread(): the receiving thread did not end in time\n");
  // A command queued just before the stop (a reboot, new settings) still goes out.
  std::string text;
  while (shared->Take(&text)) SendToAll(*sockets, text, net.destination);
  shared->Close();
  sockets.reset();  // closed here, or by the receiver should it still run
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
  shared_->replies.Nudge();
  // A pass ends within the idle wait; the limit only guards against a hung sink.
  const bool ended = thread_.Stop(kStopWaitMs);
  if (!ended) DebugLog("CTollanDlg::StopSearchThread: SearchIPCThread did not end in time; left to finish\n");
  shared_.reset();
  return ended;
}

bool CSearchThread::IsRunning() const { return shared_ != nullptr && thread_.IsRunning(); }

bool CSearchThread::Post(std::string text) {
  if (!shared_) return false;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (!shared_->accepting) return false;
    shared_->queue.push_back(std::move(text));
  }
  shared_->replies.Nudge();
  return true;
}

int CSearchThread::SocketCount() const { return shared_ ? shared_->socket_count.load() : 0; }

int CSearchThread::ReceivedCount() const { return shared_ ? shared_->received.load() : 0; }

}  // namespace tollan
