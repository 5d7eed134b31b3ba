/*
 * Decodes RTP and RTCP packets from raw bytes and encodes the report a receiver sends back.
 * Multi-byte fields are assembled byte by byte in network order, so neither alignment nor host
 * byte order matters. The parsers compare each length with the bytes present before reading on,
 * and answer nullopt when it does not fit. A parsed RTP packet borrows its payload from the input
 * buffer and must not outlive it.
 */
#include "rtspclient/rtp_packet.h"

#include <cstring>

namespace rtsp {
namespace {

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, static_cast<uint16_t>(x >> 16));
  Put16(v, static_cast<uint16_t>(x));
}

}  // namespace

std::optional<RtpPacket> ParseRtp(const uint8_t* data, size_t size) {
  if (size < 12 || (data[0] >> 6) != 2) return std::nullopt;
  RtpPacket p;
  // The low four bits count 4-byte CSRC entries: a count of 2 makes the header 20 bytes.
  size_t header = 12 + 4u * (data[0] & 0x0F);
  if (size < header) return std::nullopt;
  if (data[0] & 0x10) {
    if (size < header + 4) return std::nullopt;
    // The extension length counts 32-bit words without its own 4-byte header, so a value of 3 adds
    // 16 bytes.
    header += 4 + 4u * Be16(data + header + 2);
    if (size < header) return std::nullopt;
  }
  size_t end = size;
  if (data[0] & 0x20) {
    uint8_t pad = data[size - 1];
    // The last byte counts the padding including itself, so 0 is invalid. Padding may fill
    // everything after the header, which leaves an empty payload.
    if (pad == 0 || pad > size - header) return std::nullopt;
    end -= pad;
  }
  p.marker = data[1] & 0x80;
  p.payload_type = data[1] & 0x7F;
  p.seq = Be16(data + 2);
  p.timestamp = Be32(data + 4);
  p.ssrc = Be32(data + 8);
  p.payload = data + header;
  p.payload_size = end - header;
  return p;
}

std::optional<RtcpInfo> ParseRtcp(const uint8_t* data, size_t size) {
  RtcpInfo info;
  size_t pos = 0;
  if (size < 4) return std::nullopt;
  while (pos + 4 <= size) {
    const uint8_t* h = data + pos;
    if ((h[0] >> 6) != 2) return std::nullopt;
    // The field holds the length in words minus one: 6 means 28 bytes. The result is at least 4,
    // so the walk always advances.
    size_t len = 4u * (Be16(h + 2) + 1u);
    if (pos + len > size) return std::nullopt;
    uint8_t type = h[1];
    // 28 bytes cover the header, the SSRC and the sender information. A shorter report is stepped
    // over, and a later one in the same compound overwrites an earlier one.
    if (type == 200 && len >= 28) {
      info.has_sender_report = true;
      info.sr_ssrc = Be32(h + 4);
      info.sr_ntp = static_cast<uint64_t>(Be32(h + 8)) << 32 | Be32(h + 12);
      info.sr_rtp_timestamp = Be32(h + 16);
    } else if (type == 203) {
      info.bye = true;
    }
    pos += len;
  }
  return info;
}

std::vector<uint8_t> BuildReceiverReport(uint32_t own_ssrc, const ReceptionReport* report, const char* cname) {
  std::vector<uint8_t> out;
  // A null report or a zero source_ssrc leaves out the block. The length written below is again
  // words minus one: 7 with a block, 1 without.
  int blocks = report && report->source_ssrc ? 1 : 0;
  out.push_back(static_cast<uint8_t>(0x80 | blocks));
  out.push_back(201);
  Put16(out, static_cast<uint16_t>(1 + 6 * blocks));
  Put32(out, own_ssrc);
  if (blocks) {
    Put32(out, report->source_ssrc);
    // The loss count goes out as 24-bit two's complement, so -1 becomes 0xFFFFFF and leaves the
    // fraction byte above it untouched.
    uint32_t lost = static_cast<uint32_t>(report->cumulative_lost) & 0xFFFFFF;
    Put32(out, static_cast<uint32_t>(report->fraction_lost) << 24 | lost);
    Put32(out, report->extended_highest_seq);
    Put32(out, report->jitter);
    Put32(out, report->last_sr);
    Put32(out, report->delay_since_sr);
  }
  // SDES with one chunk: CNAME item, END, padded to 32 bits.
  size_t name_len = std::min<size_t>(std::strlen(cname), 255);
  size_t chunk = 4 + 2 + name_len + 1;
  // For a 14-byte name the chunk is 21 bytes, padded to 24, and the length field is 6. The resize
  // below then adds the END byte and 3 zeros.
  size_t padded = (chunk + 3) / 4 * 4;
  out.push_back(0x81);
  out.push_back(202);
  Put16(out, static_cast<uint16_t>(padded / 4));
  Put32(out, own_ssrc);
  out.push_back(1);
  out.push_back(static_cast<uint8_t>(name_len));
  out.insert(out.end(), cname, cname + name_len);
  out.resize(out.size() + (padded - chunk) + 1, 0);
  return out;
}

}  // namespace rtsp
