// The control's video and audio decoders against a bare libavcodec decode
// and the G.711 formula.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "common/stream_frame_tail.h"
#include "silvang/g711_decoder_ctrl.h"
#include "silvang/mpeg4_decoder_ctrl.h"
#include "tests/common/picture_timing.h"
#include "tests/common/test_clips.h"
#include "tests/silvang/shown_picture.h"

using namespace silvang;

namespace {

bool WaitFor(const std::function<bool()>& cond, int ms = 10000) {
  for (int i = 0; i < ms / 5; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return cond();
}

struct VideoOwner : CVideoDecoderOwner {
  std::mutex m;
  std::vector<VIDEO_STREAM_PARAM> events;
  void OnStateEvent(int code, VIDEO_DECODER_EVENT* e) override {
    std::lock_guard<std::mutex> g(m);
    if (code == WM_MPEG4_STATEEVENT_MSG) events.push_back(*e->param);
  }
};

VIDEO_STREAM_PARAM Record(const char* codec, int w, int h, const std::vector<uint8_t>& config) {
  VIDEO_STREAM_PARAM p{};
  std::strncpy(p.codec, codec, sizeof p.codec - 1);
  p.width = w;
  p.height = h;
  p.framerate = 25;
  p.vol_length = static_cast<int>(config.size());
  if (!config.empty()) std::memcpy(p.vol_data, config.data(), config.size());
  return p;
}

// A frame as the sorter hands it on: the access unit and the trailer.
std::vector<uint8_t> WithTail(const std::vector<uint8_t>& au, uint32_t number, uint32_t lastKey) {
  std::vector<uint8_t> f = au;
  f.resize(au.size() + 16);
  WriteStreamFrameTail(f.data() + au.size(), 0, number, lastKey);
  return f;
}

// Sets the decoder up for the record, with the test as its reader, and waits for its codec.
void SetUpForReading(CMpeg4DecoderCtrl& dec, const VIDEO_STREAM_PARAM& param) {
  int ret = 1;
  dec.SetupDecoder(1024000, &param, sizeof param, &ret);
  ASSERT_EQ(ret, 0);
  dec.RegisterReader(1024000, 1024000, &ret);
  ASSERT_EQ(ret, 0);
  ASSERT_TRUE(WaitFor([&] { return dec.IsCodecOpen(); }));
}

struct ReadPicture {
  zq_test::Picture picture;
  FRAME_EXTRA_INFO info;
};
// Every picture waiting for the test's reader, cropped to width x height.
std::vector<ReadPicture> ReadWaiting(CMpeg4DecoderCtrl& dec, int width, int height) {
  std::vector<ReadPicture> read;
  void* pic = nullptr;
  int len = 0, infoLen = 16, err = 0;
  FRAME_EXTRA_INFO info{};
  while (dec.ReadOneFrame(1024000, 1024000, &pic, &len, &info, &infoLen, &err) == 0) {
    int32_t strides[4];
    std::memcpy(strides, pic, 16);
    const auto* y = static_cast<const uint8_t*>(pic) + 16;
    const uint8_t* v = y + size_t(strides[0]) * height;
    const uint8_t* u = v + size_t(strides[2]) * (height / 2);
    const uint8_t* planes[3] = {y, u, v};
    const int st[3] = {strides[0], strides[1], strides[2]};
    read.push_back({zq_test::CropPicture(planes, st, width, height), info});
  }
  return read;
}

struct VideoCase {
  const char* name;
  const char* encoder;
  const char* decoder;
  const char* codec;
  bool global_header;  // MPEG-4: the VOL only in the record, so the decoder puts it in front
  std::function<void(std::vector<std::vector<uint8_t>>&)> damage;
  std::set<int> expected;  // indices of the clip's pictures that come out
  bool interlaced = false;
};

std::set<int> Range(int from, int to) {
  std::set<int> s;
  for (int i = from; i < to; ++i) s.insert(i);
  return s;
}

TEST(SilvangVideoDecoder, PicturesEqualADirectDecode) {
  constexpr int kFrames = 30, kGop = 10;
  auto all = Range(0, kFrames);
  auto skip_from = [&](int from, int to) {
    auto s = all;
    for (int i = from; i < to; ++i) s.erase(i);
    return s;
  };
  const VideoCase cases[] = {
      {"h264", "libx264", "h264", "H264", false, nullptr, all},
      {"mpeg4 in-band VOL", "mpeg4", "mpeg4", "MP4V-ES", false, nullptr, all},
      {"mpeg4 VOL from the record", "mpeg4", "mpeg4", "MPEG4", true, nullptr, all},
      // A three-byte start code is refused; its successors wait for the next key frame.
      {"bad start code", "libx264", "h264", "H.264", false,
       [](auto& f) { f[4].erase(f[4].begin()); }, skip_from(4, 10)},
      // A frame number that skips one: dropped until the next key frame.
      {"gap", "libx264", "h264", "H264", false, [](auto& f) { f.erase(f.begin() + 13); }, skip_from(13, 20)},
      // Each picture filtered as shown, and the pictures after it decoded from the unfiltered one.
      {"interlaced h264", "libx264", "h264", "H264", false, nullptr, all, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zq_test::VideoClipSpec spec;
    spec.encoder = c.encoder;
    spec.frames = kFrames;
    spec.gop = kGop;
    spec.globalHeader = c.global_header;
    spec.interlaced = c.interlaced;
    const zq_test::Clip clip = zq_test::EncodeVideo(spec);
    std::vector<zq_test::Picture> direct;
    for (const auto& p : zq_test::DecodeDirect(c.decoder, clip)) {
      ASSERT_EQ(p.interlaced, c.interlaced);
      direct.push_back(silvang_test::AsShown(p));
    }
    ASSERT_EQ(direct.size(), static_cast<size_t>(kFrames));

    std::vector<std::vector<uint8_t>> frames;
    uint32_t lastKey = 0;
    for (int i = 0; i < kFrames; ++i) {
      if (clip.frames[i].key) lastKey = i + 1;
      frames.push_back(WithTail(clip.frames[i].data, i + 1, lastKey));
    }
    if (c.damage) c.damage(frames);

    VideoOwner owner;
    CMpeg4DecoderCtrl dec(&owner);
    const auto param = Record(c.codec, clip.width, clip.height, c.global_header ? clip.extradata : std::vector<uint8_t>{});
    ASSERT_NO_FATAL_FAILURE(SetUpForReading(dec, param));
    int ret = 1;
    for (const auto& f : frames) {
      // The time stamp carries the clip index, so each picture can be matched.
      STREAM_FRAME_TAIL t{};
      FindStreamFrameTail(f.data(), f.size(), &t);
      FRAME_EXTRA_INFO info{0, 0, static_cast<double>(t.dwFrameNo - 1)};
      dec.DecodeFrame(1024000, f.data(), static_cast<int>(f.size()), &info, sizeof info, &ret);
    }
    // The first read after a setup starts at the newest picture: earlier ones may be passed over.
    std::vector<int> got;
    const int last = *c.expected.rbegin();
    WaitFor([&] {
      for (const ReadPicture& r : ReadWaiting(dec, clip.width, clip.height)) {
        const int index = static_cast<int>(r.info.timestamp);
        EXPECT_EQ(r.picture.Checksum(), direct.at(index).Checksum()) << "picture " << index;
        got.push_back(index);
      }
      return !got.empty() && got.back() == last;
    });
    ASSERT_FALSE(got.empty());
    std::vector<int> want;
    for (int i : c.expected)
      if (i >= got.front()) want.push_back(i);
    EXPECT_EQ(got, want);
    EXPECT_GE(got.size() + 6, c.expected.size());
    ASSERT_FALSE(owner.events.empty());
    EXPECT_EQ(owner.events[0].width, clip.width);
    EXPECT_EQ(owner.events[0].height, clip.height);
    EXPECT_EQ(owner.events[0].colors, 32);
    EXPECT_EQ(dec.CloseDecoder(1024000, &ret), -1);
    EXPECT_EQ(dec.CloseDecoder(0, &ret), 0);
  }
}

// Pictures come in display order, each with the stamp and key flag of the
// frame it was coded in, also those a stream with B-frames gives out of a
// later frame; without B-frames each comes before the next frame is given.
// (The first read starts at the newest picture, and the codec
// keeps the last ones of a stream with B-frames: a few may be missing at
// either end.)
TEST(SilvangVideoDecoder, PicturesKeepTheirOwnFramesStampAndKeyFlag) {
  for (const zq_test::TimingCase& c : zq_test::TimingCases()) {
    if (c.rate < 25 || c.codec.encoder == std::string("libx265")) continue;  // no rate here; no H.265
    SCOPED_TRACE(zq_test::TimingCaseName(c));
    const zq_test::Clip clip = zq_test::TimingClip(c);
    std::vector<int> keyOf(clip.frames.size());
    for (const auto& f : clip.frames) keyOf.at(size_t(f.pts)) = f.key ? 1 : 0;
    VideoOwner owner;
    CMpeg4DecoderCtrl dec(&owner);
    ASSERT_NO_FATAL_FAILURE(SetUpForReading(dec, Record(c.codec.name, clip.width, clip.height, {})));
    int ret = 1;
    std::vector<int> numbers;
    auto read = [&] {
      for (const ReadPicture& r : ReadWaiting(dec, clip.width, clip.height)) {
        const zq_test::Picture& p = r.picture;
        const int number = zq_test::ReadPictureNumber([&](int x) { return p.y[size_t(p.height / 2) * p.width + x]; });
        ASSERT_GE(number, 0);
        ASSERT_LT(size_t(number), keyOf.size());
        EXPECT_EQ(r.info.timestamp, number * 40.0) << "the stamp of picture " << number;
        EXPECT_EQ(r.info.frame_type, keyOf[size_t(number)]) << "the key flag of picture " << number;
        numbers.push_back(number);
      }
    };
    for (const auto& f : clip.frames) {
      // Never ahead of the reader by more than the output ring holds.
      ASSERT_TRUE(WaitFor([&] {
        read();
        return dec.GetBufferedCount(1024000, 1024000) < 4;
      }));
      const FRAME_EXTRA_INFO info{f.key ? 1 : 0, 0, double(f.pts) * 40};
      dec.DecodeFrame(1024000, f.data.data(), static_cast<int>(f.data.size()), &info, sizeof info, &ret);
      if (c.bframes == 0) {  // its picture comes before any further frame
        EXPECT_TRUE(WaitFor([&] {
          read();
          return !numbers.empty() && numbers.back() == f.pts;
        })) << "picture "
            << f.pts << " not given on its own frame";
      }
    }
    const int last = int(clip.frames.size()) - 3;
    WaitFor([&] {
      read();
      return !numbers.empty() && numbers.back() >= last;
    });
    ASSERT_FALSE(numbers.empty());
    EXPECT_GE(numbers.back(), last);
    EXPECT_LE(numbers.front(), 2);
    for (size_t k = 1; k < numbers.size(); ++k) EXPECT_EQ(numbers[k], numbers[k - 1] + 1) << "in display order";
    EXPECT_EQ(dec.CloseDecoder(1024000, &ret), -1);
  }
}

TEST(SilvangVideoDecoder, SetupChecksTheRecord) {
  struct Case {
    int config_length, width, framerate, length, expect;
  } cases[] = {{17, 352, 25, 312, -1}, {0, 352, 25, 312, 0},  {18, 352, 25, 312, 0}, {257, 352, 25, 312, -1},
               {0, 0, 25, 312, -1},    {0, 352, 0, 312, -1},  {0, 352, 25, 311, -3}};
  for (const auto& c : cases) {
    CMpeg4DecoderCtrl dec(nullptr);
    auto p = Record("H264", c.width, 288, std::vector<uint8_t>(c.config_length > 256 ? 0 : c.config_length, 1));
    p.vol_length = c.config_length;
    p.framerate = c.framerate;
    int ret = 99;
    dec.SetupDecoder(1, &p, c.length, &ret);
    EXPECT_EQ(ret, c.expect) << c.config_length << " " << c.width << " " << c.framerate << " " << c.length;
  }
  CMpeg4DecoderCtrl dec(nullptr);
  int ret = 0;
  dec.SetupDecoder(1, nullptr, 312, &ret);
  EXPECT_EQ(ret, -4);
  FRAME_EXTRA_INFO info{};
  dec.DecodeFrame(1, "x", 1, &info, sizeof info, &ret);
  EXPECT_EQ(ret, -3);  // never set up
  dec.DecodeFrame(1, "x", 1, &info, 15, &ret);
  EXPECT_EQ(ret, -2);
}

TEST(SilvangVideoDecoder, DeinterlaceFiltersOddLinesOnly) {
  // Lines alternate 0 and 200: the odd lines take the [-1 4 2 4 -1] / 8 of their column.
  uint8_t src[5 * 4], plane[5 * 4];
  for (int y = 0; y < 5; ++y) std::memset(src + y * 4, y % 2 ? 200 : 0, 4);
  std::memcpy(plane, src, sizeof plane);
  DeinterlaceOddLines(src, plane, 4, 4, 5);
  EXPECT_EQ(plane[0], 0);
  EXPECT_EQ(plane[4], (-0 + 0 + 2 * 200 + 0 - 200 + 4) >> 3);  // line 1 (line -1 is line 0)
  EXPECT_EQ(plane[8], 0);
  EXPECT_EQ(plane[12], (-200 + 0 + 2 * 200 + 0 - 0 + 4) >> 3);  // line 3 (line 5 is line 4)
  for (int y = 0; y < 5; ++y) EXPECT_EQ(src[y * 4], y % 2 ? 200 : 0) << "the source is only read";
}

struct AudioOwner : CAudioDecoderOwner {
  std::atomic<int> events{0};
  AUDIO_STREAM_PARAM last{};
  void OnAudioStateEvent(long, int code, void* record, int length) override {
    if (code == 1 && length == 52) {
      std::memcpy(&last, record, 52);
      ++events;
    }
  }
};

int16_t MulawToLinear(uint8_t u) {
  u = ~u;
  int t = ((u & 0x0F) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

AUDIO_STREAM_PARAM AudioRecord(const char* codec, int rate, int channels) {
  AUDIO_STREAM_PARAM p{};
  std::strncpy(p.codec, codec, sizeof p.codec - 1);
  p.samplerate = rate;
  p.bitspersample = 16;
  p.channels = channels;
  return p;
}

// Every PCM block the decoder has ready, concatenated.
std::vector<int16_t> DrainPcm(CG711DecoderCtrl& dec, size_t samples) {
  std::vector<int16_t> pcm;
  WaitFor([&] {
    std::vector<uint8_t> buf(65536);  // a frame of six-channel sound is 12 KB
    int size = static_cast<int>(buf.size()), infoLen = 16, err = 0;
    FRAME_EXTRA_INFO info{};
    while (dec.ReadOneFrame(7, 8, buf.data(), &size, &info, &infoLen, &err) == 0) {
      const auto* s = reinterpret_cast<const int16_t*>(buf.data());
      pcm.insert(pcm.end(), s, s + size / 2);
      size = static_cast<int>(buf.size());
    }
    return pcm.size() >= samples;
  });
  return pcm;
}

TEST(SilvangAudioDecoder, MulawFollowsTheG711Table) {
  AudioOwner owner;
  CG711DecoderCtrl dec(&owner);
  const auto p = AudioRecord("PCMU", 8000, 1);
  int ret = 1;
  dec.SetupDecoder(7, &p, sizeof p, &ret);
  ASSERT_EQ(ret, 0);
  dec.RegisterReader(7, 8, &ret);
  std::vector<uint8_t> codes(256);
  for (int i = 0; i < 256; ++i) codes[i] = static_cast<uint8_t>(i);
  codes.resize(codes.size() + 16);
  WriteStreamFrameTail(codes.data() + 256, 0, 1, 1);  // cut off before decoding
  FRAME_EXTRA_INFO info{1, 0, 0};
  dec.DecodeFrame(7, codes.data(), static_cast<int>(codes.size()), &info, sizeof info, &ret);
  const auto pcm = DrainPcm(dec, 256);
  ASSERT_EQ(pcm.size(), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(pcm[i], MulawToLinear(static_cast<uint8_t>(i))) << i;
  EXPECT_EQ(owner.events, 1);
  EXPECT_STREQ(owner.last.codec, "PCMU");
  // A short buffer and a foreign stream id are refused.
  std::vector<uint8_t> small(100);
  int size = 100, infoLen = 16, err = 0;
  dec.ReadOneFrame(7, 8, small.data(), &size, &info, &infoLen, &err);
  EXPECT_EQ(err, -1);
  size = 4096;
  std::vector<uint8_t> big(4096);
  dec.ReadOneFrame(9, 8, big.data(), &size, &info, &infoLen, &err);
  EXPECT_EQ(err, -4);
}

TEST(SilvangAudioDecoder, StopsReadingWith8BlocksUnread) {
  CG711DecoderCtrl dec(nullptr);
  const auto p = AudioRecord("G.711U", 8000, 1);
  int ret = 1;
  dec.SetupDecoder(7, &p, sizeof p, &ret);
  dec.RegisterReader(7, 8, &ret);
  std::vector<uint8_t> frame(320, 0x55);
  FRAME_EXTRA_INFO info{1, 0, 0};
  for (int i = 0; i < 12; ++i) dec.DecodeFrame(7, frame.data(), 320, &info, sizeof info, &ret);
  ASSERT_TRUE(WaitFor([&] { return dec.OutputRing()->GetCount(8) >= 8; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(dec.OutputRing()->GetCount(8), 8);
  EXPECT_EQ(dec.GetBufferedCount(7, 8), 12);  // 4 still in the input ring
}

// The record's channel count, which the sound output opens with: mono (which
// FAAD2 gives as two channels), six (which it mixes down to two), and a record
// that says six for a stream of two.
TEST(SilvangAudioDecoder, AacKeepsTheStreamsChannelCount) {
  struct Case {
    int rate, channels, streamChannels;
  };
  for (Case c : {Case{16000, 1, 1}, Case{48000, 6, 6}, Case{48000, 6, 2}}) {
    for (bool adts : {false, true}) {
      SCOPED_TRACE(std::to_string(c.channels) + "/" + std::to_string(c.streamChannels) + (adts ? " adts" : " raw"));
      const auto clip = zq_test::EncodeAac(c.rate, c.streamChannels, 12);
      CG711DecoderCtrl dec(nullptr);
      const auto p = AudioRecord("MPEG4-GENERIC", c.rate, c.channels);
      int ret = 1;
      dec.SetupDecoder(7, &p, sizeof p, &ret);
      ASSERT_EQ(ret, 0);
      dec.RegisterReader(7, 8, &ret);
      FRAME_EXTRA_INFO info{1, 0, 0};
      std::thread feed([&] {
        for (const auto& f : clip.frames) {
          const auto data = adts ? zq_test::WithAdts(f, c.rate, c.streamChannels) : f;
          dec.DecodeFrame(7, data.data(), static_cast<int>(data.size()), &info, sizeof info, &ret);
        }
      });
      const size_t frame = size_t(clip.frameSamples) * size_t(c.channels);  // samples of one AAC frame
      const size_t want = (clip.frames.size() - 2) * frame;
      const auto pcm = DrainPcm(dec, want);
      feed.join();
      EXPECT_GE(pcm.size(), want);
      EXPECT_LE(pcm.size(), clip.frames.size() * frame);
      EXPECT_EQ(pcm.size() % size_t(c.channels), 0u);
      int64_t energy = 0;
      for (int16_t s : pcm) energy += std::abs(s);
      EXPECT_GT(energy, 0);
    }
  }
}

}  // namespace
