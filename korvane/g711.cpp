/*
 * Converts between 16-bit linear samples and 8-bit A-law or u-law codes, singly or over buffers.
 * Encoders find the segment of the magnitude, take four step bits from it and XOR the result with
 * a mask that holds both the sign and the law's bit inversion. Decoders undo the XOR and return
 * the middle of the step. Conversion between the laws uses tables and skips the linear value.
 */
#include "korvane/g711.h"

namespace {

// In 16-bit scale, as ULawDecode uses it; the encoder works on 14 bits and adds a quarter of it,
// 33.
constexpr int kULawBias = 0x84;
constexpr int kULawClip = 8159;

// Segment of a magnitude: the first whose upper end (first_end << seg) - 1 holds it; 8 when none.
int Segment(int magnitude, int firstEnd) {
  // The ends are 31, 63, 127 up to 4095 for firstEnd 0x20, and 63, 127 up to 8191 for 0x40.
  for (int seg = 0; seg < 8; ++seg)
    if (magnitude <= (firstEnd << seg) - 1) return seg;
  return 8;
}

// G.711 Table 3 (u-law to A-law) and Table 4 (A-law to u-law), by magnitude code.
const unsigned char kULawToALaw[128] = {
    1,   1,   2,   2,   3,   3,   4,   4,   5,   5,   6,   6,   7,   7,   8,   8,   9,   10,  11,  12,  13,  14,
    15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  27,  29,  31,  33,  34,  35,  36,  37,  38,  39,  40,
    41,  42,  43,  44,  46,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  64,  65,
    66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  82,  83,  84,  85,  86,  87,  88,
    89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110,
    111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128};
// These entries are used as they stand, while those of kULawToALaw run from 1 to 128 and are
// lowered by 1 on use.
const unsigned char kALawToULaw[128] = {
    1,   3,   5,   7,   9,   11,  13,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,
    30,  31,  32,  32,  33,  33,  34,  34,  35,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,
    48,  48,  49,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  64,  65,  66,
    67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  80,  81,  82,  83,  84,  85,  86,  87,
    88,  89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109,
    110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127};

template <typename Fn>
unsigned Each(unsigned n, Fn&& fn) {
  for (unsigned i = 0; i < n; ++i) fn(i);
  return n;
}

}  // namespace

unsigned char G711::ALawEncode(short sample) {
  int pcm = sample >> 3;
  int mask = 0xD5;
  if (pcm < 0) {
    mask = 0x55;
    // The extra 1 maps -4096 to 4095, which still fits the last segment.
    pcm = -pcm - 1;
  }
  const int seg = Segment(pcm, 0x20);
  if (seg >= 8) return static_cast<unsigned char>(0x7F ^ mask);
  // Segments 0 and 1 share one step size, hence the same shift. Sample 1000 gives pcm 125, segment
  // 2, step 15 and code 0xFA, which decodes to 1008.
  const int step = (pcm >> (seg < 2 ? 1 : seg)) & 0x0F;
  return static_cast<unsigned char>(((seg << 4) | step) ^ mask);
}

int G711::ALawDecode(unsigned char code) {
  const int a = code ^ 0x55;
  const int seg = (a & 0x70) >> 4;
  int t = (a & 0x0F) << 4;
  // The 8 is half a step; 0x108 adds the leading bit that the code leaves out from segment 1 up.
  if (seg == 0)
    t += 8;
  else
    t = (t + 0x108) << (seg - 1);
  return (a & 0x80) ? t : -t;
}

unsigned char G711::ULawEncode(short sample) {
  int pcm = sample >> 2;
  int mask = 0xFF;
  if (pcm < 0) {
    pcm = -pcm;
    mask = 0x7F;
  }
  // 8159 plus 33 is 8192, just past the last segment, and takes the top code below. Sample 1000
  // gives 250, then 283, segment 3, step 1 and code 0xCE, which decodes to 988.
  if (pcm > kULawClip) pcm = kULawClip;
  pcm += kULawBias >> 2;
  const int seg = Segment(pcm, 0x40);
  if (seg >= 8) return static_cast<unsigned char>(0x7F ^ mask);
  return static_cast<unsigned char>(((seg << 4) | ((pcm >> (seg + 1)) & 0x0F)) ^ mask);
}

int G711::ULawDecode(unsigned char code) {
  const int u = static_cast<unsigned char>(~code);
  const int t = (((u & 0x0F) << 3) + kULawBias) << ((u & 0x70) >> 4);
  return (u & 0x80) ? (kULawBias - t) : (t - kULawBias);
}

unsigned char G711::ALawToULaw(unsigned char code) {
  // The XOR strips sign and inversion together, so the index stays within 0 to 127.
  return (code & 0x80) ? static_cast<unsigned char>(0xFF ^ kALawToULaw[code ^ 0xD5])
                       : static_cast<unsigned char>(0x7F ^ kALawToULaw[code ^ 0x55]);
}

unsigned char G711::ULawToALaw(unsigned char code) {
  // Without the subtraction, entry 128 would flip the sign bit.
  return (code & 0x80) ? static_cast<unsigned char>(0xD5 ^ (kULawToALaw[0xFF ^ code] - 1))
                       : static_cast<unsigned char>(0x55 ^ (kULawToALaw[0x7F ^ code] - 1));
}

unsigned G711::ALawEncode(unsigned char* dst, short* src, unsigned srcBytes) {
  // An odd last byte is ignored.
  return Each(srcBytes / 2, [&](unsigned i) { dst[i] = ALawEncode(src[i]); });
}

unsigned G711::ALawDecode(short* dst, const unsigned char* src, unsigned n) {
  // The buffers must not overlap from the same start: each sample written covers two bytes and
  // would destroy codes not yet read.
  return 2 * Each(n, [&](unsigned i) { dst[i] = static_cast<short>(ALawDecode(src[i])); });
}

unsigned G711::ULawEncode(unsigned char* dst, short* src, unsigned srcBytes) {
  return Each(srcBytes / 2, [&](unsigned i) { dst[i] = ULawEncode(src[i]); });
}

unsigned G711::ULawDecode(short* dst, const unsigned char* src, unsigned n) {
  return 2 * Each(n, [&](unsigned i) { dst[i] = static_cast<short>(ULawDecode(src[i])); });
}

unsigned G711::ALawToULaw(unsigned char* dst, const unsigned char* src, unsigned n) {
  // Each code is read before its slot is written, so dst may equal src.
  return Each(n, [&](unsigned i) { dst[i] = ALawToULaw(src[i]); });
}

unsigned G711::ULawToALaw(unsigned char* dst, const unsigned char* src, unsigned n) {
  return Each(n, [&](unsigned i) { dst[i] = ULawToALaw(src[i]); });
}
