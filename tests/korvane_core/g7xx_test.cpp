// The G711 and G726 classes: G.711 values and round trips, G.726 at every rate
// against libavcodec's little-endian G.726 (adpcm_g726le), and the bit packing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "korvane/g711.h"
#include "korvane/g726.h"

namespace {

TEST(G711, KnownValues) {
  struct Case {
    short sample;
    unsigned char alaw, ulaw;
  };
  // A-law inverts alternate bits with 0x55, so 0xD5 is positive step 0, which covers 0 to 15: that
  // is why 0 and 8 share it while u-law tells them apart. 1000 lies in the A-law segment from 512
  // with steps of 32: (1000 - 512) / 32 gives step 15, code 0xAF, and 0xAF ^ 0x55 = 0xFA.
  const Case cases[] = {{0, 0xD5, 0xFF},      {-1, 0x55, 0x7E},      {8, 0xD5, 0xFE},
                        {32767, 0xAA, 0x80},  {-32768, 0x2A, 0x00}, {1000, 0xFA, 0xCE}};
  for (const Case& c : cases) {
    EXPECT_EQ(G711::ALawEncode(c.sample), c.alaw) << c.sample;
    EXPECT_EQ(G711::ULawEncode(c.sample), c.ulaw) << c.sample;
  }
  EXPECT_EQ(G711::ULawDecode(0xFF), 0);
  // A-law has no code for zero: a decoder returns the middle of the step, so 0..15 comes back as 8
  // and the top step 31744..32767 as 32256.
  EXPECT_EQ(G711::ALawDecode(0xD5), 8);
  EXPECT_EQ(G711::ALawDecode(0xAA), 32256);
  EXPECT_EQ(G711::ULawDecode(0x80), 32124);
  EXPECT_EQ(G711::ULawDecode(0x00), -32124);
}

TEST(G711, RoundTripsStayWithinTheStep) {
  for (int x = -32768; x <= 32767; ++x) {
    // Steps grow with the magnitude, so the bound is a sixteenth of it, with 16 as the floor near
    // zero. For 1000 the bound is 62; A-law returns 1008 and u-law 988.
    const int bound = std::max(16, std::abs(x) >> 4);
    ASSERT_LE(std::abs(G711::ALawDecode(G711::ALawEncode(short(x))) - x), bound) << x;
    ASSERT_LE(std::abs(G711::ULawDecode(G711::ULawEncode(short(x))) - x), bound) << x;
  }
  // The reverse direction must be exact: a decoded value has to encode to the code it came from,
  // or repeated conversions would drift.
  for (int c = 0; c < 256; ++c) {
    const auto code = static_cast<unsigned char>(c);
    EXPECT_EQ(G711::ALawEncode(short(G711::ALawDecode(code))), code) << c;
    // 0x7F and 0xFF both decode to 0 and 0 encodes to 0xFF, so this one code cannot come back.
    if (c != 0x7F) {  // 0x7F is -0
      EXPECT_EQ(G711::ULawEncode(short(G711::ULawDecode(code))), code) << c;
    }
    // Transcoding keeps the value close.
    const int a = G711::ALawDecode(code), u = G711::ULawDecode(G711::ALawToULaw(code));
    // Twice the relative slack of the round trip above, since transcoding rounds a value that was
    // already rounded once.
    EXPECT_LE(std::abs(a - u), std::max(16, std::abs(a) >> 3)) << c;
    const int u2 = G711::ULawDecode(code), a2 = G711::ALawDecode(G711::ULawToALaw(code));
    EXPECT_LE(std::abs(a2 - u2), std::max(24, std::abs(u2) >> 3)) << c;
  }
}

TEST(G711, BufferForms) {
  short pcm[4] = {0, 1000, -1000, 99};
  unsigned char codes[4] = {9, 9, 9, 9};
  // Encoders take the source size in bytes and return codes written. The odd seventh byte is half
  // a sample and is dropped, so codes[3] must keep its 9.
  EXPECT_EQ(G711::ALawEncode(codes, pcm, 7), 3u);  // srcBytes 7: three samples
  EXPECT_EQ(codes[1], G711::ALawEncode(short(1000)));
  EXPECT_EQ(codes[3], 9);
  EXPECT_EQ(G711::ULawEncode(codes, pcm, 8), 4u);
  short back[4] = {};
  // Decoders count the other way: codes in, bytes out, hence 8 for four samples.
  EXPECT_EQ(G711::ULawDecode(back, codes, 4), 8u);
  EXPECT_EQ(back[1], G711::ULawDecode(codes[1]));
  EXPECT_EQ(G711::ALawDecode(back, codes, 2), 4u);
  unsigned char moved[4];
  EXPECT_EQ(G711::ULawToALaw(moved, codes, 4), 4u);
  EXPECT_EQ(moved[2], G711::ULawToALaw(codes[2]));
  // The buffer still holds u-law codes, but any byte is a valid A-law code, so this only has to
  // match the single-code form.
  EXPECT_EQ(G711::ALawToULaw(moved, codes, 4), 4u);
  EXPECT_EQ(moved[3], G711::ALawToULaw(codes[3]));
}

// Two tones with a slow swell, 8 kHz.
std::vector<short> Speechlike(int n) {
  std::vector<short> s(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double t = i / 8000.0;
    // The envelope moves between 0.05 and 0.65, so the peak stays under 12000 x 0.65 x 1.5 = 11700
    // and the cast to short cannot overflow. The swell makes the codecs keep adapting their step
    // size.
    const double env = 0.35 + 0.3 * std::sin(2 * M_PI * 1.5 * t);
    s[size_t(i)] = short(12000 * env * (std::sin(2 * M_PI * 440 * t) + 0.5 * std::sin(2 * M_PI * 1230 * t)));
  }
  return s;
}

// Compares sample i with sample i, so a codec that added delay would score badly. Only the common
// length counts, which tolerates a dropped tail; an empty result gives minus infinity and fails
// every floor.
double SnrDb(const std::vector<short>& ref, const std::vector<short>& got) {
  double sig = 0, err = 0;
  const size_t n = std::min(ref.size(), got.size());
  for (size_t i = 0; i < n; ++i) {
    sig += double(ref[i]) * ref[i];
    err += (double(ref[i]) - got[i]) * (double(ref[i]) - got[i]);
  }
  // The error is held at 1 or more so that an exact match does not divide by zero.
  return 10 * std::log10(sig / std::max(err, 1.0));
}

AVCodecContext* OpenG726(bool encoder, int bits) {
  const AVCodec* codec =
      encoder ? avcodec_find_encoder(AV_CODEC_ID_ADPCM_G726LE) : avcodec_find_decoder(AV_CODEC_ID_ADPCM_G726LE);
  if (!codec) throw std::runtime_error("no adpcm_g726le");
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->sample_rate = 8000;
  av_channel_layout_default(&ctx->ch_layout, 1);
  ctx->sample_fmt = AV_SAMPLE_FMT_S16;
  // The encoder derives its code size from the bit rate (3 bits: 24000), the decoder from
  // bits_per_coded_sample, so both are set for either direction. The caller frees the context.
  ctx->bit_rate = 8000 * bits;
  ctx->bits_per_coded_sample = bits;
  if (avcodec_open2(ctx, codec, nullptr) < 0) throw std::runtime_error("open adpcm_g726le");
  return ctx;
}

std::vector<uint8_t> FfmpegEncode(const std::vector<short>& pcm, int bits) {
  AVCodecContext* ctx = OpenG726(true, bits);
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  std::vector<uint8_t> out;
  // Only whole encoder frames are sent; samples left over at the end are not encoded.
  for (size_t at = 0; at + size_t(ctx->frame_size) <= pcm.size(); at += size_t(ctx->frame_size)) {
    // av_frame_unref below resets these fields, so they are set anew for each frame, and before
    // av_frame_get_buffer, which sizes the buffer from them.
    frame->nb_samples = ctx->frame_size;
    frame->format = AV_SAMPLE_FMT_S16;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    av_frame_get_buffer(frame, 0);
    std::memcpy(frame->data[0], pcm.data() + at, size_t(ctx->frame_size) * 2);
    avcodec_send_frame(ctx, frame);
    av_frame_unref(frame);
    while (avcodec_receive_packet(ctx, pkt) == 0) {
      out.insert(out.end(), pkt->data, pkt->data + pkt->size);
      av_packet_unref(pkt);
    }
  }
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return out;
}

std::vector<short> FfmpegDecode(const std::vector<uint8_t>& codes, int bits) {
  AVCodecContext* ctx = OpenG726(false, bits);
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  std::vector<short> out;
  // bits x 40 bytes is 320 samples at every rate, so no code straddles two packets. A shorter
  // remainder is not decoded.
  const size_t chunk = size_t(bits) * 40;  // whole bytes of whole codes
  for (size_t at = 0; at + chunk <= codes.size(); at += chunk) {
    av_new_packet(pkt, int(chunk));
    std::memcpy(pkt->data, codes.data() + at, chunk);
    avcodec_send_packet(ctx, pkt);
    av_packet_unref(pkt);
    while (avcodec_receive_frame(ctx, frame) == 0) {
      const auto* s = reinterpret_cast<const short*>(frame->data[0]);
      out.insert(out.end(), s, s + frame->nb_samples);
    }
  }
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return out;
}

// G.726 adapts to its own history, so each stream and each direction needs a fresh codec from
// here. The cast relies on Rate values being the bits per code.
G726 Codec(G726::Law law, int bits) {
  G726 c;
  c.Reset();
  c.SetLaw(law);
  c.SetRate(static_cast<G726::Rate>(bits));
  return c;
}

std::vector<short> OurDecode(const std::vector<uint8_t>& codes, int bits) {
  G726 dec = Codec(G726::PCM16, bits);
  std::vector<short> out(codes.size() * 8 / size_t(bits) + 1);
  // The length goes in as bits and the result comes back as bytes: 40 bytes at 4 bits are 320
  // bits, 80 samples, 160 bytes.
  const unsigned bytes = dec.Decode(out.data(), codes.data(), 0, unsigned(codes.size() * 8));
  out.resize(bytes / 2);
  return out;
}

std::vector<uint8_t> OurEncode(const std::vector<short>& pcm, int bits) {
  G726 enc = Codec(G726::PCM16, bits);
  std::vector<uint8_t> out(pcm.size() * size_t(bits) / 8 + 2);
  const unsigned written = enc.Encode(out.data(), 0, pcm.data(), unsigned(pcm.size() * 2));
  EXPECT_EQ(written, pcm.size() * size_t(bits));
  // Encode returns bits, so a last partial byte would be cut off here; 16000 samples fill whole
  // bytes at every rate.
  out.resize(written / 8);
  return out;
}

// Each direction against FFmpeg. libavcodec's G.726 departs from the
// recommendation in two places, so the two cannot agree bit for bit: its
// step-size mix rounds differently (noticeable at 24 kbit/s) and at 40 kbit/s
// its zero predictor leaks by 2^-8 where the recommendation says 2^-9. Where
// it follows the recommendation (16 and 32 kbit/s) the cross decodes are as
// good as its own round trip.
TEST(G726, InteroperatesWithLibavcodecAtEveryRate) {
  const std::vector<short> source = Speechlike(16000);
  struct Floor {
    int bits;
    double crossFloorDb;  // least SNR of each cross decode
    double crossSlackDb;  // how far below libavcodec's own round trip a cross decode may be
  };
  // With a slack of 10 or 40 dB the fixed floor decides, unless libavcodec's own round trip passes
  // 25 dB at 3 bits or 44 dB at 5. At 2 and 4 bits the slack is tight.
  for (Floor f : {Floor{2, 15, 1.0}, Floor{3, 15, 10}, Floor{4, 25, 2.0}, Floor{5, 4, 40}}) {
    SCOPED_TRACE(f.bits);
    const std::vector<uint8_t> theirCodes = FfmpegEncode(source, f.bits);
    const std::vector<uint8_t> ourCodes = OurEncode(source, f.bits);
    const double theirs = SnrDb(source, FfmpegDecode(theirCodes, f.bits));
    const double oursThroughFfmpeg = SnrDb(source, FfmpegDecode(ourCodes, f.bits));
    const double ffmpegThroughOurs = SnrDb(source, OurDecode(theirCodes, f.bits));
    EXPECT_GT(oursThroughFfmpeg, f.crossFloorDb);
    EXPECT_GT(ffmpegThroughOurs, f.crossFloorDb);
    EXPECT_GT(oursThroughFfmpeg, theirs - f.crossSlackDb);
    EXPECT_GT(ffmpegThroughOurs, theirs - f.crossSlackDb);
    // Our own round trip is at least as good as libavcodec's.
    EXPECT_GT(SnrDb(source, OurDecode(ourCodes, f.bits)), theirs - 0.5);
    EXPECT_EQ(OurDecode(ourCodes, f.bits).size(), ourCodes.size() * 8 / size_t(f.bits));
  }
}

TEST(G726, G711CodesInAndOut) {
  const std::vector<short> source = Speechlike(8000);
  for (G726::Law law : {G726::ALaw, G726::uLaw}) {
    SCOPED_TRACE(int(law));
    std::vector<uint8_t> g711(source.size());
    for (size_t i = 0; i < source.size(); ++i)
      g711[i] = law == G726::ALaw ? G711::ALawEncode(source[i]) : G711::ULawEncode(source[i]);
    G726 enc = Codec(law, 4), dec = Codec(law, 4);
    std::vector<uint8_t> codes(g711.size() / 2 + 1);
    // G.711 input is one byte per sample, so the byte count is also the sample count, and each
    // sample yields 4 bits.
    EXPECT_EQ(enc.Encode(codes.data(), 0, g711.data(), unsigned(g711.size())), g711.size() * 4);
    std::vector<uint8_t> back(g711.size());
    EXPECT_EQ(dec.Decode(back.data(), codes.data(), 0, unsigned(g711.size() * 4)), g711.size());
    std::vector<short> linear(back.size());
    for (size_t i = 0; i < back.size(); ++i)
      linear[i] = short(law == G726::ALaw ? G711::ALawDecode(back[i]) : G711::ULawDecode(back[i]));
    EXPECT_GT(SnrDb(source, linear), 14);
  }
}

TEST(G726, PackingCountsAndBounds) {
  G726 enc = Codec(G726::PCM16, 4);
  std::vector<short> pcm(80, 1234);
  std::vector<uint8_t> out(64, 0xEE);
  EXPECT_EQ(enc.Encode(out.data(), 0, pcm.data(), 160), 320u);  // 40 bytes
  // The first byte past the 40 written must keep its fill.
  EXPECT_EQ(out[40], 0xEE);
  G726 dec = Codec(G726::PCM16, 4);
  short s[4];
  // Five bits hold one whole 4-bit code; the spare bit yields nothing, and three bits yield no
  // sample at all.
  EXPECT_EQ(dec.Decode(s, out.data(), 0, 5), 2u);  // one sample
  EXPECT_EQ(dec.Decode(s, out.data(), 0, 3), 0u);
  // Any code sequence decodes within -32768..32764.
  std::mt19937 rng(3);
  for (int bits = 2; bits <= 5; ++bits) {
    G726 d = Codec(G726::PCM16, bits);
    // Both start outside the 16-bit range, so the first sample replaces them.
    int high = -40000, low = 40000;
    for (int i = 0; i < 20000; ++i) {
      const int v = static_cast<short>(d.Decode(rng()));
      high = std::max(high, v);
      low = std::min(low, v);
    }
    EXPECT_LE(high, 32764) << bits;
    EXPECT_GE(low, -32768) << bits;
  }
}

// Codes packed from any bit offset keep the bits around them and read back the same.
TEST(G726, BitOffsetsKeepNeighbours) {
  // 97 samples end in the middle of a byte at every rate, for example 291 bits at 3. The longest
  // case, 485 bits after an offset of 13, fits the 80 bytes.
  const std::vector<short> source = Speechlike(97);
  for (int bits = 2; bits <= 5; ++bits)
    for (int offset : {0, 3, 7, 13}) {
      SCOPED_TRACE(bits * 100 + offset);
      G726 a = Codec(G726::PCM16, bits), b = Codec(G726::PCM16, bits);
      // The 0xFF fill shows any neighbour bit that gets cleared, and makes the packer clear bits
      // for its zeros as well as set ones.
      std::vector<uint8_t> plain(80, 0), shifted(80, 0xFF);
      a.Encode(plain.data(), 0, source.data(), unsigned(source.size() * 2));
      b.Encode(shifted.data(), offset, source.data(), unsigned(source.size() * 2));
      const unsigned total = unsigned(source.size()) * unsigned(bits);
      // Bits count from the least significant end: offset 13 covers byte 0 and the low five bits
      // of byte 1.
      for (int i = 0; i < offset; ++i) EXPECT_TRUE(shifted[size_t(i / 8)] >> (i % 8) & 1) << "bit " << i;
      G726 da = Codec(G726::PCM16, bits), db = Codec(G726::PCM16, bits);
      std::vector<short> pa(source.size()), pb(source.size());
      EXPECT_EQ(da.Decode(pa.data(), plain.data(), 0, total), source.size() * 2);
      EXPECT_EQ(db.Decode(pb.data(), shifted.data(), offset, total), source.size() * 2);
      EXPECT_EQ(pa, pb);
    }
}

}  // namespace
