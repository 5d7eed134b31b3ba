// One login: the device's address and account, its connection and the
// requests waiting for an answer.
//
// Locking: send_mu serialises writes and guards replacing or closing the
// socket; mu guards state, sock and waiters. Order: send_mu before mu.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "outside/netsdk/protocol.h"
#include "platform/net.h"

namespace netsdk {

// A request whose answer a thread waits for (file transfers).
struct Waiter {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  int32_t result = -1;
  std::string body;
  void Complete(int32_t r, std::string b);
  // False on time-out.
  bool Wait(uint32_t timeout_ms);
};

struct Session {
  enum class State { kConnected, kLost, kClosed };

  int handle = 0;
  std::string ip;
  uint16_t port = 0;
  std::string user;
  std::string password;  // kept for reconnecting; never logged or sent
  std::atomic<bool> auto_reconnect{false};

  std::mutex send_mu;
  std::mutex mu;
  State state = State::kConnected;
  zq::net::Socket sock;
  std::map<uint32_t, std::shared_ptr<Waiter>> waiters;

  proto::MessageReader reader;  // network thread only
  std::atomic<uint64_t> last_rx{0};
  std::atomic<uint64_t> last_tx{0};
  std::atomic<uint64_t> next_retry{0};
  bool refused_reported = false;  // keeper thread only
  std::atomic<int> upgrade_percent{0};
  std::atomic<bool> transfer_busy{false};  // a firmware upload is queued or running
  std::atomic<uint32_t> next_seq{1};

  // Sends one message; false when not connected or the send failed (the
  // connection is then shut down and the network thread reports the loss).
  bool Send(proto::Op op, uint32_t command, const std::string& body, uint32_t* seq_out = nullptr,
            std::shared_ptr<Waiter> waiter = nullptr);
  bool connected();
  // Wakes every waiter with a failure.
  void FailWaiters();
};

// Connects and logs in: 0 with the socket and the reader (which may already
// hold the next messages), or ZQ_NETSDK_ERR_CONNECT / _PROTOCOL / _LOGIN.
int ConnectAndLogin(const std::string& ip, uint16_t port, const std::string& user, const std::string& password,
                    zq::net::Socket* sock, proto::MessageReader* reader);

}  // namespace netsdk
