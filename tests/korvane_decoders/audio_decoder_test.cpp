// The audio decoder: codec names, G.711 of any length, raw PCM, AAC through
// FAAD2, the frame trailer, the host's callback and the owner's veto.
#include <gtest/gtest.h>

#include <random>

#include "common/stream_frame_tail.h"
#include "decoder_fixture.h"
#include "korvane/g711.h"
#include "korvane/g711_decoder_ctrl.h"

namespace korvane::test {
namespace {

// Runs the audio decoder from description to PCM. A record built here goes to SetupDecoder, frames
// go in through DecodeFrame, and the decoder's own thread turns them into 16-bit samples that come
// out through ReadOneFrame or the host's callback. DecodeAll drives that whole path for the G.711,
// raw PCM, AAC and damaged-input tests, while the last two tests make the calls one by one to
// check return codes, the callback and the owner's refusal. Because decoding is asynchronous, the
// tests wait for a count or a byte total before they look at results.
AUDIO_MEDIA_INFO AudioRecord(const char* codec, int rate, int channels, int bitRate = 0) {
  AUDIO_MEDIA_INFO info{};
  std::snprintf(info.szCodecName, sizeof info.szCodecName, "%s", codec);
  info.nSampleRate = rate;
  info.nChannels = channels;
  info.nBitsPerSample = 16;
  info.nEncodeBits = 8;
  info.nBitRate = bitRate;
  return info;
}

// Sets up, pushes every frame (never more than a few ahead) and collects the PCM as the pacing thread would.
std::vector<int16_t> DecodeAll(CG711DecoderCtrl& dec, const AUDIO_MEDIA_INFO& info,
                               const std::vector<std::vector<uint8_t>>& frames) {
  // The helper returns a value, so it can use only EXPECT: the ASSERT macros need a function that
  // returns void.
  EXPECT_EQ(dec.SetupDecoder(&info, 20), 0);
  std::vector<int16_t> pcm;
  std::vector<uint8_t> buf(300000);
  auto drain = [&] {
    for (;;) {
      // `size` carries the capacity in and the byte count out, so it is set afresh for each read.
      int size = int(buf.size());
      PLAYER_FRAME_INFO extra{};
      // Any non-zero code ends the pass; an empty output ring gives -4.
      if (dec.ReadOneFrame(buf.data(), &size, &extra) != 0) return;
      EXPECT_EQ(extra.nFrameFlag, 1);
      const auto* s = reinterpret_cast<const int16_t*>(buf.data());
      // `size` counts bytes, and each sample takes two.
      pcm.insert(pcm.end(), s, s + size / 2);
    }
  };
  for (const auto& f : frames) {
    // Draining inside the wait keeps PCM from piling up in the output while the input is held
    // below four frames.
    WaitFor([&] {
      drain();
      return dec.GetBufferCount() < 4;
    });
    PLAYER_FRAME_INFO fi{1, 0, 0.0};
    EXPECT_EQ(dec.DecodeFrame(f.data(), int(f.size()), &fi), 0);
    drain();
  }
  WaitFor([&] {
    drain();
    return dec.GetBufferCount() == 0;
  });
  // An input count of zero does not show that the last frame's PCM is out yet, so a short pause
  // and one more drain collect it.
  SleepMs(50);
  drain();
  return pcm;
}

TEST(KorvaneAudioDecoder, CodecNames) {
  struct Case {
    const char* name;
    int type;
  };
  // Case does not matter here. The bare "G711" means u-law and only the trailing A selects A-law;
  // unknown and empty names fall back to raw PCM.
  const Case cases[] = {
      {"PCMA", AUDIO_TYPE_ALAW},          {"G711A", AUDIO_TYPE_ALAW},       {"g.711a", AUDIO_TYPE_ALAW},
      {"PCMU", AUDIO_TYPE_ULAW},          {"G711", AUDIO_TYPE_ULAW},        {"G.711", AUDIO_TYPE_ULAW},
      {"pcm", AUDIO_TYPE_PCM},            {"MPEG4-GENERIC", AUDIO_TYPE_AAC}, {"aacg4-generic", AUDIO_TYPE_AAC},
      {"aac", AUDIO_TYPE_AAC},            {"MP4A", AUDIO_TYPE_AAC},         {"OPUS", AUDIO_TYPE_PCM},
      {"", AUDIO_TYPE_PCM},
  };
  for (const Case& c : cases) EXPECT_EQ(CG711DecoderCtrl::GetCodecType(c.name), c.type) << c.name;
}

TEST(KorvaneAudioDecoder, G711OfAnyLengthAndRawPcm) {
  std::vector<uint8_t> codes(5000);  // longer than one fixed scratch buffer of 2048 samples
  // 7 shares no factor with 256, so every run of 256 bytes holds each code value once and the
  // comparison below covers the whole table.
  for (size_t i = 0; i < codes.size(); ++i) codes[i] = uint8_t(i * 7);
  std::vector<uint8_t> tagged(16);  // exactly 16 bytes beginning with the tag: sound, not a trailer
  WriteStreamFrameTail(tagged.data(), 0, 1, 1);
  // 100 sound bytes and a 16-byte trailer: only the first 100 may become samples.
  std::vector<uint8_t> trailed(codes.begin(), codes.begin() + 100);
  trailed.resize(116);
  WriteStreamFrameTail(trailed.data() + 100, 25, 2, 2);
  for (bool alaw : {true, false}) {
    SCOPED_TRACE(alaw ? "A-law" : "u-law");
    // Declared before the decoder, which keeps a pointer to it, so that it is destroyed after the
    // decoder.
    RecordingOwner owner;
    CG711DecoderCtrl dec(&owner);
    auto pcm = DecodeAll(dec, AudioRecord(alaw ? "PCMA" : "PCMU", 8000, 1), {codes, tagged, trailed});
    // One sample comes from each code byte, 5116 in all; a trailer decoded as sound would add 16.
    ASSERT_EQ(pcm.size(), 5000u + 16 + 100);
    for (size_t i = 0; i < codes.size(); ++i)
      ASSERT_EQ(pcm[i], alaw ? G711::ALawDecode(codes[i]) : G711::ULawDecode(codes[i])) << i;
    // The last number is 0 here and 1 for AAC, in step with IsAAC.
    EXPECT_EQ(owner.lastAudio, (std::array<int, 4>{8000, 16, 1, 0}));
    EXPECT_EQ(dec.IsAAC(), 0);
  }
  RecordingOwner owner;
  CG711DecoderCtrl raw(&owner);
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6};
  auto pcm = DecodeAll(raw, AudioRecord("OPUS", 8000, 1), {bytes});
  // Bytes pair up low byte first: 1 and 2 become 0x0201.
  EXPECT_EQ(pcm, (std::vector<int16_t>{0x0201, 0x0403, 0x0605}));
}

TEST(KorvaneAudioDecoder, AacDecodesToTheExpectedSampleCounts) {
  struct Case {
    int rate, channels;
    bool adts;
  };
  // Six channels: mixed down to two by FAAD2, played as the record's six.
  for (Case c : {Case{16000, 1, false}, Case{48000, 2, false}, Case{16000, 1, true}, Case{48000, 2, true},
                 Case{48000, 6, false}, Case{48000, 6, true}}) {
    SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.channels) + (c.adts ? " adts" : " raw"));
    const int frames = 40;
    zq_test::AudioClip clip = zq_test::EncodeAac(c.rate, c.channels, frames);
    std::vector<std::vector<uint8_t>> units;
    for (const auto& raw : clip.frames) units.push_back(c.adts ? zq_test::WithAdts(raw, c.rate, c.channels) : raw);
    RecordingOwner owner;
    CG711DecoderCtrl dec(&owner);
    auto pcm = DecodeAll(dec, AudioRecord("MPEG4-GENERIC", c.rate, c.channels), units);
    // Divides by the record's channel count, so the six-channel clips must come out as six
    // interleaved channels even though FAAD2 gives two.
    const double perChannel = double(pcm.size()) / c.channels;
    // Three frames of slack allow for codec delay: for 40 units of 1024 samples, 40960 give or
    // take 3072.
    EXPECT_NEAR(perChannel, double(units.size()) * clip.frameSamples, 3.0 * clip.frameSamples);
    EXPECT_EQ(pcm.size() % size_t(c.channels), 0u);
    double energy = 0;
    for (int16_t s : pcm) energy += double(s) * s;
    // A mean square of 1e5 is an RMS level of about 316 out of 32767. The added 1 avoids dividing
    // by zero when nothing was decoded.
    EXPECT_GT(energy / double(pcm.size() + 1), 1e5);  // a tone, not silence
    EXPECT_EQ(dec.IsAAC(), 1);
    EXPECT_EQ(owner.lastAudio, (std::array<int, 4>{c.rate, 16, c.channels, 1}));
  }
}

TEST(KorvaneAudioDecoder, BadFramesNeitherHangNorStopDecoding) {
  // The fixed seed gives the same garbage on every run, so a failure can be repeated.
  std::mt19937 rng(5);
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < 10; ++i) {
    std::vector<uint8_t> g(1 + rng() % 900);
    for (auto& b : g) b = uint8_t(rng());
    if (i % 2) g[0] = 0xFF, g[1] = 0xF1;  // looks like ADTS
    frames.push_back(g);
  }
  frames.push_back(std::vector<uint8_t>(300000, 0x11));  // oversized: cut by the ring to the read buffer
  zq_test::AudioClip clip = zq_test::EncodeAac(16000, 1, 12);
  for (const auto& f : clip.frames) frames.push_back(zq_test::WithAdts(f, 16000, 1));
  RecordingOwner owner;
  CG711DecoderCtrl dec(&owner);
  auto pcm = DecodeAll(dec, AudioRecord("AAC", 16000, 1), frames);
  // Twelve good frames of 1024 samples would give 12288, so about half may be lost while the
  // decoder finds its footing again.
  EXPECT_GT(pcm.size(), 6u * 1024);  // the good frames after the garbage decode
  // An empty frame is not stored.
  PLAYER_FRAME_INFO fi{1, 0, 0};
  EXPECT_EQ(dec.DecodeFrame(nullptr, 0, &fi), 0);
  EXPECT_EQ(dec.GetBufferCount(), 0);
}

TEST(KorvaneAudioDecoder, SetupReadAndArguments) {
  CG711DecoderCtrl dec(nullptr);
  std::vector<uint8_t> buf(4096);
  int size = 4096;
  PLAYER_FRAME_INFO extra{};
  EXPECT_EQ(dec.SetupDecoder(nullptr, 20), AUDIO_ERR_NO_INFO);
  EXPECT_EQ(dec.NeedSetupDecode(nullptr), AUDIO_ERR_NO_INFO);
  EXPECT_EQ(dec.ReadOneFrame(buf.data(), &size, &extra), -5);
  EXPECT_EQ(dec.DecodeFrame("x", 1, &extra), AUDIO_ERR_NO_RING);
  // There is no ring yet either, so this code shows that the missing frame info is checked first.
  EXPECT_EQ(dec.DecodeFrame("x", 1, nullptr), AUDIO_ERR_NO_FRAME_INFO);
  EXPECT_EQ(dec.GetBufferCount(), 0);
  AUDIO_MEDIA_INFO info = AudioRecord("PCMU", 8000, 1, 64000);
  ASSERT_EQ(dec.SetupDecoder(&info, 20), 0);
  EXPECT_EQ(dec.IsRunning(), 1);
  // An unchanged id after the second setup shows that the thread was not restarted.
  const unsigned thread = dec.GetThreadId();
  // Rate and channels alone are no change: the thread goes on.
  AUDIO_MEDIA_INFO other = AudioRecord("PCMU", 16000, 2, 64000);
  EXPECT_EQ(dec.NeedSetupDecode(&other), 0);
  EXPECT_EQ(dec.SetupDecoder(&other, 20), 0);
  EXPECT_EQ(dec.GetThreadId(), thread);
  other.nBitRate = 32000;
  EXPECT_EQ(dec.NeedSetupDecode(&other), 1);
  size = 2047;
  // The least capacity accepted is 2048 bytes, even for a block as small as the 8 bytes read
  // below.
  EXPECT_EQ(dec.ReadOneFrame(buf.data(), &size, &extra), -1);
  size = 4096;
  EXPECT_EQ(dec.ReadOneFrame(buf.data(), &size, nullptr), -2);
  EXPECT_EQ(dec.ReadOneFrame(buf.data(), &size, &extra), -4);
  EXPECT_EQ(size, 0);
  PLAYER_FRAME_INFO fi{1, 0, 123.0};
  const uint8_t codes[4] = {0xFF, 0xFF, 0x80, 0x00};
  ASSERT_EQ(dec.DecodeFrame(codes, 4, &fi), 0);
  ASSERT_TRUE(WaitFor([&] { return dec.GetOutputRing()->GetCount() == 1; }));
  // The empty read above set `size` to 0, so the capacity has to be given again.
  size = 2048;
  EXPECT_EQ(dec.ReadOneFrame(buf.data(), &size, &extra), 0);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(extra.dTimeStamp, 123.0);
}

TEST(KorvaneAudioDecoder, CallbackTakesThePcmAndTheOwnerMayRefuseIt) {
  struct Host {
    std::mutex m;
    std::vector<FRAME_INFO> infos;
    size_t bytes = 0;
  };
  // A lambda converts to a plain function pointer only without captures, so it reaches the test's
  // data through this static pointer.
  static Host* host = nullptr;
  Host h;
  host = &h;
  auto callback = +[](LONG port, char*, LONG length, FRAME_INFO* info, void*, LONG) -> int {
    // The callback runs on the decoder's thread while the test reads the same fields, so both
    // sides take the lock.
    std::lock_guard<std::mutex> g(host->m);
    EXPECT_EQ(port, 3);
    host->infos.push_back(*info);
    host->bytes += size_t(length);
    return 0;
  };
  RecordingOwner owner;
  CG711DecoderCtrl dec(&owner);
  // Installed before setup starts the thread, so the first block already goes to the callback.
  dec.SetDecodeDataCallBack(callback, nullptr, 3);
  AUDIO_MEDIA_INFO info = AudioRecord("PCMA", 8000, 1);
  ASSERT_EQ(dec.SetupDecoder(&info, 20), 0);
  PLAYER_FRAME_INFO fi{1, 0, 77.9};
  std::vector<uint8_t> codes(160, 0xD5);
  ASSERT_EQ(dec.DecodeFrame(codes.data(), 160, &fi), 0);
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> g(h.m);
    // 160 codes become 160 samples of two bytes.
    return h.bytes == 320;
  }));
  std::vector<uint8_t> buf(4096);
  int size = 4096;
  PLAYER_FRAME_INFO extra{};
  EXPECT_EQ(dec.ReadOneFrame(buf.data(), &size, &extra), -4);  // nothing went to the ring
  {
    std::lock_guard<std::mutex> g(h.m);
    // The time stamp 77.9 loses its fraction rather than being rounded.
    EXPECT_EQ(h.infos[0].nStamp, 77);
    EXPECT_EQ(h.infos[0].nKeyFlag, 1);
    EXPECT_EQ(h.infos[0].nFrameRate, 8);  // the description's fifth word
    EXPECT_EQ(h.infos[0].nType, 0);       // sound
  }
  // With a callback in place the owner is not asked at all.
  EXPECT_EQ(owner.audioCalls.load(), 0);
  host = nullptr;

  // Without a callback the owner is asked first; a refusal drops the block.
  RecordingOwner refusing;
  refusing.refuseAudio = 1;
  CG711DecoderCtrl vetoed(&refusing);
  ASSERT_EQ(vetoed.SetupDecoder(&info, 20), 0);
  ASSERT_EQ(vetoed.DecodeFrame(codes.data(), 160, &fi), 0);
  ASSERT_TRUE(WaitFor([&] { return refusing.audioCalls.load() == 1; }));
  // The owner is asked before the block would be stored, so a moment must pass before an empty
  // ring proves the refusal.
  SleepMs(20);
  EXPECT_EQ(vetoed.GetOutputRing()->GetCount(), 0);
}

}  // namespace
}  // namespace korvane::test
