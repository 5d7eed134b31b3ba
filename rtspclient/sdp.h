// Session description (RFC 4566) as an RTSP pull needs it. Bounded: at most
// kMaxSdpMedia media, lines and values of limited length; garbage lines are skipped.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rtsp {

constexpr size_t kMaxSdpMedia = 16;
constexpr size_t kMaxSdpSize = 256 * 1024;

struct SdpMedia {
  std::string medium;  // "video", "audio", ...
  uint16_t port = 0;
  std::string protocol;  // "RTP/AVP"
  int payload_type = -1;
  std::string codec;  // rtpmap encoding name as written
  uint32_t clock_rate = 0;
  int channels = 0;
  std::map<std::string, std::string> fmtp;  // parameter names in lower case
  std::string control;
  std::string connection;     // c= address without TTL, when the medium has one
  int width = 0, height = 0;  // a=x-dimensions
  int frame_rate = 0;         // a=framerate / a=x-framerate

  // The fmtp value of name, or "" when absent.
  std::string Fmtp(const std::string& name) const;
};

struct SdpSession {
  std::string control;
  std::string connection;
  std::vector<SdpMedia> media;
};

std::optional<SdpSession> ParseSdp(std::string_view text);

}  // namespace rtsp
