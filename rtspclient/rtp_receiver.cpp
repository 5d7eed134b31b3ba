/*
 * Carries one stream from the network to its sink. RTP from a socket or the RTSP connection
 * updates the statistics, then passes through the reorder buffer to Process, whose depacketizer
 * calls back into OnUnit and OnUnitLost; there the timeline adds the presentation time. RTCP feeds
 * the same timeline with sender reports. OnTimer has to be called by the time it last returned,
 * because it releases packets stuck behind a gap and sends the receiver reports.
 */
#include "rtspclient/rtp_receiver.h"

#include <algorithm>
#include <random>

namespace rtsp {

namespace {
constexpr uint64_t kReportIntervalMs = 5000;
constexpr size_t kMaxDatagram = 65536;
}  // namespace

// A clock rate of 0 is replaced by 90000 for the jitter calculation. The random SSRC makes a clash
// with another participant unlikely.
RtpReceiver::RtpReceiver(const SdpMedia& media, size_t max_unit, UnitSink* sink,
                         std::shared_ptr<SenderClockOffset> sender_clock)
    : sink_(sink),
      depacketizer_(CreateDepacketizer(media, max_unit)),
      timeline_(media.clock_rate, WallClockSeconds, std::move(sender_clock)),
      clock_rate_(media.clock_rate ? media.clock_rate : 90000),
      payload_type_(media.payload_type),
      buf_(kMaxDatagram),
      own_ssrc_(std::random_device{}()) {}

bool RtpReceiver::OpenUnicast() { return io::OpenRtpPair(&rtp_, &rtcp_, &client_port_); }

bool RtpReceiver::OpenMulticast(uint32_t group_net, uint16_t rtp_port, uint32_t iface_net) {
  rtp_ = io::OpenMulticast(group_net, rtp_port, iface_net);
  rtcp_ = io::OpenMulticast(group_net, static_cast<uint16_t>(rtp_port + 1), iface_net);
  client_port_ = rtp_port;
  // Only the RTP socket decides success: without the RTCP socket media still arrives, but no
  // report can be sent over UDP.
  return rtp_.valid();
}

void RtpReceiver::UseInterleaved(int rtp_channel, int rtcp_channel, InterleavedSend send) {
  rtp_channel_ = rtp_channel;
  rtcp_channel_ = rtcp_channel;
  send_ = std::move(send);
}

void RtpReceiver::SetServer(uint32_t ip_net, uint16_t rtcp_port) {
  server_ip_ = ip_net;
  server_rtcp_ = rtcp_port;
  // The list starts empty, so ReadSocket drops every datagram until an address is added here or by
  // AllowSender. Interleaved data goes straight to OnRtp or OnRtcp and does not pass this check.
  allowed_.push_back(ip_net);
}

bool RtpReceiver::Allowed(uint32_t ip, uint16_t port, bool rtcp) const {
  const uint16_t only = rtcp ? accept_rtcp_port_ : accept_rtp_port_;
  if (only != 0 && port != only) return false;
  return std::find(allowed_.begin(), allowed_.end(), ip) != allowed_.end();
}

void RtpReceiver::ReadSocket(int fd, uint64_t now_ms) {
  // Reads at most 256 datagrams per call, dropped ones included, so a busy socket cannot hold the
  // session thread; the rest wait for the next call.
  for (int i = 0; i < 256; ++i) {
    uint32_t ip = 0;
    uint16_t port = 0;
    long n = io::RecvFrom(fd, buf_.data(), buf_.size(), &ip, &port);
    if (n < 0) return;
    const bool rtcp = fd != rtp_.get();
    if (!Allowed(ip, port, rtcp)) continue;  // only the server may feed this session
    if (!rtcp)
      OnRtp(buf_.data(), static_cast<size_t>(n), now_ms);
    else
      OnRtcp(buf_.data(), static_cast<size_t>(n), now_ms);
  }
}

void RtpReceiver::OnRtp(const uint8_t* data, size_t size, uint64_t now_ms) {
  auto pkt = ParseRtp(data, size);
  // A negative payload_type_ accepts every type.
  if (!pkt || (payload_type_ >= 0 && pkt->payload_type != payload_type_)) return;
  // The first accepted packet arms the report timer; 0 means not armed, so nothing is reported
  // before media arrives.
  if (next_report_ms_ == 0) next_report_ms_ = now_ms + kReportIntervalMs;
  // Counted ahead of reordering, so late and duplicate packets are included.
  ++received_;
  source_ssrc_ = pkt->ssrc;
  uint32_t seq = pkt->seq;
  if (!seq_started_) {
    seq_started_ = true;
    base_seq_ = max_ext_seq_ = seq;
  } else {
    // The signed 16-bit difference carries the count across a wrap: after 65535, sequence number 2
    // gives +3 and extends to 65538. A late packet gives a negative difference and leaves the
    // maximum alone.
    int16_t delta = static_cast<int16_t>(seq - (max_ext_seq_ & 0xFFFF));
    if (delta > 0) max_ext_seq_ += static_cast<uint32_t>(delta);
  }
  // Interarrival jitter (RFC 3550 A.8), in timestamp units.
  int64_t arrival = static_cast<int64_t>(now_ms * clock_rate_ / 1000);
  // The two clocks have unrelated origins, but that constant cancels when successive transits are
  // subtracted. At 90 kHz a packet delayed 20 ms more than the previous one gives d = 1800, which
  // adds 112.5 to a jitter of 0.
  int64_t transit = arrival - pkt->timestamp;
  if (transit_started_) {
    int64_t d = std::llabs(transit - last_transit_);
    jitter_ += (static_cast<double>(d) - jitter_) / 16.0;
  }
  transit_started_ = true;
  last_transit_ = transit;
  reorder_.Insert(data, size, pkt->seq, now_ms, [this](const uint8_t* d, size_t n, bool loss) { Process(d, n, loss); });
}

void RtpReceiver::Process(const uint8_t* data, size_t size, bool loss_before) {
  // Parsed again because the reorder buffer passes on raw bytes, and the packet has to point into
  // the buffer that is valid now.
  auto pkt = ParseRtp(data, size);
  // After Deactivate the sink is null: packets are still counted and reported, but no longer
  // depacketized.
  if (pkt && sink_) depacketizer_->Push(*pkt, loss_before, *this);
}

void RtpReceiver::OnUnit(const uint8_t* data, size_t size, uint32_t rtp_timestamp, bool last) {
  if (sink_) sink_->OnUnit(data, size, timeline_.PresentationTime(rtp_timestamp), last);
}

void RtpReceiver::OnUnitLost() {
  if (sink_) sink_->OnLoss();
}

void RtpReceiver::OnRtcp(const uint8_t* data, size_t size, uint64_t now_ms) {
  auto info = ParseRtcp(data, size);
  if (!info) return;
  if (info->has_sender_report) {
    timeline_.OnSenderReport(info->sr_ntp, info->sr_rtp_timestamp);
    // Keeps the low 16 bits of the seconds and the high 16 of the fraction, the form in which a
    // report names the last SR.
    last_sr_ = static_cast<uint32_t>(info->sr_ntp >> 16);
    last_sr_ms_ = now_ms;
  }
  if (info->bye) bye_ = true;
}

void RtpReceiver::SendReport(uint64_t now_ms) {
  ReceptionReport r;
  r.source_ssrc = source_ssrc_;
  uint32_t expected = max_ext_seq_ - base_seq_ + 1;
  int64_t lost = static_cast<int64_t>(expected) - static_cast<int64_t>(received_);
  // Duplicates can push the received count above the expected one, so the loss may be negative;
  // the clamp keeps it within a signed 24-bit field.
  r.cumulative_lost = static_cast<int32_t>(std::clamp<int64_t>(lost, -0x800000, 0x7FFFFF));
  uint32_t expected_interval = expected - expected_prior_;
  uint32_t received_interval = static_cast<uint32_t>(received_) - received_prior_;
  expected_prior_ = expected;
  received_prior_ = static_cast<uint32_t>(received_);
  int64_t lost_interval = static_cast<int64_t>(expected_interval) - received_interval;
  // The fraction is in 1/256: 5 lost of 100 expected gives 1280 / 100 = 12, and a total loss gives
  // 256, capped to 255. The first test also prevents a division by zero.
  if (expected_interval > 0 && lost_interval > 0)
    r.fraction_lost = static_cast<uint8_t>(std::min<int64_t>(255, (lost_interval << 8) / expected_interval));
  r.extended_highest_seq = max_ext_seq_;
  r.jitter = static_cast<uint32_t>(jitter_);
  r.last_sr = last_sr_;
  // In units of 1/65536 s: 500 ms becomes 32768. It stays 0 until a sender report has arrived.
  r.delay_since_sr = last_sr_ms_ ? static_cast<uint32_t>((now_ms - last_sr_ms_) * 65536 / 1000) : 0;
  std::vector<uint8_t> packet = BuildReceiverReport(own_ssrc_, &r, "zq-rtsp-client");
  // The interleaved channel takes precedence. Over UDP both the server address and its RTCP port
  // must be known, otherwise no report goes out.
  if (rtcp_channel_ >= 0 && send_)
    send_(rtcp_channel_, packet);
  else if (rtcp_.valid() && server_rtcp_ && server_ip_)
    io::SendTo(rtcp_.get(), packet.data(), packet.size(), server_ip_, server_rtcp_);
}

uint64_t RtpReceiver::OnTimer(uint64_t now_ms) {
  reorder_.Release(now_ms, [this](const uint8_t* d, size_t n, bool loss) { Process(d, n, loss); });
  if (next_report_ms_ && now_ms >= next_report_ms_) {
    SendReport(now_ms);
    // Counted from now rather than from the missed due time, so a late timer does not cause a
    // burst of reports.
    next_report_ms_ = now_ms + kReportIntervalMs;
  }
  uint64_t next = next_report_ms_ ? next_report_ms_ : now_ms + kReportIntervalMs;
  // The reorder deadline is UINT64_MAX when nothing waits, so the report time then wins.
  return std::min(next, reorder_.deadline_ms());
}

}  // namespace rtsp
