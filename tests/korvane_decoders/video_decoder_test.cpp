// The two video decoder classes against libavcodec decoding the same clips
// directly, and each class's own behaviour around set-up, trailers and errors.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "common/stream_frame_tail.h"
#include "decoder_fixture.h"
#include "korvane/ffmpeg_decoder.h"
#include "korvane/his_decoder.h"
#include "platform/sync.h"

namespace korvane::test {
namespace {

// Pool size handed to SetupDecoder in these tests. It is one value throughout, so a repeated
// set-up differs in nothing but the description.
constexpr int kPool = 50;

// The display reaches the kit class alone; asking for the FFmpeg class drops it silently. The
// decoder gets the owner as a raw pointer, so callers declare the owner first and it is destroyed
// after the decoder.
std::unique_ptr<CDecoderClass> MakeDecoder(bool kit, RecordingOwner* owner, CDirectDisplay* display = nullptr) {
  if (kit) return std::make_unique<CHisDecoderClass>(owner, display);
  return std::make_unique<CFFmpegDecoderClass>(owner);
}

// Entry i of both vectors belongs to the same block of the output ring, in the order the reader
// released them.
struct Decoded {
  std::vector<Picture> pictures;
  std::vector<int> keys;
};

// Runs one whole stream: set up, wait until frames are accepted, start the reader, push, settle,
// collect. The owner must be the one the decoder was made with, because the reader takes the
// picture size from what the decoder reported to it. The checks are EXPECT because gtest's ASSERT
// macros cannot return from a function with a result.
Decoded Decode(CDecoderClass& dec, RecordingOwner& owner, const VIDEO_MEDIA_INFO& info, const Frames& frames) {
  EXPECT_EQ(dec.SetupDecoder(&info, kPool), 0);
  EXPECT_TRUE(WaitFor([&] { return dec.IsAcceptingFrames() == 1; }));
  PictureReader reader(dec, owner);
  PushAndSettle(dec, frames, [&] { return reader.Count(); });
  // Joins the reader first, so the two copies below come from a finished run and have equal
  // length.
  reader.Stop();
  return {reader.Pictures(), reader.Keys()};
}

// The direct decode's pictures without those at [from, to).
std::vector<uint64_t> DirectSums(const std::vector<Picture>& direct, size_t from = 0, size_t to = 0) {
  std::vector<uint64_t> s;
  // The range is half open and the default 0, 0 leaves out nothing. DirectSums(direct, 13, 20)
  // skips 13 to 19, so picture 20 moves up to position 13.
  for (size_t i = 0; i < direct.size(); ++i)
    if (i < from || i >= to) s.push_back(direct[i].Checksum());
  return s;
}

// One codec under its three names: encoder makes the clip, codec goes into the stream description,
// decoder is what the direct decode opens. The table below spells codec with and without the dot,
// so both forms have to be recognised.
struct ClipCase {
  const char* encoder;
  const char* codec;
  const char* decoder;
  bool kit;
};

TEST(KorvaneVideoDecoder, EveryClassMatchesTheDirectDecode) {
  const ClipCase cases[] = {
      {"libx264", "H264", "h264", false}, {"libx265", "H.265", "hevc", false}, {"libx264", "H.264", "h264", true},
      {"libx265", "H265", "hevc", true},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + (c.kit ? " kit" : " ffmpeg"));
    Clip clip = zq_test::EncodeVideo(c.encoder, 320, 240, 30, 10);
    RecordingOwner owner;
    auto dec = MakeDecoder(c.kit, &owner);
    Decoded run = Decode(*dec, owner, VideoRecord(c.codec, 320, 240), FromClip(clip));
    EXPECT_EQ(Sums(run.pictures), DirectSums(zq_test::DecodeDirect(c.decoder, clip)));
    // Thirty frames of one size must lead to a single size report, not one for each picture.
    EXPECT_EQ(owner.Sizes(), (std::vector<std::pair<int, int>>{{320, 240}}));
    // The FFmpeg class commits every picture as a key block, the kit class with its frame's flag.
    std::vector<int> want(run.keys.size(), 1);
    // Matches picture i with clip frame i, which relies on the pictures coming out in pushing
    // order with none missing in between.
    if (c.kit)
      for (size_t i = 0; i < want.size(); ++i) want[i] = clip.frames[i].key ? 1 : 0;
    EXPECT_EQ(run.keys, want);
    // How often the input runs dry depends on thread timing, so just a lower bound can be checked.
    EXPECT_GE(owner.inputEmpty.load(), 1);
  }
}

TEST(KorvaneVideoDecoder, Mpeg4KeyFramesGetTheConfigurationInFront) {
  Clip clip = zq_test::EncodeVideo("mpeg4", 320, 240, 20, 10, "yuv420p", true);
  // 18 to 256 bytes is the range SetupDecoder takes for a configuration, as
  // SetupChecksTheDescription shows; outside it the run would fail at set-up and say nothing about
  // key frames.
  ASSERT_GE(clip.extradata.size(), 18u);
  ASSERT_LE(clip.extradata.size(), 256u);
  Frames frames = FromClip(clip);
  // The second key frame already carries the configuration: taken as it is.
  frames.data[10].insert(frames.data[10].begin(), clip.extradata.begin(), clip.extradata.end());
  RecordingOwner owner;
  CFFmpegDecoderClass dec(&owner);
  Decoded run = Decode(dec, owner, VideoRecord("MP4V-ES", 320, 240, clip.extradata), frames);
  // The direct decode uses the untouched clip, since frames is a copy. Equal sums therefore show
  // that the bytes put in front of frame 10 change no picture.
  EXPECT_EQ(Sums(run.pictures), DirectSums(zq_test::DecodeDirect("mpeg4", clip)));
  EXPECT_EQ(dec.GetCodecKind(), VIDEO_KIND_MPEG4);
}

TEST(KorvaneVideoDecoder, OtherLayoutsAndDepthsBecome420) {
  for (bool kit : {false, true}) {
    SCOPED_TRACE(kit ? "kit" : "ffmpeg");
    // A 10-bit clip: the class's output block must come to the same samples as the direct decode's
    // picture for the sums to agree.
    Clip clip = zq_test::EncodeVideo("libx265", 256, 144, 12, 6, "yuv420p10le");
    RecordingOwner owner;
    auto dec = MakeDecoder(kit, &owner);
    Decoded run = Decode(*dec, owner, VideoRecord("H265", 256, 144), FromClip(clip));
    EXPECT_EQ(Sums(run.pictures), DirectSums(zq_test::DecodeDirect("hevc", clip)));
  }
}

// Frames numbered by their trailer; one non-key frame never arrives.
TEST(KorvaneVideoDecoder, TrailerGapDropsUntilTheNextKeyFrame) {
  Clip clip = zq_test::EncodeVideo("libx264", 192, 128, 30, 10);
  const auto direct = zq_test::DecodeDirect("h264", clip);
  for (bool check : {true, false}) {
    SCOPED_TRACE(check ? "checked" : "unchecked");
    Frames f;
    uint32_t lastKey = 0;
    for (size_t i = 0; i < clip.frames.size(); ++i) {
      // With 100 added, frames are numbered 100 to 129 and the key frames 100, 110 and 120. Frames
      // 22 to 24 are given 121 as their key frame, a number that belongs to a non-key frame.
      if (clip.frames[i].key) lastKey = uint32_t(i + 100);
      if (i == 13) continue;  // lost
      std::vector<uint8_t> d = clip.frames[i].data;
      // The trailer takes the last 16 bytes, after the coded data, so the copy grows first and the
      // clip itself stays as it was for the second round.
      d.resize(d.size() + 16);
      // Frame 22 names a key frame that never came: dropped either way, with what follows it.
      WriteStreamFrameTail(d.data() + d.size() - 16, 25, uint32_t(i + 100), i >= 22 && i < 25 ? lastKey + 1 : lastKey);
      f.data.push_back(d);
      f.keys.push_back(0);  // the trailer decides
    }
    RecordingOwner owner;
    CFFmpegDecoderClass dec(&owner);
    // Set before the set-up, so that it holds from the first frame on.
    dec.SetNeedCheckFrameIdx(check ? 1 : 0);
    Decoded run = Decode(dec, owner, VideoRecord("H264", 192, 128), f);
    if (check) {
      // 14..19 follow the gap; 25..29 follow the dropped 22..24: both wait for a key frame.
      std::vector<uint64_t> want = DirectSums(direct, 13, 20);
      // want starts with 0 to 12 and goes on with 20, so picture 22 sits at 22 - 7 = 15. Cutting
      // from there leaves 0 to 12, 20 and 21: fifteen pictures.
      want.erase(want.begin() + (22 - 7), want.end());
      EXPECT_EQ(Sums(run.pictures), want);
    } else {
      // Frame 13 was lost and 22 to 24 are refused, which leaves 26. Only the number is compared,
      // because pictures predicted from a missing one differ from the direct decode.
      EXPECT_EQ(run.pictures.size(), 30u - 1 - 3);  // the gaps are passed over; a wrong key number is not
    }
  }
}

// A frame libavcodec refuses: the FFmpeg class reopens and waits for the next
// key frame; the kit class abandons that frame only.
TEST(KorvaneVideoDecoder, AfterADecodingErrorEachClassKeepsItsWay) {
  Clip clip = zq_test::EncodeVideo("libx264", 192, 128, 30, 10);
  const auto direct = zq_test::DecodeDirect("h264", clip);
  Frames f = FromClip(clip);
  const std::vector<uint8_t> refused = {0, 0, 0, 1, 0x80, 0x12, 0x34, 0x56, 0x78, 0x9A};  // forbidden bit set
  // The refused frame goes in before clip frame 13, and the flags shift with it to stay in step
  // with the data.
  f.data.insert(f.data.begin() + 13, refused);
  f.keys.insert(f.keys.begin() + 13, 0);
  for (bool kit : {false, true}) {
    SCOPED_TRACE(kit ? "kit" : "ffmpeg");
    RecordingOwner owner;
    auto dec = MakeDecoder(kit, &owner);
    Decoded run = Decode(*dec, owner, VideoRecord("H264", 192, 128), f);
    // The kit class must still give all 30 pictures. The FFmpeg class loses 13 to 19 and resumes
    // at key frame 20, which makes 23.
    EXPECT_EQ(Sums(run.pictures), kit ? DirectSums(direct) : DirectSums(direct, 13, 20));
  }
}

TEST(KorvaneVideoDecoder, BadFramesThenTheNextKeyFrameDecodes) {
  // A fixed seed gives the same bytes on every run. The generator is shared by the four cases, so
  // each gets different noise.
  std::mt19937 rng(11);
  for (bool kit : {false, true}) {
    for (const ClipCase& c : {ClipCase{"libx264", "H264", "h264", kit}, ClipCase{"libx265", "H265", "hevc", kit}}) {
      SCOPED_TRACE(std::string(c.codec) + (kit ? " kit" : " ffmpeg"));
      Clip clip = zq_test::EncodeVideo(c.encoder, 160, 96, 12, 6);
      Frames bad;
      for (int i = 0; i < 6; ++i) {
        std::vector<uint8_t> g = {0, 0, 0, 1};
        // Lengths run from 104 to 3604 bytes with the start code, and the odd entries are flagged
        // as key frames.
        for (int k = 0; k < 100 + i * 700; ++k) g.push_back(uint8_t(rng()));
        bad.data.push_back(g);
        bad.keys.push_back(i % 2);
      }
      const auto& key = clip.frames[0].data;
      bad.data.push_back(std::vector<uint8_t>(key.begin(), key.begin() + long(key.size() / 2)));  // truncated
      bad.data.push_back({0, 0, 0, 1});                                                        // start code only
      bad.data.push_back({0, 0, 1});                                                           // too short
      std::vector<uint8_t> huge = {0, 0, 0, 1};
      huge.resize(3 * 1024 * 1024, 0x5A);  // longer than the decoder takes
      bad.data.push_back(huge);
      bad.keys.insert(bad.keys.end(), {1, 1, 1, 1});
      RecordingOwner owner;
      auto dec = MakeDecoder(kit, &owner);
      VIDEO_MEDIA_INFO info = VideoRecord(c.codec, 160, 96);
      ASSERT_EQ(dec->SetupDecoder(&info, kPool), 0);
      PictureReader reader(*dec, owner);
      for (size_t i = 0; i < bad.data.size(); ++i) {
        // Frames go in one at a time: a bad one may make the decoder reopen, and a frame offered
        // meanwhile would be refused without being tried. The result of DecodeFrame is ignored
        // because some of these frames may be turned away at once.
        WaitFor([&] { return dec->IsAcceptingFrames() == 1 && dec->GetInputRing()->GetCount() == 0; });
        PLAYER_FRAME_INFO fi{bad.keys[i], 0, 0};
        dec->DecodeFrame(bad.data[i].data(), int(bad.data[i].size()), &fi);
      }
      WaitFor([&] { return dec->IsAcceptingFrames() == 1 && dec->GetInputRing()->GetCount() == 0; });
      // An empty ring means the last frame was taken, not that its picture is out. The pause lets
      // a late one arrive before the baseline is counted.
      SleepMs(50);
      const size_t before = reader.Count();
      PushAndSettle(*dec, FromClip(clip), [&] { return reader.Count() - before; });
      reader.Stop();
      auto all = reader.Pictures();
      // Guards both all.back() and the unsigned subtraction below.
      ASSERT_GT(all.size(), before);
      const auto want = DirectSums(zq_test::DecodeDirect(c.decoder, clip));
      EXPECT_EQ(all.back().Checksum(), want.back());
      // Up to two pictures may be missing after the bad frames. The last picture must match
      // exactly, since it follows the clip's second key frame.
      EXPECT_GE(all.size() - before + 2, want.size());
    }
  }
}

TEST(KorvaneVideoDecoder, SetupChecksTheDescription) {
  struct Case {
    int configLen, width, height, fps;
    int want;
  };
  // The rows sit on both sides of each limit: a configuration length of 0 or 18 to 256, a width
  // below 20480, and a height and frame rate that are not zero.
  const Case cases[] = {
      {0, 352, 288, 25, 0},      {18, 352, 288, 25, 0},         {256, 352, 288, 25, 0},
      {17, 352, 288, 25, DECODER_ERR_SETUP},  {257, 352, 288, 25, DECODER_ERR_SETUP},
      {0, 20479, 288, 25, 0},    {0, 20480, 288, 25, DECODER_ERR_SETUP}, {0, 352, 0, 25, DECODER_ERR_SETUP},
      {0, 352, 288, 0, DECODER_ERR_SETUP},
  };
  for (const Case& c : cases) {
    CFFmpegDecoderClass dec(nullptr);
    VIDEO_MEDIA_INFO info = VideoRecord("H264", c.width, c.height);
    info.nConfigLen = c.configLen;
    info.nFrameRate = c.fps;
    EXPECT_EQ(dec.SetupDecoder(&info, kPool), c.want) << c.configLen << " " << c.width << " " << c.height;
  }
  CFFmpegDecoderClass dec(nullptr);
  EXPECT_EQ(dec.SetupDecoder(nullptr, kPool), DECODER_ERR_SETUP);
  PLAYER_FRAME_INFO fi{1, 0, 0};
  // The missing frame info is reported ahead of the missing set-up, although both apply here.
  EXPECT_EQ(dec.DecodeFrame("x", 1, nullptr), DECODER_ERR_NO_INFO);
  EXPECT_EQ(dec.DecodeFrame("x", 1, &fi), DECODER_ERR_NOT_SETUP);
  EXPECT_EQ(dec.ClearBuffer(), -2);
  // CompareParam(nullptr) gives 2 before a set-up and 3 after one. With a description it gives 0
  // for the same stream, even at another frame rate, and 4 for a changed width.
  EXPECT_EQ(dec.CompareParam(nullptr), 2);
  // The same description again keeps the running thread; a new frame rate is taken over.
  VIDEO_MEDIA_INFO info = VideoRecord("H264", 352, 288);
  ASSERT_EQ(dec.SetupDecoder(&info, kPool), 0);
  ASSERT_TRUE(WaitFor([&] { return dec.IsAcceptingFrames() == 1; }));
  const unsigned thread = dec.GetThreadId();
  info.nFrameRate = 30;
  EXPECT_EQ(dec.CompareParam(&info), 0);
  EXPECT_EQ(dec.SetupDecoder(&info, kPool), 0);
  EXPECT_EQ(dec.GetThreadId(), thread);
  EXPECT_EQ(dec.CompareParam(nullptr), 3);
  info.nWidth = 176;
  EXPECT_EQ(dec.CompareParam(&info), 4);
  EXPECT_EQ(dec.ClearBuffer(), 0);
}

// A set-up waits for its thread to take the new description; when that
// thread is stopped meanwhile (another host thread closed the stream) the
// set-up returns at once instead of waiting out its rounds. The codec lock,
// held here, keeps the thread from taking the description.
TEST(KorvaneVideoDecoder, SetupStoppedMeanwhileReturnsAtOnce) {
  zq::NamedLockGuard codecs("MARVEX_FFMPEG_DECODER", 5000);
  ASSERT_TRUE(codecs.held());
  CFFmpegDecoderClass dec(nullptr);
  VIDEO_MEDIA_INFO info = VideoRecord("H264", 352, 288);
  std::atomic<bool> done{false};
  // SetupDecoder blocks while the lock is held, so it runs on a thread of its own and leaves this
  // one free to stop the decoder.
  std::thread setup([&] {
    dec.SetupDecoder(&info, kPool);
    done = true;
  });
  // Kill has to meet a thread that is already running, otherwise the interrupted wait would not be
  // tested.
  ASSERT_TRUE(WaitFor([&] { return dec.IsRunning() == 1; }));
  dec.Kill(0);
  // Its rounds take 2 s; stopped, it returns within one 100 ms round.
  EXPECT_TRUE(zq_test::WaitFor([&] { return done.load(); }, 1500));
  // The thread uses dec, info and done by reference, so it must end before they go out of scope.
  setup.join();
}

TEST(KorvaneVideoDecoder, KitSizesAndMpeg4) {
  int w = 0, h = 0;
  // The results are the next multiples of 16 above the picture size: 121 * 16 = 1936 and 68 * 16 =
  // 1088. 1920 is itself a multiple and still moves up.
  CHisDecoderClass::H265KitMaxSize(VideoRecord("H265", 1920, 1080), &w, &h);
  EXPECT_EQ(w, 1936);
  EXPECT_EQ(h, 1088);
  // 704x576 is 44 by 36 macroblocks of 16 pixels; each result is ten more, 54 and 46.
  CHisDecoderClass::H264KitMacroblocks(VideoRecord("H264", 704, 576), &w, &h);
  EXPECT_EQ(w, 54);
  EXPECT_EQ(h, 46);
  // An MPEG-4 description ends the kit class's thread: no picture.
  CHisDecoderClass dec(nullptr);
  VIDEO_MEDIA_INFO info = VideoRecord("MP4V", 320, 240);
  // The set-up itself succeeds; the refusal shows later, when the thread ends.
  EXPECT_EQ(dec.SetupDecoder(&info, kPool), 0);
  EXPECT_TRUE(WaitFor([&] { return dec.IsExitThread() == 1; }));
  EXPECT_EQ(dec.GetCodecKind(), VIDEO_KIND_MPEG4);
}

// With a decode callback the output ring stays empty and the host gets each block.
TEST(KorvaneVideoDecoder, DecodeCallbackGetsEveryPicture) {
  struct Host {
    std::mutex m;
    std::vector<FRAME_INFO> infos;
    std::vector<Picture> pictures;
    std::vector<int32_t> head;
    long port = 0;
    void* user = nullptr;
  };
  // A lambda passed as a plain function pointer cannot capture, so it reaches the test's Host
  // through this static. The user pointer stays free to be checked on its own.
  static Host* host = nullptr;
  Host h;
  host = &h;
  auto callback = +[](LONG port, char* data, LONG length, FRAME_INFO* info, void* user, LONG reserved) -> int {
    std::lock_guard<std::mutex> g(host->m);
    EXPECT_EQ(reserved, 0);
    host->port = port;
    host->user = user;
    host->infos.push_back(*info);
    if (host->head.empty()) host->head.assign(reinterpret_cast<int32_t*>(data), reinterpret_cast<int32_t*>(data) + 4);
    host->pictures.push_back(FromBlock(reinterpret_cast<uint8_t*>(data), length, info->nWidth, info->nHeight));
    return 0;
  };
  Clip clip = zq_test::EncodeVideo("libx264", 176, 144, 12, 6);
  for (bool kit : {false, true}) {
    SCOPED_TRACE(kit ? "kit" : "ffmpeg");
    {
      // The lock ends with this block; held any longer, it would stall the callback and the
      // picture count below, which take the same mutex.
      std::lock_guard<std::mutex> g(h.m);
      h.infos.clear();
      h.pictures.clear();
      h.head.clear();
    }
    RecordingOwner owner;
    auto dec = MakeDecoder(kit, &owner);
    int user = 0;
    // Installed before the set-up, so that the first picture already goes to the callback and not
    // to the ring.
    dec->SetDecodeDataCallBack(callback, &user, 7);
    VIDEO_MEDIA_INFO info = VideoRecord("H264", 176, 144);
    ASSERT_EQ(dec->SetupDecoder(&info, kPool), 0);
    ASSERT_TRUE(WaitFor([&] { return dec->IsAcceptingFrames() == 1; }));
    PushAndSettle(*dec, FromClip(clip), [&] {
      std::lock_guard<std::mutex> g(h.m);
      return h.pictures.size();
    });
    EXPECT_EQ(dec->GetOutputRing()->GetCount(), 0);
    std::lock_guard<std::mutex> g(h.m);
    EXPECT_EQ(Sums(h.pictures), DirectSums(zq_test::DecodeDirect("h264", clip)));
    EXPECT_EQ(h.port, 7);
    EXPECT_EQ(h.user, &user);
    ASSERT_EQ(h.head.size(), 4u);
    EXPECT_GE(h.head[0], 176);
    // The block starts with its line strides: luma first, at least the picture width, then two
    // equal ones for chroma. FRAME_INFO must repeat the same values.
    EXPECT_EQ(h.head[1], h.head[2]);
    ASSERT_FALSE(h.infos.empty());
    // The second picture, because its stamp is not zero: PushAndSettle stamps frame i with i * 40,
    // here 40.
    const FRAME_INFO& fi = h.infos[1];
    EXPECT_EQ(fi.nWidth, 176);
    EXPECT_EQ(fi.nHeight, 144);
    EXPECT_EQ(fi.nStamp, 40);
    EXPECT_EQ(fi.nFrameRate, 25);
    EXPECT_EQ(fi.nType, 1);
    EXPECT_EQ(fi.nStride[0], h.head[0]);
    EXPECT_EQ(fi.nStride[1], h.head[2]);
  }
  // Reset after both decoders are gone, since h is about to go out of scope.
  host = nullptr;
}

// Play mode 0: the kit class presents H.264 pictures from its thread at once.
TEST(KorvaneVideoDecoder, KitPresentsDirectlyInPlayModeZero) {
  // Stands in for the screen and keeps checksums. It is declared before the decoder and so
  // outlives the thread that calls it; the mutex covers sums, which the test reads while pictures
  // still arrive.
  struct Display : CDirectDisplay {
    int GetPlayMode() override { return 0; }
    int DisplayFrame(void* picture, int size, int width, int height) override {
      std::lock_guard<std::mutex> g(m);
      sums.push_back(FromBlock(static_cast<uint8_t*>(picture), size, width, height).Checksum());
      return 0;
    }
    std::mutex m;
    std::vector<uint64_t> sums;
  } display;
  Clip clip = zq_test::EncodeVideo("libx264", 176, 144, 12, 6);
  RecordingOwner owner;
  CHisDecoderClass dec(&owner, &display);
  VIDEO_MEDIA_INFO info = VideoRecord("H264", 176, 144);
  ASSERT_EQ(dec.SetupDecoder(&info, kPool), 0);
  ASSERT_TRUE(WaitFor([&] { return dec.IsAcceptingFrames() == 1; }));
  PushAndSettle(dec, FromClip(clip), [&] {
    std::lock_guard<std::mutex> g(display.m);
    return display.sums.size();
  });
  // Pictures shown directly must not also be put into the output ring; there is no reader here to
  // empty it.
  EXPECT_EQ(dec.GetOutputRing()->GetCount(), 0);
  std::lock_guard<std::mutex> g(display.m);
  EXPECT_EQ(display.sums, DirectSums(zq_test::DecodeDirect("h264", clip)));
}

}  // namespace
}  // namespace korvane::test
