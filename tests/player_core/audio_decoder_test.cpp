// The audio decoder: codec names, G.711 through both trailers, AAC through FAAD2.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "decoder_test_util.h"
#include "player/frame_path.h"
#include "player/g711_decoder_ctrl.h"

namespace zqplayer::test {
namespace {

constexpr long kId = 5;
constexpr long kReader = kId + 1;

AUDIO_MEDIA_INFO AudioRecord(const char* codec, int rate, int channels) {
  AUDIO_MEDIA_INFO info{};
  std::snprintf(info.szCodecName, sizeof info.szCodecName, "%s", codec);
  info.nSampleRate = rate;
  info.nChannels = channels;
  info.nBitsPerSample = 16;
  return info;
}

// Sets up, pushes every frame (never more than a few ahead) and collects the PCM:
// at least `samples` once the input is empty (the decoder takes a frame from
// its input before its sound is out).
std::vector<int16_t> DecodeAll(CG711DecoderCtrl& dec, const AUDIO_MEDIA_INFO& info,
                               const std::vector<std::vector<uint8_t>>& frames, size_t samples) {
  int r = -9;
  EXPECT_EQ(dec.SetupDecoder(kId, &info, sizeof info, &r), 0);
  dec.RegisterReader(kId, kReader, &r);
  EXPECT_EQ(r, 0);
  std::vector<int16_t> pcm;
  std::vector<uint8_t> buf(384032);
  auto drain = [&] {
    for (;;) {
      int size = 384000, rs = 16;
      PLAYER_FRAME_INFO rec{};
      dec.ReadOneFrame(kId, kReader, buf.data(), &size, &rec, &rs, &r);
      if (r != 0) return;
      EXPECT_EQ(rec.nFrameFlag, 1);
      const auto* s = reinterpret_cast<const int16_t*>(buf.data());
      pcm.insert(pcm.end(), s, s + size / 2);
    }
  };
  for (const auto& f : frames) {
    WaitFor([&] {
      drain();
      return dec.GetBufferCount(kId, kReader) < 4;
    });
    PLAYER_FRAME_INFO info16{1, 0, 0.0};
    EXPECT_EQ(dec.DecodeFrame(kId, f.data(), int(f.size()), &info16, 16, &r), 0);
    drain();
  }
  WaitFor([&] {
    drain();
    return dec.GetBufferCount(kId, kReader) == 0 && pcm.size() >= samples;
  });
  SleepMs(50);
  drain();
  return pcm;
}

TEST(AudioDecoder, CodecKinds) {
  struct Case {
    const char* name;
    int kind;
  };
  const Case cases[] = {
      {"PCMA", AUDIO_CODEC_G711A},         {"G711A", AUDIO_CODEC_G711A}, {"G.711A", AUDIO_CODEC_G711A},
      {"pcma", AUDIO_CODEC_G711A},         {"PCMU", AUDIO_CODEC_G711U},  {"G711", AUDIO_CODEC_G711U},
      {"G711U", AUDIO_CODEC_G711U},        {"G.711U", AUDIO_CODEC_G711U}, {"MPEG4-GENERIC", AUDIO_CODEC_AAC},
      {"mpeg4-generic", AUDIO_CODEC_AAC},  {"MP4A-LATM", AUDIO_CODEC_AAC}, {"AAC", AUDIO_CODEC_AAC},
      {"L16", AUDIO_CODEC_UNKNOWN},        {"", AUDIO_CODEC_UNKNOWN},
  };
  for (const Case& c : cases) EXPECT_EQ(CG711DecoderCtrl::GetCodecType(c.name), c.kind) << c.name;
  EXPECT_EQ(CG711DecoderCtrl::GetCodecType(nullptr), AUDIO_CODEC_UNKNOWN);
}

TEST(AudioDecoder, SetupAndCallArguments) {
  CG711DecoderCtrl dec;
  AUDIO_MEDIA_INFO info = AudioRecord("PCMU", 8000, 1);
  int r = 0;
  EXPECT_EQ(dec.SetupDecoder(kId, &info, 275, &r), -1001);
  EXPECT_EQ(dec.IsExitThread(), 1);  // nothing started
  EXPECT_EQ(dec.GetInputRing(), nullptr);
  EXPECT_EQ(dec.DecodeFrame(kId, "x", 1, nullptr, 16, &r), -2);
  PLAYER_FRAME_INFO fi{};
  EXPECT_EQ(dec.DecodeFrame(kId, "x", 1, &fi, 15, &r), -3);
  std::vector<uint8_t> buf(4096);
  int size = 2047, rs = 16;
  EXPECT_EQ(dec.ReadOneFrame(kId, kReader, buf.data(), &size, &fi, &rs, &r), -1);
  size = 4096;
  rs = 15;
  EXPECT_EQ(dec.ReadOneFrame(kId, kReader, buf.data(), &size, &fi, &rs, &r), -2);
  EXPECT_EQ(dec.RegisterReader(kId, kReader, &r), -2);
  ASSERT_EQ(dec.SetupDecoder(kId, &info, sizeof info, &r), 0);
  EXPECT_EQ(dec.IsRunning(), 1);
  rs = 16;
  EXPECT_EQ(dec.ReadOneFrame(kId + 1, kReader, buf.data(), &size, &fi, &rs, &r), -4);
  dec.CloseDecoder(kId, &r);
  EXPECT_EQ(dec.GetDecoderId(), 0);
  // The close asked the thread to stop; it may be gone before this wait starts (Kill then gives 0).
  dec.Kill(2000);
  EXPECT_EQ(dec.IsExitThread(), 1);
}

TEST(AudioDecoder, G711FrameWithBothTrailers) {
  for (const char* codec : {"PCMU", "PCMA"}) {
    SCOPED_TRACE(codec);
    std::vector<uint8_t> clear(320);
    for (int i = 0; i < 320; ++i) clear[i] = uint8_t(i * 13);
    std::vector<uint8_t> f = clear;
    SCRAMBLE_FRAME_TAIL t{kScrambleFrameTailTag, 0, 5, 40, 0, {9, 8, 7, 6, 5, 4, 3, 2}};
    for (int at = 5; at + 40 <= 320; at += 40)
      for (int k = 0; k < 8; ++k) f[at + k] ^= t.byPattern[k];
    f.resize(352);
    std::memcpy(&f[320], &t, 16);
    WriteStreamFrameTail(&f[336], 0, 1, 1);
    CG711DecoderCtrl dec;
    auto pcm = DecodeAll(dec, AudioRecord(codec, 8000, 1), {f}, 320);
    ASSERT_EQ(pcm.size(), 320u);  // 640 bytes
    for (int i = 0; i < 320; ++i)
      ASSERT_EQ(pcm[i], codec[3] == 'U' ? MuLawToLinear(clear[i]) : ALawToLinear(clear[i])) << i;
  }
}

TEST(AudioDecoder, G711FrameWithUnusableScrambleTrailerIsDropped) {
  std::vector<uint8_t> f(100, 0xFF);
  SCRAMBLE_FRAME_TAIL t{kScrambleFrameTailTag, 0, 0, 0, 0, {}};
  f.resize(116);
  std::memcpy(&f[100], &t, 16);
  CG711DecoderCtrl dec;
  auto pcm = DecodeAll(dec, AudioRecord("PCMU", 8000, 1), {f, std::vector<uint8_t>(80, 0xFF)}, 80);
  EXPECT_EQ(pcm.size(), 80u);
}

TEST(AudioDecoder, AacToTheRecordsRateAndChannels) {
  struct Case {
    int rate, channels;
    bool adts;
  };
  // Six channels: mixed down to two by FAAD2, played as the record's six.
  for (Case c : {Case{16000, 1, false}, Case{48000, 2, false}, Case{16000, 1, true}, Case{48000, 2, true},
                 Case{48000, 6, false}, Case{48000, 6, true}}) {
    SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.channels) + (c.adts ? " adts" : " raw"));
    const int frames = 40;
    AudioClip clip = EncodeAac(c.rate, c.channels, frames);
    std::vector<std::vector<uint8_t>> units;
    for (const auto& raw : clip.frames) units.push_back(c.adts ? WithAdts(raw, c.rate, c.channels) : raw);
    CG711DecoderCtrl dec;
    auto pcm = DecodeAll(dec, AudioRecord("MPEG4-GENERIC", c.rate, c.channels), units,
                         size_t(units.size() - 3) * clip.frameSamples * c.channels);
    // One frame of samples per unit, give or take the decoder's and resampler's delay.
    const double perChannel = double(pcm.size()) / c.channels;
    const double expected = double(units.size()) * clip.frameSamples;
    EXPECT_NEAR(perChannel, expected, 3.0 * clip.frameSamples);
    double energy = 0;
    for (int16_t s : pcm) energy += double(s) * s;
    EXPECT_GT(energy / double(pcm.size() + 1), 1e5);  // a tone, not silence
  }
}

}  // namespace
}  // namespace zqplayer::test

namespace zqplayer::test {
namespace {

TEST(AudioDecoder, BadFramesDoNotStopDecoding) {
  std::mt19937 rng(3);
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < 8; ++i) {
    std::vector<uint8_t> g(1 + rng() % 900);
    for (auto& b : g) b = uint8_t(rng());
    if (i % 2) g[0] = 0xFF, g[1] = 0xF1;  // looks like ADTS
    frames.push_back(g);
  }
  AudioClip clip = EncodeAac(16000, 1, 12);
  for (const auto& f : clip.frames) frames.push_back(f);
  CG711DecoderCtrl aac;
  auto pcm = DecodeAll(aac, AudioRecord("MPEG4-GENERIC", 16000, 1), frames, 5 * 1024 + 1);
  EXPECT_GT(pcm.size(), 5u * 1024);  // the good frames after the garbage decode

  // An oversized G.711 frame is cut by the ring to the decoder's input buffer,
  // then to the 65535 bytes a conversion takes.
  CG711DecoderCtrl g711;
  auto big = DecodeAll(g711, AudioRecord("PCMA", 8000, 1), {std::vector<uint8_t>(300000, 0xD5)}, 65535);
  ASSERT_EQ(big.size(), 65535u);
  EXPECT_EQ(big[0], 8);
}

}  // namespace
}  // namespace zqplayer::test
