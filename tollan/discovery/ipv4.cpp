/*
 * Formats and parses dotted addresses so that ParseIpv4 reads back the number FormatIpv4 wrote.
 */
#include "tollan/discovery/ipv4.h"

#include <cstdio>

namespace tollan {

std::string FormatIpv4(uint32_t host) {
  char text[16];
  std::snprintf(text, sizeof(text), "%u.%u.%u.%u", host >> 24, (host >> 16) & 0xFF, (host >> 8) & 0xFF, host & 0xFF);
  return text;
}

std::optional<uint32_t> ParseIpv4(const std::string& text) {
  size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  while (n > i && text[n - 1] == ' ') --n;
  uint32_t value = 0;
  for (int octet = 0; octet < 4; ++octet) {
    if (octet > 0) {
      if (i >= n || text[i] != '.') return std::nullopt;
      ++i;
    }
    size_t digits = 0;
    uint32_t part = 0;
    // A fourth digit is read only to be refused below; the limit keeps part at 9999 or less, so it
    // cannot overflow.
    while (i < n && text[i] >= '0' && text[i] <= '9' && digits < 4) {
      part = part * 10 + static_cast<uint32_t>(text[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || digits > 3 || part > 255) return std::nullopt;
    value = value << 8 | part;
  }
  if (i != n) return std::nullopt;
  return value;
}

}  // namespace tollan
