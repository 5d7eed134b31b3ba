// The video decoders against libavcodec decoding the same clips directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "decoder_test_util.h"
#include "player/frame_path.h"
#include "player/h265_decoder.h"
#include "tests/common/picture_timing.h"

namespace zqplayer::test {
namespace {

struct Frames {
  std::vector<std::vector<uint8_t>> data;
  std::vector<int> keys;
};

// The decoder the player makes for a codec name.
std::unique_ptr<CMpeg4DecoderCtrl> MakeDecoder(const char* codec, RecordingOwner* owner) {
  if (IsH265CodecName(codec)) return std::make_unique<CH265DecoderClass>(owner);
  return std::make_unique<CMpeg4DecoderCtrl>(owner);
}

Frames FromClip(const Clip& clip) {
  Frames f;
  for (const EncodedFrame& e : clip.frames) {
    f.data.push_back(e.data);
    f.keys.push_back(e.key ? 1 : 0);
  }
  return f;
}

std::vector<uint64_t> Sums(const std::vector<Picture>& pictures) {
  std::vector<uint64_t> s;
  for (const Picture& p : pictures) s.push_back(p.Checksum());
  return s;
}

// Our pictures are the direct decode's, in order. A reader that starts after
// two pictures are queued begins at the newer one, and a live decoder is not
// drained at the end, so up to two may be missing at either end.
constexpr size_t kMissingAtEnds = 4;
size_t Least(size_t expected) { return expected > kMissingAtEnds ? expected - kMissingAtEnds : 0; }

void ExpectSamePictures(const std::vector<Picture>& ours, const std::vector<Picture>& direct) {
  ASSERT_FALSE(ours.empty());
  ASSERT_GE(ours.size() + kMissingAtEnds, direct.size());
  auto a = Sums(ours), b = Sums(direct);
  size_t skip = 0;
  while (skip < 2 && skip < b.size() && b[skip] != a[0]) ++skip;
  ASSERT_LE(a.size() + skip, b.size());
  EXPECT_EQ(a, std::vector<uint64_t>(b.begin() + skip, b.begin() + skip + a.size()));
}

// As above, with the direct decode's pictures [from, to) left out: those the decoder dropped.
void ExpectSamePicturesWithout(const std::vector<Picture>& ours, const std::vector<Picture>& direct, size_t from,
                               size_t to) {
  std::vector<Picture> expected(direct.begin(), direct.begin() + long(from));
  expected.insert(expected.end(), direct.begin() + long(to), direct.end());
  ExpectSamePictures(ours, expected);
}

// least: the fewest pictures the test accepts, waited for.
std::vector<Picture> RunDecoder(CMpeg4DecoderCtrl& dec, RecordingOwner& owner, const VIDEO_MEDIA_INFO& info,
                                const Frames& frames, size_t least, PictureReader** keepReader = nullptr) {
  int r = -9;
  EXPECT_EQ(dec.SetupDecoder(1, &info, sizeof info, &r), 0);
  EXPECT_TRUE(WaitFor([&] { return dec.IsAcceptingFrames() == 1; }));
  auto reader = std::make_unique<PictureReader>(dec, owner);
  Push(dec, frames.data, frames.keys, [&] { return reader->Count(); });
  Settle(dec, *reader, least);
  reader->Stop();
  auto pictures = reader->Pictures();
  if (keepReader) *keepReader = reader.release();
  return pictures;
}

TEST(VideoDecoder, H264MatchesDirectDecodeWithRecordLayoutAndEvent) {
  Clip clip = EncodeVideo("libx264", 352, 288, 30, 10);
  RecordingOwner owner;
  CMpeg4DecoderCtrl dec(&owner);
  PictureReader* reader = nullptr;
  auto direct = DecodeDirect("h264", clip);
  auto ours = RunDecoder(dec, owner, VideoRecord("h264", 352, 288), FromClip(clip), Least(direct.size()), &reader);
  std::unique_ptr<PictureReader> keep(reader);
  ExpectSamePictures(ours, direct);
  EXPECT_EQ(dec.IsH264(), 1);
  // Record: strides Y, U, V, 0, then Y, V, U planes.
  const DECODED_PICTURE_HEADER& h = reader->firstHeader;
  EXPECT_GE(h.nStrideY, 352);
  EXPECT_EQ(h.nStrideU, h.nStrideV);
  EXPECT_GE(h.nStrideU, 176);
  EXPECT_EQ(h.nStride4, 0);
  EXPECT_EQ(reader->firstLength, 16 + 288 * h.nStrideY + 288 * h.nStrideU / 2 + 288 * h.nStrideV / 2);
  EXPECT_EQ(owner.Events(), (std::vector<std::pair<int, int>>{{352, 288}}));
  EXPECT_EQ(owner.eventId, 1);
  EXPECT_EQ(owner.depth, 32);
  int r = 0;
  EXPECT_EQ(dec.CloseDecoder(1, &r), -1);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(dec.GetDecoderId(), 0);
}

TEST(VideoDecoder, Mpeg4GetsItsConfigurationInFront) {
  Clip clip = EncodeVideo("mpeg4", 320, 240, 20, 10, "yuv420p", true);
  ASSERT_GE(clip.extradata.size(), 18u);
  ASSERT_LE(clip.extradata.size(), 256u);
  RecordingOwner owner;
  CMpeg4DecoderCtrl dec(&owner);
  auto direct = DecodeDirect("mpeg4", clip);
  auto ours =
      RunDecoder(dec, owner, VideoRecord("MP4V-ES", 320, 240, clip.extradata), FromClip(clip), Least(direct.size()));
  ExpectSamePictures(ours, direct);
  EXPECT_EQ(dec.IsH264(), 0);
}

TEST(VideoDecoder, H265MatchesDirectDecode) {
  Clip clip = EncodeVideo("libx265", 320, 240, 20, 10);
  RecordingOwner owner;
  CH265DecoderClass dec(&owner);
  auto direct = DecodeDirect("hevc", clip);
  auto ours = RunDecoder(dec, owner, VideoRecord("H265", 320, 240), FromClip(clip), Least(direct.size()));
  ExpectSamePictures(ours, direct);
  EXPECT_EQ(owner.Events(), (std::vector<std::pair<int, int>>{{320, 240}}));
}

TEST(VideoDecoder, OtherLayoutsAndDepthsAreConvertedTo420) {
  struct Case {
    const char* encoder;
    const char* pixFmt;
    const char* codec;
    const char* decoder;
  };
  for (Case c : {Case{"libx264", "yuv422p", "H264", "h264"}, Case{"libx265", "yuv420p10le", "h265", "hevc"}}) {
    SCOPED_TRACE(c.pixFmt);
    Clip clip = EncodeVideo(c.encoder, 256, 144, 12, 6, c.pixFmt);
    RecordingOwner owner;
    std::unique_ptr<CMpeg4DecoderCtrl> dec = MakeDecoder(c.codec, &owner);
    PictureReader* reader = nullptr;
    auto direct = DecodeDirect(c.decoder, clip);
    auto ours = RunDecoder(*dec, owner, VideoRecord(c.codec, 256, 144), FromClip(clip), Least(direct.size()), &reader);
    std::unique_ptr<PictureReader> keep(reader);
    ExpectSamePictures(ours, direct);
    EXPECT_LT(reader->firstHeader.nStrideU, reader->firstHeader.nStrideY);  // 4:2:0 planes
  }
}

TEST(VideoDecoder, SizeChangeRaisesEventAgain) {
  Clip a = EncodeVideo("libx264", 352, 288, 10, 10);
  Clip b = EncodeVideo("libx264", 176, 144, 10, 10);
  Frames f = FromClip(a), fb = FromClip(b);
  f.data.insert(f.data.end(), fb.data.begin(), fb.data.end());
  f.keys.insert(f.keys.end(), fb.keys.begin(), fb.keys.end());
  RecordingOwner owner;
  CMpeg4DecoderCtrl dec(&owner);
  auto ours = RunDecoder(dec, owner, VideoRecord("H.264", 352, 288), f, Least(f.data.size()));
  EXPECT_EQ(owner.Events(), (std::vector<std::pair<int, int>>{{352, 288}, {176, 144}}));
  ASSERT_FALSE(ours.empty());
  EXPECT_EQ(ours.back().width, 176);
  EXPECT_EQ(owner.width.load(), 176);
}

// Frames numbered by their trailer; one non-key frame never arrives.
TEST(VideoDecoder, TrailerGapDropsUntilNextKeyFrame) {
  Clip clip = EncodeVideo("libx264", 192, 128, 30, 10);
  Frames f;
  uint32_t lastKey = 0;
  for (size_t i = 0; i < clip.frames.size(); ++i) {
    if (clip.frames[i].key) lastKey = uint32_t(i + 100);
    if (i == 13) continue;  // lost
    std::vector<uint8_t> d = clip.frames[i].data;
    d.resize(d.size() + 16);
    WriteStreamFrameTail(d.data() + d.size() - 16, 25, uint32_t(i + 100), lastKey);
    f.data.push_back(d);
    f.keys.push_back(0);  // the trailer decides
  }
  RecordingOwner owner;
  CMpeg4DecoderCtrl dec(&owner);
  auto direct = DecodeDirect("h264", clip);
  auto ours = RunDecoder(dec, owner, VideoRecord("H264", 192, 128), f, Least(direct.size() - 7));
  ExpectSamePicturesWithout(ours, direct, 13, 20);
}

TEST(VideoDecoder, ScrambledFramesAreRestoredAndBadTrailersDropped) {
  Clip clip = EncodeVideo("libx264", 192, 128, 30, 10);
  Frames f = FromClip(clip);
  for (size_t i = 0; i < f.data.size(); ++i) {
    auto& d = f.data[i];
    const int p = FindScramblePosition(d.data(), int(d.size()), f.keys[i] != 0);
    SCRAMBLE_FRAME_TAIL t{kScrambleFrameTailTag, 0, 12, 24, 0, {0x5A, 0xA5, 1, 2, 3, 4, 0xFF, 0x80}};
    if (i == 10) t.byStride = 0;  // cannot be applied: this key frame is dropped, and its GOP with it
    const int start = (t.byStart + p) % 256;
    if (t.byStride)
      for (int at = start; at + t.byStride <= int(d.size()); at += t.byStride)
        for (int k = 0; k < 8; ++k) d[at + k] ^= t.byPattern[k];
    d.resize(d.size() + 16);
    std::memcpy(d.data() + d.size() - 16, &t, 16);
  }
  RecordingOwner owner;
  CMpeg4DecoderCtrl dec(&owner);
  auto direct = DecodeDirect("h264", clip);
  auto ours = RunDecoder(dec, owner, VideoRecord("H264", 192, 128), f, Least(direct.size() - 10));
  ExpectSamePicturesWithout(ours, direct, 10, 20);
}

// A frame that fails the start-code check is dropped alone: the decoder does
// not wait for the next key frame, so the frames behind it in its GOP are
// decoded (against a missing reference) and the next GOP matches again.
TEST(VideoDecoder, FramesWithoutAFourByteStartCodeAreDroppedAlone) {
  struct Case {
    const char* encoder;
    const char* decoder;
    const char* name;
    bool h265;
  } cases[] = {{"libx264", "h264", "H264", false}, {"libx265", "hevc", "H265", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clip clip = EncodeVideo(c.encoder, 192, 128, 30, 10);
    Frames f = FromClip(clip);
    ASSERT_FALSE(f.keys[5]);
    ASSERT_TRUE(HasStartCode4(f.data[5].data(), int(f.data[5].size())));
    f.data[5].erase(f.data[5].begin());  // 00 00 01 ...
    RecordingOwner owner;
    CH265DecoderClass h265(&owner);
    CMpeg4DecoderCtrl h264(&owner);
    CMpeg4DecoderCtrl& dec = c.h265 ? h265 : h264;
    auto ours = RunDecoder(dec, owner, VideoRecord(c.name, 192, 128), f, 26);
    auto direct = DecodeDirect(c.decoder, clip);
    // Waiting for the key frame would leave out frames 5 to 9 (25 pictures); only frame 5 goes.
    EXPECT_GE(ours.size(), 26u);
    auto sums = Sums(ours), want = Sums(direct);
    for (size_t i : {2, 3, 4, 20, 21, 22, 23, 24, 25, 26, 27})
      EXPECT_NE(std::find(sums.begin(), sums.end(), want[i]), sums.end()) << "picture " << i;
  }
}

// A reader that is behind is never lapped: with six pictures waiting the
// decoder stops and the frames wait in its input ring (all of them counted as
// waiting to be shown); once the reader has taken one, decoding goes on.
TEST(VideoDecoder, StopsDecodingWhileSixPicturesWait) {
  struct Case {
    const char* encoder;
    const char* codec;
  } cases[] = {{"libx264", "H264"}, {"libx265", "h265"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    Clip clip = EncodeVideo(c.encoder, 160, 96, 20, 20);
    Frames f = FromClip(clip);
    RecordingOwner owner;
    std::unique_ptr<CMpeg4DecoderCtrl> dec = MakeDecoder(c.codec, &owner);
    VIDEO_MEDIA_INFO info = VideoRecord(c.codec, 1920, 1080);
    int r = -9;
    ASSERT_EQ(dec->SetupDecoder(1, &info, sizeof info, &r), 0);
    ASSERT_TRUE(WaitFor([&] { return dec->IsAcceptingFrames() == 1; }));
    dec->RegisterReader(1, PictureReader::kReader, &r);
    for (size_t i = 0; i < f.data.size(); ++i)
      dec->DecodeFrame(1, f.data[i].data(), int(f.data[i].size()), f.keys[i], 1000.0 + 40.0 * i);
    COutputRingBuffer* q = dec->GetOutputQueue();
    ASSERT_TRUE(WaitFor([&] { return q->GetCount(PictureReader::kReader) >= 6; }));
    SleepMs(300);
    EXPECT_EQ(q->GetCount(PictureReader::kReader), 6);
    const int waiting = dec->GetInputCount();
    EXPECT_GE(waiting, 10);
    EXPECT_EQ(dec->GetWaitingCount(PictureReader::kReader), waiting + 6);
    // The render loop takes one picture: the decoder feeds again.
    void* pic = nullptr;
    int len = 0, rs = 16;
    PLAYER_FRAME_INFO rec{};
    dec->LockReadOneFrame(1, PictureReader::kReader, &pic, &len, &rec, &rs, &r);
    EXPECT_EQ(r, 0);
    // Pictures carry the stamps of the frames they come out of, whatever the codec.
    EXPECT_GE(rec.dTimeStamp, 1000.0);
    EXPECT_LE(rec.dTimeStamp, 1000.0 + 40.0 * 19);
    EXPECT_TRUE(WaitFor([&] { return dec->GetInputCount() < waiting; }));
  }
}

TEST(VideoDecoder, H265DecoderIsMadeForTheRecordsSizeRoundedTo32) {
  VIDEO_MEDIA_INFO info = VideoRecord("h265", 1920, 1080);
  int w = 0, h = 0;
  CH265DecoderClass::MaxPictureSize(info, &w, &h);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1088);
}

TEST(VideoDecoder, SetupChecksTheRecord) {
  struct Case {
    int configLen, width, fps, size;
    int want;
  };
  const Case cases[] = {
      {0, 352, 25, 536, 0},    {18, 352, 25, 536, 0}, {256, 352, 25, 536, 0}, {17, 352, 25, 536, -1},
      {257, 352, 25, 536, -1}, {0, 0, 25, 536, -1},   {0, 352, -1, 536, -1},  {0, 352, 25, 535, -3},
      {0, 352, 0, 536, 0},  // no frame rate described: the player takes it from the stream
  };
  for (const Case& c : cases) {
    CMpeg4DecoderCtrl dec(nullptr);
    VIDEO_MEDIA_INFO info = VideoRecord("H264", c.width, 288);
    info.nConfigLen = c.configLen;
    info.nFrameRate = c.fps;
    int r = 9;
    EXPECT_EQ(dec.SetupDecoder(1, &info, c.size, &r), c.want) << c.configLen << " " << c.width << " " << c.fps;
    EXPECT_EQ(r, c.want);
  }
  CMpeg4DecoderCtrl dec(nullptr);
  int r = 9;
  EXPECT_EQ(dec.SetupDecoder(1, nullptr, 536, &r), -4);
  EXPECT_EQ(dec.DecodeFrame(1, "x", 1, 1, 0), 1);  // no ring yet
  EXPECT_EQ(dec.CloseDecoder(0, &r), 0);
  EXPECT_EQ(r, 0);
  // A frame pushed before the thread has opened the codec is taken, and read once it is open.
  VIDEO_MEDIA_INFO info = VideoRecord("H264", 352, 288);
  ASSERT_EQ(dec.SetupDecoder(7, &info, sizeof info, &r), 0);
  const uint8_t frame[] = {0, 0, 0, 1, 0x65, 1, 2, 3};
  EXPECT_EQ(dec.DecodeFrame(7, frame, sizeof frame, 1, 0), 0);
  EXPECT_TRUE(WaitFor([&] { return dec.IsAcceptingFrames() == 1 && dec.GetInputCount() == 0; }));
}

TEST(VideoDecoder, CodecNames) {
  struct Case {
    const char* name;
    VideoCodecKind kind;
    bool h265;
  };
  const Case cases[] = {
      {"H264", VIDEO_CODEC_H264, false},     {"h264", VIDEO_CODEC_H264, false},   {"H.264", VIDEO_CODEC_H264, false},
      {"MP4V-ES", VIDEO_CODEC_MPEG4, false}, {"mpeg4", VIDEO_CODEC_MPEG4, false}, {"H265", VIDEO_CODEC_NONE, true},
      {"h265", VIDEO_CODEC_NONE, true},      {"H.265", VIDEO_CODEC_NONE, true},   {"JPEG", VIDEO_CODEC_NONE, false},
      {"", VIDEO_CODEC_NONE, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetVideoCodecKind(c.name), c.kind) << c.name;
    EXPECT_EQ(IsH265CodecName(c.name), c.h265) << c.name;
  }
  EXPECT_EQ(GetVideoCodecKind(nullptr), VIDEO_CODEC_NONE);
}

// Every codec's pictures come in display order, each with the stamp and key
// flag of the frame it was coded in, also those a stream with B-frames gives
// out of a later frame. (The reader starts at the newest picture waiting, and
// the codec keeps the last ones of a stream with B-frames: a few may be
// missing at either end.)
TEST(VideoDecoder, PicturesKeepTheirOwnFramesStampAndKeyFlag) {
  for (const zq_test::TimingCase& c : zq_test::TimingCases()) {
    if (c.rate < 25) continue;  // the decoder knows no rate
    SCOPED_TRACE(zq_test::TimingCaseName(c));
    const Clip clip = zq_test::TimingClip(c);
    const Frames frames = FromClip(clip);
    std::vector<double> stamps;
    std::vector<int> keyOf(clip.frames.size());
    for (const EncodedFrame& f : clip.frames) {
      stamps.push_back(double(f.pts) * 40);
      keyOf.at(size_t(f.pts)) = f.key ? 1 : 0;
    }
    RecordingOwner owner;
    std::unique_ptr<CMpeg4DecoderCtrl> dec = MakeDecoder(c.codec.name, &owner);
    int r = -9;
    const VIDEO_MEDIA_INFO info = VideoRecord(c.codec.name, zq_test::kIndexWidth, zq_test::kIndexHeight);
    ASSERT_EQ(dec->SetupDecoder(1, &info, sizeof info, &r), 0);
    ASSERT_TRUE(WaitFor([&] { return dec->IsAcceptingFrames() == 1; }));
    PictureReader reader(*dec, owner);
    Push(
        *dec, frames.data, frames.keys, [&] { return reader.Count(); }, &stamps);
    Settle(*dec, reader, frames.data.size() - kMissingAtEnds);
    reader.Stop();
    const std::vector<Picture> pictures = reader.Pictures();
    const std::vector<std::pair<double, int>> read = reader.Stamps();
    ASSERT_GE(pictures.size() + kMissingAtEnds, frames.data.size());
    int last = -1;
    for (size_t k = 0; k < pictures.size(); ++k) {
      const Picture& p = pictures[k];
      const int number = zq_test::ReadPictureNumber([&](int x) { return p.y[size_t(p.height / 2) * p.width + x]; });
      ASSERT_GE(number, 0);
      ASSERT_LT(size_t(number), keyOf.size());
      if (last >= 0) {
        EXPECT_EQ(number, last + 1) << "in display order, none left out";
      }
      last = number;
      EXPECT_EQ(read[k].first, number * 40.0) << "the stamp of picture " << number;
      EXPECT_EQ(read[k].second, keyOf[size_t(number)]) << "the key flag of picture " << number;
    }
    dec.reset();
  }
}

}  // namespace
}  // namespace zqplayer::test

namespace zqplayer::test {
namespace {

// Garbage, truncated and oversized frames, then a good clip: no crash, and the
// good clip's pictures come out.
TEST(VideoDecoder, BadFramesDoNotStopDecoding) {
  struct Case {
    const char* encoder;
    const char* codec;
    const char* decoder;
  };
  std::mt19937 rng(7);
  for (Case c : {Case{"libx264", "H264", "h264"}, Case{"libx265", "H265", "hevc"}, Case{"mpeg4", "MP4V-ES", "mpeg4"}}) {
    SCOPED_TRACE(c.codec);
    Clip clip = EncodeVideo(c.encoder, 160, 96, 12, 6);
    Frames bad;
    auto add = [&](std::vector<uint8_t> f, int key) {
      bad.data.push_back(std::move(f));
      bad.keys.push_back(key);
    };
    const std::vector<uint8_t> h26x = {0, 0, 0, 1}, vop = {0, 0, 1, 0xB6};
    const std::vector<uint8_t>& start = std::string(c.codec) == "MP4V-ES" ? vop : h26x;
    for (int i = 0; i < 6; ++i) {
      std::vector<uint8_t> g(start);
      for (int k = 0; k < 200 + i * 500; ++k) g.push_back(uint8_t(rng()));
      add(g, i % 2);
    }
    const auto& key = clip.frames[0].data;
    add(std::vector<uint8_t>(key.begin(), key.begin() + key.size() / 2), 1);  // truncated
    std::vector<uint8_t> huge(start);
    huge.resize(3 * 1024 * 1024, 0x5A);  // longer than the decoder takes
    add(huge, 1);
    std::vector<uint8_t> scrambled = key;  // blocks reaching past the end
    SCRAMBLE_FRAME_TAIL t{kScrambleFrameTailTag, 0, 200, 255, 200, {}};
    scrambled.resize(scrambled.size() + 16);
    std::memcpy(scrambled.data() + scrambled.size() - 16, &t, 16);
    add(scrambled, 1);

    RecordingOwner owner;
    std::unique_ptr<CMpeg4DecoderCtrl> dec = MakeDecoder(c.codec, &owner);
    VIDEO_MEDIA_INFO info = VideoRecord(c.codec, 160, 96);
    int r = 0;
    ASSERT_EQ(dec->SetupDecoder(1, &info, sizeof info, &r), 0);
    ASSERT_TRUE(WaitFor([&] { return dec->IsAcceptingFrames() == 1; }));
    PictureReader reader(*dec, owner);
    for (size_t i = 0; i < bad.data.size(); ++i) {
      WaitFor([&] { return dec->GetInputCount() == 0 && dec->IsAcceptingFrames() == 1; });
      dec->DecodeFrame(1, bad.data[i].data(), int(bad.data[i].size()), bad.keys[i], 0);
    }
    WaitFor([&] { return dec->GetInputCount() == 0 && dec->IsAcceptingFrames() == 1; });
    SleepMs(50);
    const size_t before = reader.Count();
    Frames good = FromClip(clip);
    // Pictures concealed from the garbage may still be flushed out first.
    auto direct = DecodeDirect(c.decoder, clip);
    Push(*dec, good.data, good.keys, [&] { return reader.Count() - before; });
    Settle(*dec, reader, before + (direct.size() > 3 ? direct.size() - 3 : 0));
    reader.Stop();
    auto all = reader.Pictures();
    ASSERT_GT(all.size(), before);
    std::vector<Picture> ours(all.begin() + long(before), all.end());
    const uint64_t last = ours.back().Checksum();
    bool found = false;
    for (const Picture& p : direct) found = found || p.Checksum() == last;
    EXPECT_TRUE(found);
    EXPECT_GE(ours.size() + 3, direct.size());
  }
}

}  // namespace
}  // namespace zqplayer::test
