// Datagrams taken off the search sockets, waiting for the search thread to read them.
//
// A receiving thread empties the sockets as soon as replies arrive, so that a burst
// of answers waits here rather than overflowing the kernel's buffer while the search
// thread is busy. Both bounds hold against a peer that floods: when the queue is
// full the receiver stops reading and the kernel drops what does not fit.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace tollan {

struct ReceivedReply {
  std::string text;
  uint32_t from = 0;   // sender address, network order
  size_t socket = 0;   // index of the socket it came through
};

class CReplyQueue {
 public:
  // At most max_replies datagrams and max_bytes of their text, each at most
  // max_reply bytes long.
  CReplyQueue(size_t max_replies, size_t max_bytes, size_t max_reply);

  // How many datagrams of up to max_reply bytes fit now.
  size_t Room() const;
  // Waits up to timeout_ms for room; false when there is none or the queue is closed.
  bool WaitForRoom(int timeout_ms);
  // False (reply dropped) when it is too long, does not fit or the queue is closed.
  bool Push(ReceivedReply reply);

  // Waits up to timeout_ms for replies or a Nudge(); moves at most max_batch of the
  // oldest replies into *out.
  void Take(int timeout_ms, size_t max_batch, std::vector<ReceivedReply>* out);
  // Ends the current or next Take() early.
  void Nudge();
  // Refuses further replies, drops the queued ones and ends every wait.
  void Close();

 private:
  size_t RoomLocked() const;

  const size_t max_replies_, max_bytes_, max_reply_;
  mutable std::mutex mutex_;
  std::condition_variable has_replies_;
  std::condition_variable has_room_;
  std::deque<ReceivedReply> replies_;
  size_t bytes_ = 0;
  bool nudged_ = false;
  bool closed_ = false;
};

}  // namespace tollan
