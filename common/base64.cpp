/*
 * Converts between bytes and base64 text. The encoder works in groups of three bytes, while the
 * decoder collects bits one character at a time, which lets it skip foreign characters at any
 * position.
 */
#include "common/base64.h"

#include "common/base64_alphabet.h"

namespace zqcommon {

namespace {
using zqcommon::Base64Value;
constexpr const char* kAlphabet = zqcommon::kBase64Alphabet;
}  // namespace

int Base64Encode(const uint8_t* data, char* output, int length) {
  int out = 0;
  for (int i = 0; i < length; i += 3) {
    const int left = length - i;
    // Missing bytes count as zero bits: the single byte 0x4D becomes 0x4D0000 and gives "TQ==".
    const uint32_t v = (uint32_t{data[i]} << 16) | (left > 1 ? uint32_t{data[i + 1]} << 8 : 0) |
                       (left > 2 ? data[i + 2] : 0);
    output[out++] = kAlphabet[(v >> 18) & 63];
    output[out++] = kAlphabet[(v >> 12) & 63];
    output[out++] = left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    output[out++] = left > 2 ? kAlphabet[v & 63] : '=';
  }
  output[out] = 0;
  return out;
}

int Base64Decode(const char* text, uint8_t* output, int textLength, int capacity) {
  uint32_t bits = 0;
  int nbits = 0;
  int written = 0;
  bool padded = false;
  for (int i = 0; i < textLength && text[i]; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      padded = true;
      break;
    }
    const int v = Base64Value(c);
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    nbits += 6;
    if (nbits >= 8) {
      nbits -= 8;
      if (written >= capacity) return written;
      output[written++] = static_cast<uint8_t>(bits >> nbits);
      // Only the bits not yet written stay, so the next character joins them at the right place.
      bits &= (1u << nbits) - 1;
    }
  }
  if (written < capacity) output[written] = padded ? static_cast<uint8_t>(bits) : 0;
  return written;
}

int Base64Length(int n, bool encode) {
  if (encode) return n / 3 * 4 + (n % 3 ? 4 : 0);
  // Padding is not looked at: "TQ==" answers 3, though Base64Decode gets one byte from it.
  return n / 4 * 3;
}

}  // namespace zqcommon
