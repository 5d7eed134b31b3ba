// The AVI recording reader on files written here in the platform's layout:
// media records, frames in order, key frames, seeking by second, and damaged
// files (other stream counts, garbage between chunks, oversized chunks, files
// cut anywhere).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "avi_fixture.h"
#include "common/marvex_avi.h"
#include "korvane/marvex_avi_file.h"
#include "tests/common/damaged_recording.h"

namespace korvane::test {
namespace {

class AviFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/korvane_avi_XXXXXX";
    folder_ = mkdtemp(dir);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string Save(const std::vector<uint8_t>& bytes, const std::string& name = "rec-av.avi") {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    return path;
  }
  std::string folder_;
};

TEST_F(AviFile, VideoAndSoundRecording) {
  AviSpec spec;
  spec.audio = true;
  const auto chunks = H264RecordChunks(50, 25, true);
  CMarvexAviFile avi;
  ASSERT_EQ(avi.Open(Save(WriteAvi(spec, chunks)).c_str()), 1);
  EXPECT_EQ(avi.Duration(), 2);  // 50 frames at 25
  EXPECT_EQ(avi.VideoFrames(), 50);
  EXPECT_EQ(avi.AudioFrames(), 50);
  char kind = 0;
  VIDEO_MEDIA_INFO v;
  AUDIO_MEDIA_INFO a;
  EXPECT_EQ(avi.GetMediaInfo(&kind, &v, &a), 0);
  EXPECT_EQ(kind, kAviVideoAudioKind);
  EXPECT_STREQ(v.szCodecName, "H264");
  EXPECT_EQ(v.nWidth, 352);
  EXPECT_EQ(v.nHeight, 288);
  EXPECT_EQ(v.nFrameRate, 25);
  EXPECT_EQ(v.nBitRate, 512000);
  EXPECT_EQ(v.nConfigLen, 9 + 8);  // up to the PPS start code 00 00 00 01 28 CE at 9, + 8
  EXPECT_EQ(std::vector<uint8_t>(v.byConfig, v.byConfig + 17),
            std::vector<uint8_t>(chunks[0].data.begin(), chunks[0].data.begin() + 17));
  EXPECT_STREQ(a.szCodecName, "G711");
  EXPECT_EQ(a.nSampleRate, 8000);
  EXPECT_EQ(a.nBitsPerSample, 16);
  EXPECT_EQ(a.nChannels, 1);
  EXPECT_EQ(a.nEncodeBits, 8);
  EXPECT_EQ(a.nBitRate, 64000);
  std::vector<unsigned char> buf(2 * 1024 * 1024);
  for (size_t i = 0; i < chunks.size(); ++i) {
    int isVideo = -1, isKey = -1;
    ASSERT_EQ(avi.GetMediaFrame(buf.data(), int(buf.size()), &isVideo, &isKey), int(chunks[i].data.size())) << i;
    EXPECT_EQ(isVideo, chunks[i].video ? 1 : 0) << i;
    EXPECT_EQ(isKey, chunks[i].key ? 1 : 0) << i;
    EXPECT_TRUE(std::equal(chunks[i].data.begin(), chunks[i].data.end(), buf.begin())) << i;
  }
  int isVideo, isKey;
  EXPECT_EQ(avi.GetMediaFrame(buf.data(), int(buf.size()), &isVideo, &isKey), CMarvexAviFile::kEnd);
}

TEST_F(AviFile, Mpeg4VideoOnlyAndAacHeaders) {
  AviSpec spec;
  spec.h264 = false;
  std::vector<AviChunk> chunks;
  for (int i = 0; i < 10; ++i) {
    AviChunk c;
    c.key = i == 0;
    c.data = {0, 0, 1, 0xB6, uint8_t(c.key ? 0x10 : 0x50), 9, 9};
    if (i == 0) {
      const std::vector<uint8_t> vol = {0,    0,    1,    1,    0,    0,    1,    0x20, 8,
                                        0xC8, 0x0D, 0x60, 0x2C, 0x10, 0xB1, 0x41, 0x21, 0x0F};
      c.data.insert(c.data.begin(), vol.begin(), vol.end());
      c.data.resize(40, 0);
    }
    chunks.push_back(c);
  }
  CMarvexAviFile avi;
  ASSERT_EQ(avi.Open(Save(WriteAvi(spec, chunks), "rec-vv.avi").c_str()), 1);
  EXPECT_EQ(avi.Duration(), 1);  // 10 frames at 25: at least 1 s
  char kind = 0;
  VIDEO_MEDIA_INFO v;
  avi.GetMediaInfo(&kind, &v, nullptr);
  EXPECT_EQ(kind, kAviVideoOnlyKind);
  EXPECT_STREQ(v.szCodecName, "MP4V");
  EXPECT_EQ(v.nConfigLen, 18);

  // AAC describes the 16-bit samples its decoder gives and the sound output is
  // opened with, mono as stereo (the header's channels x 8 would play a mono
  // recording as noise at twice its length).
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    AviSpec aac;
    aac.audio = true;
    aac.aac = true;
    aac.sampleRate = 16000;
    aac.channels = channels;
    CMarvexAviFile withAac;
    ASSERT_EQ(withAac.Open(Save(WriteAvi(aac, H264RecordChunks(25, 25, true))).c_str()), 1);
    AUDIO_MEDIA_INFO a;
    withAac.GetMediaInfo(nullptr, nullptr, &a);
    EXPECT_STREQ(a.szCodecName, "AAC");
    EXPECT_EQ(a.nSampleRate, 16000);
    EXPECT_EQ(a.nChannels, channels);
    EXPECT_EQ(a.nBitsPerSample, 16);
    EXPECT_EQ(a.nBitRate, 16000 * channels);
  }
}

using Bytes = std::vector<uint8_t>;
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The configuration in front of the first key picture, by encoder: the
// platform's own PPS 00 00 00 01 28 CE by the fixed rule, other parameter sets
// unit by unit (never into the picture), the fixed defaults only for data
// without start codes.
TEST(MarvexConfiguration, H264LengthsByEncoder) {
  const Bytes sps = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x0B, 0xDA, 0x0B, 0x13, 0xB0, 0x11, 0,
                     0, 3, 0, 1, 0,    0,    3,    0,    0x32, 0x8F, 0x14, 0x2A, 0xA0};  // 27 bytes
  const Bytes pps = {0, 0, 0, 1, 0x68, 0xCE, 0x0F, 0xC8};
  const Bytes pps28 = {0, 0, 0, 1, 0x28, 0xCE, 0x3C, 0x80, 0x11};  // its fifth byte lies beyond the rule
  const Bytes sei = {0, 0, 1, 6, 5, 2, 0x11, 0x22, 0x80};          // three-byte start code
  const Bytes aud = {0, 0, 0, 1, 9, 0x10};
  const Bytes longSei = Cat({{0, 0, 0, 1, 6, 5}, Bytes(300, 0x11)});
  const Bytes idr = Cat({{0, 0, 0, 1, 0x65, 0x88}, Bytes(300, 0x5A)});
  struct Case {
    const char* name;
    Bytes chunk;
    int width, length, ppsOffset;
  } cases[] = {
      {"x264", Cat({sps, pps, idr}), 352, 35, -1},
      {"platform pps", Cat({sps, pps28, idr}), 352, 35, 27},
      {"delimiter and sei", Cat({aud, sps, pps, sei, idr}), 352, 50, -1},
      {"sei past the window", Cat({sps, pps, longSei, idr}), 352, 35, -1},
      {"picture first", idr, 704, 0, -1},
      {"too short to be one", Cat({aud, idr}), 352, 0, -1},
      {"no start code, wide", Bytes(300, 0x5A), 704, 114, -1},
      {"no start code", Bytes(300, 0x5A), 640, 86, -1},
  };
  for (const Case& c : cases) {
    const size_t n = std::min<size_t>(256, c.chunk.size());
    int pps = -2;
    EXPECT_EQ(zq::MarvexH264ConfigLength(c.chunk.data(), n, c.width, &pps), c.length) << c.name;
    EXPECT_EQ(pps, c.ppsOffset) << c.name;
  }
}

TEST(MarvexConfiguration, Mpeg4LengthsAndKeyFramesByEncoder) {
  const Bytes vo1 = {0, 0, 1, 1}, vo0 = {0, 0, 1, 0};
  const Bytes vol14 = {0, 0, 1, 0x20, 8, 0xC8, 0x0D, 0x60, 0x2C, 0x10, 0xB1, 0x41, 0x21, 0x0F};
  const Bytes vol15 = {0, 0, 1, 0x20, 0, 0xC4, 0x8D, 0x88, 0, 0xCD, 0x05, 0x84, 0x12, 0x14, 0x43};
  const Bytes vos = {0, 0, 1, 0xB0, 1}, visual = {0, 0, 1, 0xB5, 0x89, 0x13}, visual10 = {0, 0, 1, 0xB5, 9};
  const Bytes user = {0, 0, 1, 0xB2, 'L', 'a', 'v', 'c', 0}, gov = {0, 0, 1, 0xB3, 0, 0x10, 7};
  const Bytes iVop = Cat({{0, 0, 1, 0xB6, 0x10}, Bytes(40, 0x33)}),
              pVop = Cat({{0, 0, 1, 0xB6, 0x50}, Bytes(40, 0x33)});
  struct Case {
    const char* name;
    Bytes chunk;
    int length;
    bool key;
  } cases[] = {
      {"platform, object 1 first", Cat({vo1, vol14, iVop}), 18, true},
      {"platform, sequence first", Cat({vos, visual10, vo1, vol15, iVop}), 29, true},
      {"ffmpeg, object 0 first", Cat({vo0, vol15, user, gov, iVop}), 28, true},
      {"ffmpeg, sequence first", Cat({vos, visual, vo0, vol15, gov, iVop}), 30, true},
      {"layer first, predicted", Cat({vol15, user, pVop}), 24, false},
      {"group of VOPs", Cat({gov, iVop}), 0, true},
      {"group of VOPs, predicted", Cat({gov, pVop}), 0, false},
      {"VOP", iVop, 0, true},
      {"headers only: the last may be cut", Cat({vo0, vol15, user}), 19, false},
      {"no start code", Bytes(60, 0x33), 0, false},
  };
  for (const Case& c : cases) {
    const size_t n = std::min<size_t>(256, c.chunk.size());
    EXPECT_EQ(zq::MarvexMp4vConfigLength(c.chunk.data(), n), c.length) << c.name;
    EXPECT_EQ(zq::IsMarvexMp4vKey(c.chunk.data(), c.chunk.size()), c.key) << c.name;
  }
}

TEST_F(AviFile, SeekingBySecond) {
  AviSpec spec;
  const auto chunks = H264RecordChunks(100, 25, false);  // key frames 0, 25, 50, 75
  CMarvexAviFile avi;
  ASSERT_EQ(avi.Open(Save(WriteAvi(spec, chunks)).c_str()), 1);
  ASSERT_EQ(avi.Duration(), 4);
  EXPECT_EQ(avi.GetKeyFrameIndex(), 0);
  EXPECT_EQ(avi.SeekTimeOffset(4), -1);  // not below the duration
  std::vector<unsigned char> buf(4096);
  int isVideo, isKey;
  for (int second : {3, 1, 2}) {
    ASSERT_EQ(avi.SeekTimeOffset(unsigned(second)), 0);
    EXPECT_EQ(avi.GetKeyFrameIndex(), second);
    ASSERT_GT(avi.GetMediaFrame(buf.data(), int(buf.size()), &isVideo, &isKey), 0);
    EXPECT_EQ(isKey, 1);
    EXPECT_EQ(buf[5], second * 25);  // the key frame of that second
  }
  CMarvexAviFile closed;
  EXPECT_EQ(closed.SeekTimeOffset(0), -1);
  EXPECT_EQ(closed.GetMediaFrame(buf.data(), 4096, &isVideo, &isKey), CMarvexAviFile::kNoFile);
}

TEST_F(AviFile, DamagedFiles) {
  AviSpec threeStreams;
  threeStreams.streams = 3;
  CMarvexAviFile avi;
  EXPECT_EQ(avi.Open(Save(WriteAvi(threeStreams, H264RecordChunks(10, 5, false))).c_str()), 0);
  EXPECT_EQ(avi.Open((folder_ + "/missing.avi").c_str()), 0);
  EXPECT_EQ(avi.Open(nullptr), 0);

  // Garbage between two chunks is passed over.
  AviSpec garbage;
  garbage.garbage = {{1, {0x12, 0x34, '0', '0', 'd', 0x99, 0x77}}};
  const auto chunks = H264RecordChunks(5, 5, false);
  ASSERT_EQ(avi.Open(Save(WriteAvi(garbage, chunks)).c_str()), 1);
  std::vector<unsigned char> buf(4096);
  int isVideo, isKey;
  for (size_t i = 0; i < chunks.size(); ++i) {
    ASSERT_EQ(avi.GetMediaFrame(buf.data(), int(buf.size()), &isVideo, &isKey), int(chunks[i].data.size())) << i;
    EXPECT_TRUE(std::equal(chunks[i].data.begin(), chunks[i].data.end(), buf.begin())) << i;
  }
  EXPECT_EQ(avi.GetMediaFrame(buf.data(), int(buf.size()), &isVideo, &isKey), CMarvexAviFile::kEnd);

  // A chunk longer than the reader takes, or than the caller's buffer.
  std::vector<AviChunk> big = H264RecordChunks(2, 2, false);
  big[1].data.resize(5000, 7);
  ASSERT_EQ(avi.Open(Save(WriteAvi(AviSpec{}, big)).c_str()), 1);
  ASSERT_GT(avi.GetMediaFrame(buf.data(), int(buf.size()), &isVideo, &isKey), 0);
  EXPECT_EQ(avi.GetMediaFrame(buf.data(), int(buf.size()), &isVideo, &isKey), CMarvexAviFile::kTooLong);

  // A frame-rate field of 0 is 25; a huge one is held to 100.
  for (auto [rate, want] : {std::pair{0, 25}, std::pair{100000, 100}}) {
    AviSpec s;
    s.rate = rate;
    ASSERT_EQ(avi.Open(Save(WriteAvi(s, H264RecordChunks(200, 25, false))).c_str()), 1);
    EXPECT_EQ(avi.FrameRate(), want);
  }
}

// One damaged chunk costs the pictures up to the next key picture (the
// decoder would draw the rest against one it never had); the sound plays on,
// and so does the rest of the file.
TEST_F(AviFile, ADamagedChunkCostsThePicturesUpToTheNextKeyPicture) {
  using zq_test::Damage;
  constexpr int kFrames = 40, kGop = 10;
  struct Case {
    const char* name;
    int chunk;  // the video chunk damaged
    Damage damage;
    int resumesAt;  // the key picture reading goes on with
  } cases[] = {
      {"length past the limit", 15, Damage::kLengthPastTheLimit, 20},
      {"length past the data", 15, Damage::kLengthPastTheData, 20},
      {"length short", 15, Damage::kLengthShort, 20},
      {"id", 15, Damage::kId, 20},
      {"a key picture's length", 20, Damage::kLengthPastTheLimit, 30},
      {"random bytes over three pictures", 15, Damage::kRandomBytes, 20},
      {"the last picture", 39, Damage::kLengthPastTheData, 40},
  };
  AviSpec spec;
  spec.audio = true;
  const std::vector<uint8_t> whole = WriteAvi(spec, H264RecordChunks(kFrames, kGop, true));
  std::vector<unsigned char> buf(CMarvexAviFile::kMaxChunk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = whole;
    ASSERT_TRUE(zq_test::DamageVideoChunk(bytes, c.chunk, c.damage, 400));
    CMarvexAviFile avi;
    ASSERT_EQ(avi.Open(Save(bytes).c_str()), 1);
    std::vector<int> frames, want;
    int sounds = 0, r, isVideo, isKey, reads = 0;
    while ((r = avi.GetMediaFrame(buf.data(), int(buf.size()), &isVideo, &isKey)) != CMarvexAviFile::kEnd) {
      ASSERT_LT(++reads, 1000);
      if (r == CMarvexAviFile::kTooLong) continue;
      ASSERT_GT(r, 0);
      if (isVideo)
        frames.push_back(buf[frames.empty() ? 23 : 5]);
      else
        ++sounds;
    }
    for (int i = 0; i < kFrames; ++i)
      if (i < c.chunk || i >= c.resumesAt) want.push_back(i);
    EXPECT_EQ(frames, want);
    // The random bytes spoil the heads of two sound chunks besides the pictures'.
    EXPECT_GE(sounds, c.damage == Damage::kRandomBytes ? kFrames - 3 : kFrames);
    EXPECT_LE(sounds, kFrames);
  }
}

// Cut at every byte near each chunk boundary and inside the index: the reader
// either refuses the file or reads to a negative result, never looping.
TEST_F(AviFile, CutAnywhere) {
  AviSpec spec;
  spec.audio = true;
  const std::vector<uint8_t> whole = WriteAvi(spec, H264RecordChunks(6, 3, true));
  std::vector<size_t> cuts = {0, 40, 88, 5000, 9895, 9896, 9897};
  for (size_t at = 9896; at < whole.size(); at += 7) cuts.push_back(at);
  std::vector<unsigned char> buf(4096);
  for (size_t cut : cuts) {
    std::vector<uint8_t> part(whole.begin(), whole.begin() + long(std::min(cut, whole.size())));
    CMarvexAviFile avi;
    if (avi.Open(Save(part).c_str()) != 1) continue;
    int results = 0, isVideo, isKey, r;
    while ((r = avi.GetMediaFrame(buf.data(), int(buf.size()), &isVideo, &isKey)) > 0) ASSERT_LT(++results, 100);
    EXPECT_LT(r, 0) << cut;
  }
  // Files cut inside the data still open when their index survives? No: the index is at the end.
  std::vector<uint8_t> noIndex(whole.begin(), whole.end() - 20);
  CMarvexAviFile avi;
  EXPECT_EQ(avi.Open(Save(noIndex).c_str()), 0);
}

TEST(AviKeyFrames, H264Table) {
  struct Case {
    std::vector<uint8_t> data;
    int want;
  };
  const Case cases[] = {
      {{0, 0, 0, 1, 0x65, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 1},
      {{0, 0, 0, 1, 0x41, 1, 2, 3}, 0},
      {{0, 0, 0, 1, 0x67, 1, 2}, 1},
      {{0, 0, 0, 1, 0x68, 1, 2}, 1},
      {{0, 0, 0, 1, 0x06, 1, 2}, 1},
      {{0, 0, 0, 1, 0x65, 1}, 0},
      {{0, 0, 1, 0x65, 1, 2, 3}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CMarvexAviFile::IsH264KeyFrame(c.data.data(), int(c.data.size())), c.want) << c.data.size();
}

}  // namespace
}  // namespace korvane::test
