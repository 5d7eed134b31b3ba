// A host too slow for its stream, through the exports: its decode callback
// takes 70 ms a picture, and it either offers a frame the player refuses
// again or, keeping a camera's clock of 25 pictures a second, drops it. Some
// hosts flag every frame key: the frames themselves tell which are.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/media_info.h"
#include "korvane/Korvane.h"
#include "tests/common/at_scope_end.h"
#include "tests/common/media_records.h"
#include "tests/common/numbered_pictures.h"
#include "tests/common/slow_build.h"

namespace {

constexpr int kRingFull = -999974;
constexpr int kChanging = -1000003;  // the decoder is still opening its codec

using zq_test::NumberedClip;
using Codec = zq_test::NumberedCodec;
using Pictures = zq_test::NumberedPictures;

int Push(long port, const zq_test::Clip& clip, int i, bool flagsAllKey) {
  const zq_test::EncodedFrame& f = clip.frames[size_t(i)];
  std::vector<uint8_t> frame(f.data);
  return IP_KVW_InputVideoData(port, frame.data(), frame.size(), f.key || flagsAllKey ? 1 : 0, 40ul * unsigned(i));
}

struct Host {
  const Codec codec;
  int decoderKind;  // 0 the FFmpeg decoder, else the kit's
  bool retries;     // offers a refused frame again until it is taken, as fast as it can
  int frames;
  bool flagsAllKey = false;  // flags every frame key
};

// A host that offers a refused frame again is shown every picture, in order.
// One that keeps the camera's clock and drops what is refused is shown whole
// pictures in order, a skip ends at a key frame, and once the player has seen
// the host drop frames the pictures stay within a bounded lag of what was sent.
TEST(KorvaneSlowLiveHost, SkipsToKeyFramesWithABoundedLag) {
  constexpr int kGop = 25, kPeriodMs = 40, kCallbackMs = 70;
  constexpr int kSettledFrom = 200;  // pictures before this may still show the input's first backlog
  constexpr int kMaxLag = 60;        // frames sent after the picture shown: under two and a half seconds
  const Codec h264{"H264", "libx264", "h264"}, h265{"H265", "libx265", "hevc"}, mpeg4{"MP4V", "mpeg4", "mpeg4"};
  const Host hosts[] = {{h264, 0, false, 300},       {h265, 0, false, 300},       {h264, 1, false, 300},
                        {h265, 1, false, 300},       {h264, 0, true, 60},         {h265, 0, true, 60},
                        {h264, 0, false, 300, true}, {h265, 0, false, 300, true}, {h264, 1, false, 300, true},
                        {h265, 1, false, 300, true}, {mpeg4, 0, false, 300},      {mpeg4, 0, false, 300, true}};
  for (const Host& host : hosts) {
    const Codec& c = host.codec;
    SCOPED_TRACE(std::string(c.name) + ", decoder kind " + std::to_string(host.decoderKind) +
                 (host.retries ? ", offers again" : ", drops") + (host.flagsAllKey ? ", flags every frame key" : ""));
    const zq_test::Clip clip = NumberedClip(c, host.frames, kGop);
    ASSERT_EQ(clip.frames.size(), size_t(host.frames));
    Pictures pictures;
    pictures.Expect(c.decoder, clip);
    ASSERT_EQ(pictures.want.size(), size_t(host.frames));
    pictures.callbackMs = kCallbackMs;
    constexpr long kPort = 61;
    ASSERT_EQ(IP_KVW_Init(), 0);
    const zq_test::AtScopeEnd release([] { IP_KVW_ReleaseAll(); });
    VIDEO_MEDIA_INFO info = zq_test::VideoRecord(c.name, zq_test::kIndexWidth, zq_test::kIndexHeight);
    ASSERT_EQ(IP_KVW_OpenStream(kPort, host.decoderKind, reinterpret_cast<unsigned char*>(&info), sizeof info, 0, 0),
              0);
    ASSERT_EQ(IP_KVW_SetDecCallBack(kPort, &Pictures::OnPicture, &pictures), 0);
    ASSERT_EQ(IP_KVW_Play(kPort, 0), 0);
    // The first frame is offered until the decoder's codec is open.
    int r;
    while ((r = Push(kPort, clip, 0, host.flagsAllKey)) != 0) {
      ASSERT_EQ(r, kChanging);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pictures.sent = 1;
    int refused = 0, lastTaken = 0;
    auto next = std::chrono::steady_clock::now();
    for (int i = 1; i < host.frames; ++i) {
      if (host.retries) {
        while ((r = Push(kPort, clip, i, host.flagsAllKey)) == kRingFull) {
          ++refused;
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      } else {  // the camera's clock
        next += std::chrono::milliseconds(kPeriodMs);
        std::this_thread::sleep_until(next);
        if ((r = Push(kPort, clip, i, host.flagsAllKey)) == kRingFull) ++refused;
      }
      ASSERT_TRUE(r == 0 || r == kRingFull) << r;
      pictures.sent = i + 1;
      if (r == 0) lastTaken = i;
    }
    // A decoder may hold the last picture until a further frame comes.
    ASSERT_TRUE(pictures.WaitForAtLeast(lastTaken - 1)) << "the last frames taken were not shown";
    EXPECT_EQ(IP_KVW_DeleteStream(kPort), 0);
    IP_KVW_ReleaseAll();

    std::lock_guard<std::mutex> g(pictures.m);
    SCOPED_TRACE("shown: " + testing::PrintToString(pictures.order));
    EXPECT_GT(refused, 0) << "the host kept up: nothing tested";
    if (host.retries) {
      EXPECT_TRUE(pictures.broken.empty()) << testing::PrintToString(pictures.broken);
      std::vector<int> all(pictures.order.size());
      for (size_t k = 0; k < all.size(); ++k) all[k] = int(k);
      EXPECT_EQ(pictures.order, all) << "a picture lost";
      continue;
    }
    ASSERT_FALSE(pictures.order.empty());
    EXPECT_EQ(pictures.order.front(), 0);
    const int most = pictures.ExpectWholeSkipsToKeys(clip, kSettledFrom);
    ASSERT_GE(most, 0);
    std::cout << c.name << ", decoder kind " << host.decoderKind << (host.flagsAllKey ? ", all flagged key" : "")
              << ": refused " << refused << " of " << host.frames << " frames; " << pictures.order.size()
              << " pictures shown; the most frames sent after a picture shown from " << kSettledFrom << ": " << most
              << std::endl;
    if (!zq_test::kSlowBuild) {  // a slow build decodes slower than the stream comes
      EXPECT_LE(most, kMaxLag);
    }
  }
}

}  // namespace
