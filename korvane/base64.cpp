/*
 * Collects six-bit values into a 24-bit group, writes three bytes for each full group and then
 * flushes what a partial last group holds.
 */
#include "korvane/base64.h"

#include <cstdint>

#include "common/base64_alphabet.h"

namespace korvane {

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
    // Bytes above 127 are skipped here, so the lookup sees 7-bit codes only.
    const int sextet = c & 0x80 ? -1 : zqcommon::Base64Value(c);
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
  // One leftover character carries six bits, too few for a byte, and is dropped.
  if (held >= 2) {
    // Aligns the partial group like a full one: "QUI" holds 18 bits, moves up by 6 and gives the
    // two bytes "AB".
    group <<= 6 * (4 - held);
    dst[out++] = static_cast<char>(group >> 16);
    if (held == 3) dst[out++] = static_cast<char>(group >> 8);
  }
  if (!padded) dst[out] = 0;
  return out;
}

}  // namespace korvane
