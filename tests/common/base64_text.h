// Base64 text (standard alphabet) of bytes, for the older stream records
// hosts give as text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace zq_test {

inline std::string Base64Text(const std::vector<uint8_t>& bytes, bool pad) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = uint32_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= bytes[i + 2];
    const size_t chars = std::min<size_t>(4, (bytes.size() - i) * 4 / 3 + 1);
    for (size_t c = 0; c < chars; ++c) out += kAlphabet[(v >> (18 - 6 * c)) & 63];
    if (pad)
      for (size_t c = chars; c < 4; ++c) out += '=';
  }
  return out;
}

}  // namespace zq_test
