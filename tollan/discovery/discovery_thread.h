// The search thread and its broadcast sockets.
//
// While a search runs, one worker thread ("SearchIPCThread") owns one UDP socket
// per chosen adapter (plus one on all adapters when every adapter is chosen). It
// broadcasts the texts that the UI thread queues with Post() and hands every
// code-3 reply to the sink, on the thread. A second thread of the search only
// takes datagrams off the sockets into a bounded queue, so that the devices'
// answers, which come all at once, are not lost while the sink works. The UI
// thread calls Start, Stop and Post; the sink runs on the search thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/net.h"
#include "platform/thread.h"

namespace tollan {

constexpr uint16_t kSearchPort = 3001;
constexpr int kMaxSearchDatagram = 5120;  // longer replies are dropped
// Receive buffer asked of each search socket. Every device answers a search at once;
// a full table's replies (1000 of about 1 KB, over 2 MB as the kernel counts them)
// wait there while the receiving thread is off the processor. The kernel holds an
// ordinary user to net.core.rmem_max.
constexpr int kSearchReceiveBuffer = 4 << 20;

// Adapters by their IPv4 address (network order) in the protocol's order: ascending
// as an unsigned number in host byte order. Loopback and unusable addresses are left out.
using AdapterMap = std::map<uint32_t, zq::net::Adapter>;
AdapterMap GetAdapterMap();

// Where the texts go and which adapters exist; tests replace both.
struct SearchNetwork {
  std::function<AdapterMap()> adapters = GetAdapterMap;
  zq::net::Endpoint destination{0xFFFFFFFFu, kSearchPort};
};

// A UDP socket of one adapter that sends broadcasts and receives both unicast and
// broadcast replies: bound to all addresses and tied to the adapter's interface, or,
// where that is not allowed, bound to the adapter's address. ip 0 gives the socket
// on all adapters. Invalid socket on failure.
zq::net::Socket CreateBroadcastSocket(uint32_t ip, const std::string& ifname, uint16_t port);

// Sends the text once from a fresh socket per adapter (and one on all adapters);
// a failure on one socket does not stop the others. Returns 0.
int BroadcastOnAllAdapters(const std::string& text, const SearchNetwork& net = SearchNetwork());

class CSearchThread {
 public:
  // Text of one reply, its length, the dotted address of the adapter it came through
  // ("0.0.0.0" for the socket on all adapters) and the address that sent it.
  using ReplySink = std::function<void(const char* text, int length, const std::string& adapter, uint32_t source)>;

  CSearchThread();
  ~CSearchThread();
  CSearchThread(const CSearchThread&) = delete;
  CSearchThread& operator=(const CSearchThread&) = delete;

  void SetNetwork(SearchNetwork net) { net_ = std::move(net); }

  // Starts the thread for an adapter choice (0 = every adapter) with a search
  // request already queued. False when a thread runs already or cannot start.
  bool Start(uint32_t adapter_choice, ReplySink sink);
  // True when a thread was running and has ended. Texts queued before the call
  // are sent before the thread ends. A thread that does not end within 10 s (a
  // sink held up) is left to finish on its own: false, and what it was handed
  // (the sink's captures) stays alive through it.
  bool Stop();
  bool IsRunning() const;
  // Queues a text for broadcasting; false (text not taken) when no thread runs.
  bool Post(std::string text);
  // Number of sockets the running thread made (for tests; 0 before they exist).
  int SocketCount() const;
  // Datagrams taken off the sockets so far in this search (for tests).
  int ReceivedCount() const;

  struct Shared;  // the queue and wake-up shared with the running thread

 private:
  std::shared_ptr<Shared> shared_;
  zq::WorkerThread thread_;
  SearchNetwork net_;
};

}  // namespace tollan
