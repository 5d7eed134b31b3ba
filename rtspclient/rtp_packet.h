// RTP (RFC 3550) header parsing and the RTCP messages a receiver needs.
// Every length is checked against the bytes present.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace rtsp {

struct RtpPacket {
  uint8_t payload_type = 0;
  bool marker = false;
  uint16_t seq = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  const uint8_t* payload = nullptr;
  size_t payload_size = 0;
};

// Version 2 only; CSRCs, header extension and padding are checked and skipped.
std::optional<RtpPacket> ParseRtp(const uint8_t* data, size_t size);

struct RtcpInfo {
  bool has_sender_report = false;
  uint32_t sr_ssrc = 0;
  uint64_t sr_ntp = 0;  // 32.32 fixed point
  uint32_t sr_rtp_timestamp = 0;
  bool bye = false;
};

// Walks a compound RTCP packet; nullopt when its framing is broken.
std::optional<RtcpInfo> ParseRtcp(const uint8_t* data, size_t size);

struct ReceptionReport {
  uint32_t source_ssrc = 0;
  uint8_t fraction_lost = 0;
  int32_t cumulative_lost = 0;
  uint32_t extended_highest_seq = 0;
  uint32_t jitter = 0;
  uint32_t last_sr = 0;         // middle 32 bits of the last SR's NTP time
  uint32_t delay_since_sr = 0;  // 1/65536 s
};

// Receiver report (with one report block when source_ssrc is set) and an SDES CNAME.
std::vector<uint8_t> BuildReceiverReport(uint32_t own_ssrc, const ReceptionReport* report, const char* cname);

}  // namespace rtsp
