/*
 * Splits a camera URL into credentials, host, port and the URL sent in requests, and builds the
 * per-track URLs. ParseRtspUrl moves user and password out of the request URL, so they travel
 * separately to the connection. The functions share no state and can be called in any order.
 */
#include "rtspclient/rtsp_url.h"

#include <strings.h>

namespace rtsp {
namespace {

std::string PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A '%' without two hex digits after it stays as it stands, so "50%" comes out unchanged.
    if (s[i] == '%' && i + 2 < s.size() && isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::optional<RtspUrl> ParseRtspUrl(const std::string& url) {
  if (url.size() < 8 || url.size() > 4096 || strncasecmp(url.c_str(), "rtsp://", 7) != 0) return std::nullopt;
  RtspUrl out;
  std::string rest = url.substr(7);
  size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  std::string path = slash == std::string::npos ? std::string() : rest.substr(slash);
  // The last '@' ends the credentials and the first ':' splits them, so a password may hold both
  // characters unescaped.
  size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    std::string cred = authority.substr(0, at);
    authority = authority.substr(at + 1);
    size_t colon = cred.find(':');
    out.user = PercentDecode(cred.substr(0, colon));
    if (colon != std::string::npos) out.password = PercentDecode(cred.substr(colon + 1));
  }
  size_t colon = authority.rfind(':');
  if (colon != std::string::npos) {
    std::string port = authority.substr(colon + 1);
    authority = authority.substr(0, colon);
    // At most five digits get through, so stol can neither throw nor overflow.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    long p = std::stol(port);
    if (p <= 0 || p > 65535) return std::nullopt;
    out.port = static_cast<uint16_t>(p);
  }
  if (authority.empty()) return std::nullopt;
  out.host = authority;
  out.request_url = "rtsp://" + authority + (colon != std::string::npos ? ":" + std::to_string(out.port) : "") + path;
  return out;
}

std::string UrlForLog(const std::string& url) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  size_t start = scheme + 3;
  size_t slash = url.find('/', start);
  size_t at = url.rfind('@', slash == std::string::npos ? url.size() : slash);
  if (at == std::string::npos || at < start) return url;
  return url.substr(0, start) + url.substr(at + 1);
}

std::string ResolveControl(const std::string& base, const std::string& control) {
  if (control.empty() || control == "*") return base;
  if (strncasecmp(control.c_str(), "rtsp://", 7) == 0) return control;
  if (!base.empty() && base.back() == '/') return base + control;
  return base + "/" + control;
}

}  // namespace rtsp
