// rtsp:// URLs: parts, and the form safe to log (credentials removed).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace rtsp {

struct RtspUrl {
  std::string host;
  uint16_t port = 554;
  std::string user, password;  // from "user:pass@", percent-decoded
  std::string request_url;     // the URL without credentials, as sent in requests
};

std::optional<RtspUrl> ParseRtspUrl(const std::string& url);
// The URL with any "user:pass@" part removed (for logs).
std::string UrlForLog(const std::string& url);
// Resolves an SDP control attribute against a base URL.
std::string ResolveControl(const std::string& base, const std::string& control);

}  // namespace rtsp
