// Puts RTP packets back in sequence order. A missing packet is waited for up
// to the threshold (or until too many packets queue behind it), then skipped
// and the next packet is passed on marked with a loss.
#pragma once
#include <sys/time.h>

#include <cstdint>
#include <functional>
#include <map>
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

// RTP time stamps to presentation times: from the arrival of the first packet
// until a sender report gives the mapping to wall-clock time. Packets with the
// time stamp of the previous one keep its presentation time, so a sender report
// that arrives between the slices of one picture does not cut the picture in two.
// Time stamps are extended to 64 bits across their wraps (every 13 hours at
// 90 kHz), so a stream that runs for days without sender reports keeps going forward.
class RtpTimeline {
 public:
  explicit RtpTimeline(uint32_t clock_rate, double (*wall_clock)() = WallClockSeconds)
      : rate_(clock_rate ? clock_rate : 90000), wall_clock_(wall_clock) {}
  timeval PresentationTime(uint32_t rtp_ts);
  void OnSenderReport(uint64_t ntp, uint32_t rtp_ts);

 private:
  // The time stamp on the extended scale, nearest to the last one taken.
  int64_t Extend(uint32_t rtp_ts) const;

  uint32_t rate_;
  double (*wall_clock_)();
  bool based_ = false;
  double base_s_ = 0;
  int64_t base_ts_ = 0;
  bool have_last_ = false;
  int64_t last_ts_ = 0;
  timeval last_time_{};
};

}  // namespace rtsp
