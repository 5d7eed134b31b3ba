// Receives one subsession's RTP and RTCP (UDP unicast, multicast or
// interleaved in the RTSP connection), restores packet order, turns payloads
// into units and sends receiver reports. Packets from any host other than the
// server, or over unicast from a port other than those SETUP answered, are
// dropped. Runs on the session thread only.
#pragma once
#include <sys/time.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "rtspclient/depacketizer.h"
#include "rtspclient/rtp_reorder.h"
#include "rtspclient/sdp.h"
#include "rtspclient/sock_io.h"

namespace rtsp {

class UnitSink {
 public:
  virtual ~UnitSink() = default;
  virtual void OnUnit(const uint8_t* data, size_t size, const timeval& pts, bool last) = 0;
  virtual void OnLoss() = 0;
};

class RtpReceiver : private UnitReceiver {
 public:
  // Sends an RTCP packet over the RTSP connection (interleaved mode).
  using InterleavedSend = std::function<void(int channel, const std::vector<uint8_t>& packet)>;

  // sender_clock: shared by the streams of one connection (none: its own).
  RtpReceiver(const SdpMedia& media, size_t max_unit, UnitSink* sink,
              std::shared_ptr<SenderClockOffset> sender_clock = nullptr);

  bool OpenUnicast();
  uint16_t client_port() const { return client_port_; }
  bool OpenMulticast(uint32_t group_net, uint16_t rtp_port, uint32_t iface_net);
  void UseInterleaved(int rtp_channel, int rtcp_channel, InterleavedSend send);
  // The server's address (accepted sender) and where receiver reports go.
  void SetServer(uint32_t ip_net, uint16_t rtcp_port);
  void AllowSender(uint32_t ip_net) { allowed_.push_back(ip_net); }
  // Unicast: RTP and RTCP only from these ports of an accepted sender (0: any port).
  void AcceptOnlyPorts(uint16_t rtp_port, uint16_t rtcp_port) {
    accept_rtp_port_ = rtp_port;
    accept_rtcp_port_ = rtcp_port;
  }

  int rtp_fd() const { return rtp_.get(); }
  int rtcp_fd() const { return rtcp_.get(); }
  int rtp_channel() const { return rtp_channel_; }
  int rtcp_channel() const { return rtcp_channel_; }
  void ReadSocket(int fd, uint64_t now_ms);
  void OnRtp(const uint8_t* data, size_t size, uint64_t now_ms);
  void OnRtcp(const uint8_t* data, size_t size, uint64_t now_ms);
  // Timed work: late packets and receiver reports. Returns the next due time.
  uint64_t OnTimer(uint64_t now_ms);
  bool bye_received() const { return bye_; }
  void Deactivate() { sink_ = nullptr; }
  void SetMaxUnit(size_t max_unit) { depacketizer_->SetMaxUnit(max_unit); }
  uint64_t packets_received() const { return received_; }
  const std::shared_ptr<SenderClockOffset>& sender_clock() const { return timeline_.sender_clock(); }

 private:
  void OnUnit(const uint8_t* data, size_t size, uint32_t rtp_timestamp, bool last) override;
  void OnUnitLost() override;
  void Process(const uint8_t* data, size_t size, bool loss_before);
  bool Allowed(uint32_t ip, uint16_t port, bool rtcp) const;
  void SendReport(uint64_t now_ms);

  UnitSink* sink_;
  std::unique_ptr<Depacketizer> depacketizer_;
  RtpReorderBuffer reorder_;
  RtpTimeline timeline_;
  uint32_t clock_rate_;
  int payload_type_;
  io::Fd rtp_, rtcp_;
  uint16_t client_port_ = 0;
  int rtp_channel_ = -1, rtcp_channel_ = -1;
  InterleavedSend send_;
  uint32_t server_ip_ = 0;
  uint16_t server_rtcp_ = 0;
  uint16_t accept_rtp_port_ = 0, accept_rtcp_port_ = 0;
  std::vector<uint32_t> allowed_;
  std::vector<uint8_t> buf_;
  bool bye_ = false;
  // Reception statistics for the reports.
  uint32_t own_ssrc_;
  uint32_t source_ssrc_ = 0;
  uint64_t received_ = 0;
  uint32_t base_seq_ = 0, max_ext_seq_ = 0, expected_prior_ = 0, received_prior_ = 0;
  bool seq_started_ = false;
  double jitter_ = 0;
  int64_t last_transit_ = 0;
  bool transit_started_ = false;
  uint32_t last_sr_ = 0;
  uint64_t last_sr_ms_ = 0;
  uint64_t next_report_ms_ = 0;
};

}  // namespace rtsp
