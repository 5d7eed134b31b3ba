/*
 * Passes replies from a pushing thread to a taking one through a deque guarded by one mutex. Push
 * wakes a waiting Take, and Take wakes those waiting in WaitForRoom, so a full queue can hold the
 * pusher back without losing what is queued. Close ends both waits for good, since closed_ is
 * never reset.
 */
#include "tollan/discovery/reply_queue.h"

#include <algorithm>
#include <chrono>

namespace tollan {

CReplyQueue::CReplyQueue(size_t max_replies, size_t max_bytes, size_t max_reply)
    : max_replies_(max_replies), max_bytes_(max_bytes), max_reply_(max_reply) {}

size_t CReplyQueue::RoomLocked() const {
  if (closed_ || replies_.size() >= max_replies_ || bytes_ >= max_bytes_ || max_reply_ == 0) return 0;
  // Counts each future reply at full length: with limits of 10 replies and 1000 bytes and a
  // max_reply of 300, 3 queued replies of 400 bytes in all leave min(7, 2) = 2.
  return std::min(max_replies_ - replies_.size(), (max_bytes_ - bytes_) / max_reply_);
}

size_t CReplyQueue::Room() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return RoomLocked();
}

bool CReplyQueue::WaitForRoom(int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  has_room_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return closed_ || RoomLocked() > 0; });
  return RoomLocked() > 0;
}

bool CReplyQueue::Push(ReceivedReply reply) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (reply.text.size() > max_reply_ || RoomLocked() == 0) return false;
    bytes_ += reply.text.size();
    replies_.push_back(std::move(reply));
  }
  has_replies_.notify_one();
  return true;
}

void CReplyQueue::Take(int timeout_ms, size_t max_batch, std::vector<ReceivedReply>* out) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    has_replies_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                          [&] { return closed_ || nudged_ || !replies_.empty(); });
    // Cleared only here, so a nudge sent before Take is not lost and ends one wait.
    nudged_ = false;
    while (!replies_.empty() && out->size() < max_batch) {
      bytes_ -= replies_.front().text.size();
      out->push_back(std::move(replies_.front()));
      replies_.pop_front();
    }
  }
  has_room_.notify_all();
}

void CReplyQueue::Nudge() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    nudged_ = true;
  }
  has_replies_.notify_all();
}

void CReplyQueue::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    replies_.clear();
    bytes_ = 0;
  }
  has_replies_.notify_all();
  has_room_.notify_all();
}

}  // namespace tollan
