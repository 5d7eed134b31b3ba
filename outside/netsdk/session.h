// One login: the device's address and account, its connection and the
// requests waiting for an answer.
//
// Sending: callers only queue their messages (bounded in bytes); the
// session's writer thread ("netsdk-send") writes them in order, so no caller
// waits on a device that has stopped reading. A write stalled for the send
// time-out shuts the connection down, and the network thread reports the loss.
// After a logout the writer still sends what was queued before it (a reboot
// followed at once by a logout reaches the device), then closes the socket.
//
// Locking: send_mu is held by the writer while it writes and by whoever
// replaces or closes the socket; mu guards state, sock, waiters and the queue.
// Order: send_mu before mu. Shutting the socket down (under mu alone) ends a
// write in progress at once, so a closer never waits out a stalled device.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/retry_backoff.h"
#include "outside/netsdk/protocol.h"
#include "platform/net.h"
#include "platform/thread.h"

namespace netsdk {

// The first wait between failed reconnections of a lost login.
constexpr uint32_t kReconnectRetryMs = 2000;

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
  // Encoded messages, oldest first. Each is encoded in its place here and freed
  // here, whatever ends first: the front is written from its place while the
  // writer holds it (in_flight), so no thread ever holds a message of its own.
  std::deque<std::string> outbox;
  bool in_flight = false;
  size_t outbox_bytes = 0;                   // of the messages not yet taken by the writer
  std::condition_variable outbox_cv;         // with mu: queued, room made, or state changed
  std::unique_ptr<zq::WorkerThread> writer;  // started by the login, handed to the SDK by the logout
  std::atomic<bool> drained{false};          // the logged-out writer has closed the socket

  proto::MessageReader reader;  // network thread only
  std::atomic<uint64_t> last_rx{0};
  std::atomic<uint64_t> last_tx{0};
  std::atomic<uint64_t> next_retry{0};
  bool refused_reported = false;  // keeper thread only
  // The waits between failed reconnections (keeper thread only).
  zq::RetryBackoff retry_pace{kReconnectRetryMs};
  std::atomic<int> upgrade_percent{0};
  std::atomic<bool> transfer_busy{false};  // a firmware upload is queued or running
  std::atomic<uint32_t> next_seq{1};

  // Queues one message for the writer; false when not connected or the queue
  // is full. A message that later fails to go out shuts the connection down
  // (the network thread reports the loss and fails its waiter).
  bool Send(proto::Op op, uint32_t command, const std::string& body, uint32_t* seq_out = nullptr,
            std::shared_ptr<Waiter> waiter = nullptr);
  // As Send, but waits until the queue is short (file transfers, which must
  // not drop chunks); false when the connection ends first.
  bool SendWhenRoom(proto::Op op, uint32_t command, const std::string& body, std::shared_ptr<Waiter> waiter = nullptr);
  bool connected();
  // The connection is lost (under mu): shuts the socket down, which ends a
  // write in progress, and drops what is still queued.
  void DisconnectLocked(State to);
  // Logged out (under mu): refuses new messages; the writer sends what was
  // queued before, for at most the send time-out, then closes the socket.
  void CloseLocked();
  // Starts the writer thread; call once, after the login.
  void StartWriter(const std::shared_ptr<Session>& self);
  // Wakes every waiter with a failure.
  void FailWaiters();

 private:
  bool Enqueue(proto::Op op, uint32_t command, const std::string& body, std::shared_ptr<Waiter> waiter,
               uint32_t* seq_out, bool wait_for_room);
  void WriteLoop(const zq::StopToken& stop);
  void DrainAndClose();
  // Under mu. Drops what is queued but the message being written.
  void DropQueuedLocked();
  // Under mu, writer only: the oldest message, marked as being written (nullptr when none).
  const std::string* TakeFrontLocked();
  // Under mu, writer only: frees the message written.
  void FreeFrontLocked();
};

// Connects and logs in: 0 with the socket and the reader (which may already
// hold the next messages), or ZQ_NETSDK_ERR_CONNECT / _PROTOCOL / _LOGIN.
int ConnectAndLogin(const std::string& ip, uint16_t port, const std::string& user, const std::string& password,
                    zq::net::Socket* sock, proto::MessageReader* reader);

}  // namespace netsdk
