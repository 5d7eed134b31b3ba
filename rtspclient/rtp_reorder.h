// Puts RTP packets back in sequence order. A missing packet is waited for up
// to the threshold (or until too many packets queue behind it), then skipped
// and the next packet is passed on marked with a loss.
#pragma once
#include <sys/time.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace rtsp {

class RtpReorderBuffer {
 public:
  using Fn = std::function<void(const uint8_t* data, size_t size, bool loss_before)>;
  explicit RtpReorderBuffer(uint32_t threshold_ms = 200, size_t max_waiting = 512)
      : threshold_ms_(threshold_ms), max_waiting_(max_waiting) {}

  void Insert(const uint8_t* data, size_t size, uint16_t seq, uint64_t now_ms, const Fn& out);
  // Gives up on a missing packet whose successors waited too long.
  void Release(uint64_t now_ms, const Fn& out);
  bool waiting() const { return !waiting_.empty(); }
  uint64_t deadline_ms() const;

 private:
  struct Held {
    std::vector<uint8_t> bytes;
    uint64_t arrival_ms;
  };
  void Drain(const Fn& out);
  void SkipToOldest(const Fn& out);

  uint32_t threshold_ms_;
  size_t max_waiting_;
  bool started_ = false;
  uint16_t expected_ = 0;
  bool loss_ = false;
  std::map<uint16_t, Held> waiting_;  // keyed by sequence number
};

double WallClockSeconds();

// The offset from the sender's wall clock (the time its reports give) to the
// time line of one connection, shared by the connection's streams: fixed by the
// connection's first sender report so that the stream it came on goes on
// without a jump, whatever the sender's clock says. Every stream then follows
// the reports through it, so picture and sound keep the sync the reports give.
// Session thread only.
struct SenderClockOffset {
  bool known = false;
  double seconds = 0;
};

// RTP time stamps to presentation times, on one continuous time line: from the
// arrival of the first packet (the PC's clock), then from each sender report
// (the sender's clock, moved by the connection's SenderClockOffset). A sender
// whose clock is set while it streams (a camera's time synchronisation) moves
// the offset, not the time line. A later report of a stream already on the
// sender's clock moves it gradually, by at most kMaxSlew of the stream time
// that passes: a busy sender pairs its wall clock with its RTP clock late, so
// its reports jitter, and a move at once would squeeze or stretch the picture
// at each of them. Packets with the time stamp of the previous one keep its presentation time, so a sender report that
// arrives between the slices of one picture does not cut the picture in two. Time stamps are extended to 64 bits across
// their wraps (every 13 hours at 90 kHz), so a stream that runs for days without sender reports keeps going forward.
class RtpTimeline {
 public:
  // A report that would move a stream already following the sender's clock by
  // more than this means the sender's clock was set.
  static constexpr double kMaxSenderClockStepS = 1.0;
  // How far a later report moves the stream per second of its time: a
  // picture's interval changes by a tenth at most.
  static constexpr double kMaxSlew = 0.1;

  // Without a shared offset the timeline keeps its own.
  explicit RtpTimeline(uint32_t clock_rate, double (*wall_clock)() = WallClockSeconds,
                       std::shared_ptr<SenderClockOffset> sender_clock = nullptr)
      : rate_(clock_rate ? clock_rate : 90000),
        wall_clock_(wall_clock),
        sender_clock_(sender_clock ? std::move(sender_clock) : std::make_shared<SenderClockOffset>()) {}
  timeval PresentationTime(uint32_t rtp_ts);
  void OnSenderReport(uint64_t ntp, uint32_t rtp_ts);
  const std::shared_ptr<SenderClockOffset>& sender_clock() const { return sender_clock_; }

 private:
  // The time stamp on the extended scale, nearest to the last one taken (or to
  // the base, before the first).
  int64_t Extend(uint32_t rtp_ts) const;
  // Works the lag off by the stream time from the last time stamp it was worked off at to ts.
  void Slew(int64_t ts);
  double SecondsAt(int64_t ts) const {
    return base_s_ + static_cast<double>(ts - base_ts_) / static_cast<double>(rate_);
  }

  uint32_t rate_;
  double (*wall_clock_)();
  std::shared_ptr<SenderClockOffset> sender_clock_;
  bool based_ = false;
  bool on_sender_clock_ = false;  // a report of this stream has come
  double base_s_ = 0;
  int64_t base_ts_ = 0;
  double lag_s_ = 0;       // the time line less where the last report puts it
  int64_t slewed_ts_ = 0;  // the time stamp the lag was last worked off at
  bool have_last_ = false;
  int64_t last_ts_ = 0;
  timeval last_time_{};
};

}  // namespace rtsp
