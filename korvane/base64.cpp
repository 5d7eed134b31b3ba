#include "korvane/base64.h"

#include <cstdint>
#include <cstring>

namespace korvane {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of an alphabet character, -1 for any other byte.
int SextetOf(unsigned char c) {
  const char* at = c ? std::strchr(kAlphabet, c) : nullptr;
  return at ? static_cast<int>(at - kAlphabet) : -1;
}
}  // namespace

unsigned Base64Decode(const char* src, char* dst, int len) {
  if (!src || !dst) return 0;
  unsigned out = 0;
  uint32_t group = 0;
  int held = 0;
  bool padded = false;
  for (int i = 0; i < len && src[i]; ++i) {
    const unsigned char c = static_cast<unsigned char>(src[i]);
    if (c == '=') {
      padded = true;
      break;
    }
    const int sextet = c & 0x80 ? -1 : SextetOf(c);
    if (sextet < 0) continue;
    group = (group << 6) | static_cast<uint32_t>(sextet);
    if (++held == 4) {
      dst[out++] = static_cast<char>(group >> 16);
      dst[out++] = static_cast<char>(group >> 8);
      dst[out++] = static_cast<char>(group);
      group = 0;
      held = 0;
    }
  }
  if (held >= 2) {
    group <<= 6 * (4 - held);
    dst[out++] = static_cast<char>(group >> 16);
    if (held == 3) dst[out++] = static_cast<char>(group >> 8);
  }
  if (!padded) dst[out] = 0;
  return out;
}

}  // namespace korvane
