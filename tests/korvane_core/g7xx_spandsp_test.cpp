// The G711 and G726 classes code for code and sample for sample against
// spandsp, an independent G.711/G.726 that passes the recommendation's test
// sequences: loud and quiet square, sine and noise at every rate and law, and
// arbitrary code streams for the decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

// The decoder comparison reads the reference's reconstructed signal (below).
#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

#include "korvane/g711.h"
#include "korvane/g726.h"

namespace {

TEST(G711Reference, EveryCodeAndValueAgrees) {
  for (int c = 0; c < 256; ++c) {
    const auto code = static_cast<uint8_t>(c);
    ASSERT_EQ(G711::ULawDecode(code), ulaw_to_linear(code)) << c;
    ASSERT_EQ(G711::ALawDecode(code), alaw_to_linear(code)) << c;
    // The recommendation's conversion tables (u-law 0x2F/0xAF and A-law 0x1A/0x9A included).
    ASSERT_EQ(G711::ULawToALaw(code), ulaw_to_alaw(code)) << c;
    ASSERT_EQ(G711::ALawToULaw(code), alaw_to_ulaw(code)) << c;
  }
  for (int x = -32768; x <= 32767; ++x) ASSERT_EQ(G711::ALawEncode(short(x)), linear_to_alaw(x)) << x;
  // u-law codes 14-bit values; the two bits below are the caller's rounding.
  for (int x = -32768; x <= 32767; x += 4) ASSERT_EQ(G711::ULawEncode(short(x)), linear_to_ulaw(x)) << x;
}

enum class Shape { Square, Sine, Noise };

std::vector<int16_t> Signal(Shape shape, double amplitude, int n) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> noise(-amplitude, amplitude);
  std::vector<int16_t> s(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    double v = 0;
    switch (shape) {
      case Shape::Square:
        v = (i / 20) % 2 ? amplitude : -amplitude;
        break;
      case Shape::Sine:
        v = amplitude * std::sin(2 * M_PI * 440 * i / 8000.0);
        break;
      case Shape::Noise:
        v = noise(rng);
        break;
    }
    s[size_t(i)] = static_cast<int16_t>(std::lround(std::fmax(-32768, std::fmin(32767, v))));
  }
  return s;
}

struct Law {
  int korvane;  // the value a host hands to SetLaw
  int spandsp;
};
const Law kLaws[] = {{G726::PCM16, G726_ENCODING_LINEAR},
                     {G726::uLaw, G726_ENCODING_ULAW},
                     {G726::ALaw, G726_ENCODING_ALAW},
                     {7, G726_ENCODING_ALAW}};  // any nonzero law other than linear is A-law

G726 Codec(int law, int bits) {
  G726 c;
  c.Reset();
  c.SetLaw(static_cast<G726::Law>(law));
  c.SetRate(static_cast<G726::Rate>(bits));
  return c;
}

// The reference hands back its reconstructed signal SR times 4 in 16 bits,
// wrapped where SR is beyond 14 bits; the recommendation limits it there. SR's
// sign and size are read from the reference's own state (its floating-point
// copy of SR: sign, 4-bit exponent), so what it decided is kept either way.
int ReferenceLinear(const g726_state_t* s, int16_t wrapped) {
  const int16_t f = s->sr[0];
  if (f == int16_t(0xFC20)) return -32768;                    // SR = -32768
  if (((f >> 6) & 0xF) >= 14) return f < 0 ? -32768 : 32764;  // |SR| >= 8192
  return wrapped;
}

// Decodes codes one by one with both and returns the first disagreement, if any.
std::string CompareDecoders(const Law& law, int bits, const std::vector<uint8_t>& codes) {
  g726_state_t* ref = g726_init(nullptr, bits * 8000, law.spandsp, G726_PACKING_NONE);
  G726 ours = Codec(law.korvane, bits);
  // Ours decodes the codes packed least significant bit first.
  std::vector<uint8_t> packed(codes.size() * size_t(bits) / 8 + 2, 0);
  for (size_t i = 0; i < codes.size(); ++i)
    for (int b = 0; b < bits; ++b)
      if (codes[i] >> b & 1)
        packed[(i * size_t(bits) + size_t(b)) / 8] |= uint8_t(1u << ((i * size_t(bits) + size_t(b)) % 8));
  const bool linear = law.spandsp == G726_ENCODING_LINEAR;
  std::vector<uint8_t> out(codes.size() * 2);
  const unsigned bytes = ours.Decode(out.data(), packed.data(), 0, unsigned(codes.size()) * unsigned(bits));
  std::string fault;
  if (bytes != codes.size() * (linear ? 2 : 1)) fault = "decoded " + std::to_string(bytes) + " bytes";
  for (size_t i = 0; fault.empty() && i < codes.size(); ++i) {
    int16_t sample = 0;
    g726_decode(ref, &sample, &codes[i], 1);
    const int want = linear ? ReferenceLinear(ref, sample) : *reinterpret_cast<uint8_t*>(&sample);
    const int got = linear ? int(int16_t(out[2 * i] | out[2 * i + 1] << 8)) : out[i];
    if (got != want)
      fault = "sample " + std::to_string(i) + ": " + std::to_string(got) + " where the reference gives " +
              std::to_string(want);
  }
  g726_free(ref);
  return fault;
}

TEST(G726Reference, EncoderCodesAndDecoderSamplesAgreeAtEveryRateAndLaw) {
  const int n = 8000;  // a second; whole bytes at every rate
  for (int bits = 2; bits <= 5; ++bits)
    for (const Law& law : kLaws)
      for (Shape shape : {Shape::Square, Shape::Sine, Shape::Noise})
        for (double amplitude : {32767.0, 300.0}) {
          SCOPED_TRACE("bits " + std::to_string(bits) + " law " + std::to_string(law.korvane) + " shape " +
                       std::to_string(int(shape)) + " amplitude " + std::to_string(int(amplitude)));
          const std::vector<int16_t> pcm = Signal(shape, amplitude, n);
          std::vector<uint8_t> g711(static_cast<size_t>(n));
          for (int i = 0; i < n; ++i)
            g711[size_t(i)] =
                law.spandsp == G726_ENCODING_ULAW ? linear_to_ulaw(pcm[size_t(i)]) : linear_to_alaw(pcm[size_t(i)]);
          const bool linear = law.spandsp == G726_ENCODING_LINEAR;
          const void* input = linear ? static_cast<const void*>(pcm.data()) : g711.data();
          const unsigned inputBytes = linear ? unsigned(2 * n) : unsigned(n);

          // Codes one per byte, and the same codes packed least significant bit first.
          g726_state_t* ref = g726_init(nullptr, bits * 8000, law.spandsp, G726_PACKING_NONE);
          std::vector<uint8_t> refCodes(static_cast<size_t>(n));
          ASSERT_EQ(g726_encode(ref, refCodes.data(), static_cast<const int16_t*>(input), n), n);
          g726_free(ref);
          ref = g726_init(nullptr, bits * 8000, law.spandsp, G726_PACKING_RIGHT);
          std::vector<uint8_t> refPacked(static_cast<size_t>(n * bits / 8));
          ASSERT_EQ(g726_encode(ref, refPacked.data(), static_cast<const int16_t*>(input), n), n * bits / 8);
          g726_free(ref);

          G726 ours = Codec(law.korvane, bits);
          std::vector<uint8_t> packed(static_cast<size_t>(n * bits / 8));
          ASSERT_EQ(ours.Encode(packed.data(), 0, input, inputBytes), unsigned(n * bits));
          ASSERT_EQ(packed, refPacked);
          G726 single = Codec(law.korvane, bits);
          for (int i = 0; i < n; ++i) {
            const unsigned sample = linear ? unsigned(uint16_t(pcm[size_t(i)])) : g711[size_t(i)];
            ASSERT_EQ(single.Encode(sample), refCodes[size_t(i)]) << "sample " << i;
          }

          const std::string fault = CompareDecoders(law, bits, refCodes);
          EXPECT_TRUE(fault.empty()) << fault;
        }
}

// A stream of arbitrary codes drives the decoder to full scale and beyond.
TEST(G726Reference, DecoderAgreesOnArbitraryCodes) {
  std::mt19937 rng(11);
  for (int bits = 2; bits <= 5; ++bits)
    for (const Law& law : kLaws) {
      SCOPED_TRACE("bits " + std::to_string(bits) + " law " + std::to_string(law.korvane));
      std::vector<uint8_t> codes(20000);
      for (uint8_t& c : codes) c = uint8_t(rng() & ((1u << bits) - 1));
      const std::string fault = CompareDecoders(law, bits, codes);
      EXPECT_TRUE(fault.empty()) << fault;
    }
}

}  // namespace
