/*
 * Restores packet order and turns RTP time stamps into presentation times. The buffer passes on
 * the packet numbered expected_ at once and keeps copies of those ahead of it until the gap closes
 * or is given up; loss_ then stays set until the next packet goes out. The timeline is a straight
 * line through base_ts_ and base_s_ plus a shrinking lag_s_, and sender reports move the base.
 * Both take signed differences, so number wraps need no special case.
 */
#include "rtspclient/rtp_reorder.h"

#include <algorithm>
#include <cmath>

namespace rtsp {

void RtpReorderBuffer::Insert(const uint8_t* data, size_t size, uint16_t seq, uint64_t now_ms, const Fn& out) {
  if (!started_) {
    started_ = true;
    expected_ = seq;
  }
  // With expected_ at 65534, sequence number 1 counts as 3 ahead.
  int16_t diff = static_cast<int16_t>(seq - expected_);
  if (diff < 0) {
    // Up to 2999 behind is dropped; 3000 or more behind is taken as a restart, which also discards
    // the packets held under the old numbering.
    if (diff > -3000) return;  // late or duplicate
    // The sender restarted its numbering: start over.
    waiting_.clear();
    expected_ = seq;
    loss_ = true;
    diff = 0;
  }
  if (diff == 0) {
    bool loss = loss_;
    loss_ = false;
    // The state is advanced before the callback runs, here and in Drain.
    ++expected_;
    out(data, size, loss);
    Drain(out);
    return;
  }
  if (waiting_.count(seq)) return;
  // The bytes are copied because the caller may reuse its buffer before the gap closes.
  waiting_[seq] = Held{std::vector<uint8_t>(data, data + size), now_ms};
  if (waiting_.size() > max_waiting_) SkipToOldest(out);
  Release(now_ms, out);
}

void RtpReorderBuffer::Drain(const Fn& out) {
  for (auto it = waiting_.find(expected_); it != waiting_.end(); it = waiting_.find(expected_)) {
    // Moved out and erased first, so the bytes stay valid during the callback whatever happens to
    // the map.
    Held held = std::move(it->second);
    waiting_.erase(it);
    bool loss = loss_;
    loss_ = false;
    ++expected_;
    out(held.bytes.data(), held.bytes.size(), loss);
  }
}

void RtpReorderBuffer::SkipToOldest(const Fn& out) {
  if (waiting_.empty()) return;
  uint16_t best = 0;
  int best_diff = 1 << 20;
  for (const auto& [seq, held] : waiting_) {
    // The map is sorted by plain number, which is wrong across a wrap, so the distance from
    // expected_ decides: with 65530 expected, 65533 (3 ahead) goes before 2 (8 ahead).
    int d = static_cast<uint16_t>(seq - expected_);
    if (d < best_diff) {
      best_diff = d;
      best = seq;
    }
  }
  // This number is in the map, so Drain removes at least one packet and the loop in Release ends.
  expected_ = best;
  loss_ = true;
  Drain(out);
}

void RtpReorderBuffer::Release(uint64_t now_ms, const Fn& out) {
  while (!waiting_.empty()) {
    uint64_t oldest = UINT64_MAX;
    for (const auto& [seq, held] : waiting_) oldest = std::min(oldest, held.arrival_ms);
    if (now_ms < oldest + threshold_ms_) return;
    SkipToOldest(out);
  }
}

uint64_t RtpReorderBuffer::deadline_ms() const {
  uint64_t oldest = UINT64_MAX;
  for (const auto& [seq, held] : waiting_) oldest = std::min(oldest, held.arrival_ms);
  return oldest == UINT64_MAX ? UINT64_MAX : oldest + threshold_ms_;
}

double WallClockSeconds() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return tv.tv_sec + tv.tv_usec / 1e6;
}

int64_t RtpTimeline::Extend(uint32_t rtp_ts) const {
  const bool near = have_last_ || based_;
  if (!near) return rtp_ts;
  const int64_t from = have_last_ ? last_ts_ : base_ts_;
  // Example: from 4294967290, a time stamp of 5 is 11 ticks on and becomes 4294967301. An earlier
  // one gives a negative step.
  return from + static_cast<int32_t>(rtp_ts - static_cast<uint32_t>(from));
}

timeval RtpTimeline::PresentationTime(uint32_t rtp_ts) {
  const int64_t ts = Extend(rtp_ts);
  if (have_last_ && ts == last_ts_) return last_time_;
  if (!based_) {
    based_ = true;
    base_s_ = wall_clock_();
    base_ts_ = ts;
  }
  Slew(ts);
  double t = SecondsAt(ts) + lag_s_;
  timeval tv;
  tv.tv_sec = static_cast<time_t>(t);
  tv.tv_usec = static_cast<suseconds_t>((t - static_cast<double>(tv.tv_sec)) * 1e6);
  have_last_ = true;
  last_ts_ = ts;
  last_time_ = tv;
  return tv;
}

void RtpTimeline::OnSenderReport(uint64_t ntp, uint32_t rtp_ts) {
  // NTP counts seconds from 1900, Unix time from 1970.
  constexpr double kNtpToUnix = 2208988800.0;
  const double sender_s =
      static_cast<double>(ntp >> 32) - kNtpToUnix + static_cast<double>(ntp & 0xFFFFFFFF) / 4294967296.0;
  const int64_t ts = Extend(rtp_ts);
  // Where this stream's time line is at the report's instant (a report before
  // any packet: now, as a first packet would have it).
  Slew(ts);
  // Has to be read before the base moves below, since it is the time the old line gives for this
  // instant.
  const double here = based_ ? SecondsAt(ts) + lag_s_ : wall_clock_();
  SenderClockOffset& clock = *sender_clock_;
  // With here at 1000.0 and the report mapping to 1003.5, the offset is set anew so that both
  // agree and no lag remains. A stream's first report leaves a known offset alone, as the other
  // streams rely on it.
  if (!clock.known || (on_sender_clock_ && std::fabs(sender_s + clock.seconds - here) > kMaxSenderClockStepS)) {
    clock.known = true;
    clock.seconds = here - sender_s;
  }
  based_ = true;
  base_s_ = sender_s + clock.seconds;
  base_ts_ = ts;
  // The first report of a stream moves it at once to the sender's sync; a later
  // one is followed gradually from where the stream is.
  lag_s_ = on_sender_clock_ ? here - base_s_ : 0;
  // Set last, because the offset test and the lag above need to know whether this is the stream's
  // first report.
  on_sender_clock_ = true;
}

void RtpTimeline::Slew(int64_t ts) {
  if (ts <= slewed_ts_) return;  // a picture sent out of order takes the lag as it is
  // At 90 kHz a step of 3000 ticks works off at most 0.0033 s, so a lag of 0.02 s is gone after
  // about six such steps. The limits at 0 below keep it from overshooting.
  const double most = kMaxSlew * static_cast<double>(ts - slewed_ts_) / static_cast<double>(rate_);
  lag_s_ = lag_s_ > 0 ? std::max(0.0, lag_s_ - most) : std::min(0.0, lag_s_ + most);
  slewed_ts_ = ts;
}

}  // namespace rtsp
