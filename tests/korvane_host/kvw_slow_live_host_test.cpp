// A live host too slow for its stream, through the exports: its decode
// callback takes 70 ms a picture against 25 pictures a second, and it drops
// each frame the player refuses, as a camera's feed does. Every picture
// carries its number; the callback names each picture it is given and checks
// it against a bare libavcodec decode of the clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/decoded_picture.h"
#include "common/media_info.h"
#include "korvane/Korvane.h"
#include "tests/common/index_clip.h"
#include "tests/common/media_records.h"
#include "tests/common/slow_build.h"
#include "tests/common/test_clips.h"

namespace {

constexpr int kRingFull = -999974;
constexpr int kChanging = -1000003;  // the decoder is still opening its codec

struct Codec {
  const char* name;     // as the stream describes it
  const char* encoder;  // makes the clip
  const char* decoder;  // decodes it directly, to compare
};

zq_test::Clip NumberedClip(const Codec& c, int frames, int gop) {
  zq_test::VideoClipSpec spec;
  spec.encoder = c.encoder;
  spec.width = zq_test::kIndexWidth;
  spec.height = zq_test::kIndexHeight;
  spec.frames = frames;
  spec.gop = gop;
  spec.crf = "18";
  spec.draw = zq_test::DrawPictureNumber;
  return zq_test::EncodeVideo(spec);
}

// The pictures the decode callback was given: their numbers in order (a
// repeat of the last left out), how many frames the host had sent by then,
// and any that differ from the clip's own decode of that number.
struct Pictures {
  std::vector<uint64_t> want;  // checksum of each picture of the clip
  int callbackMs = 0;          // the host's callback takes this long
  std::atomic<int> sent{0};

  std::mutex m;
  std::condition_variable cv;
  std::vector<int> order, lag, broken;

  static int OnPicture(LONG, char* data, LONG length, FRAME_INFO* info, void* user, LONG) {
    auto* s = static_cast<Pictures*>(user);
    DECODED_PICTURE_HEADER h;
    std::memcpy(&h, data, sizeof h);
    const int64_t need = DecodedPictureLength(h.nStrideY, h.nStrideU, h.nStrideV, info->nHeight);
    const zq_test::Picture p = zq_test::PictureFromRecord(reinterpret_cast<const uint8_t*>(data),
                                                          std::min<int64_t>(need, length), info->nWidth, info->nHeight);
    const int number = zq_test::ReadPictureNumber([&](int x) { return p.y[size_t(p.height / 2) * p.width + x]; });
    {
      std::lock_guard<std::mutex> g(s->m);
      if (s->order.empty() || s->order.back() != number) {
        s->order.push_back(number);
        s->lag.push_back(s->sent - number - 1);
        if (number < 0 || size_t(number) >= s->want.size() || p.Checksum() != s->want[size_t(number)])
          s->broken.push_back(number);
      }
    }
    s->cv.notify_all();
    if (s->callbackMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(s->callbackMs));
    return 0;
  }
  bool WaitForAtLeast(int number) {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, std::chrono::seconds(60), [&] { return !order.empty() && order.back() >= number; });
  }
};

int Push(long port, const zq_test::Clip& clip, int i) {
  const zq_test::EncodedFrame& f = clip.frames[size_t(i)];
  std::vector<uint8_t> frame(f.data);
  return IP_KVW_InputVideoData(port, frame.data(), frame.size(), f.key ? 1 : 0, 40ul * unsigned(i));
}

struct Host {
  const Codec codec;
  bool retries;  // offers a refused frame again until it is taken, as fast as it can
  int frames;
};

// A host that offers a refused frame again is shown every picture, in order.
// One that keeps the camera's clock and drops what is refused is shown whole
// pictures in order, a skip ends at a key frame, and once the player has seen
// the host drop frames the pictures stay within a bounded lag of what was sent.
TEST(KorvaneSlowLiveHost, SkipsToKeyFramesWithABoundedLag) {
  constexpr int kGop = 25, kPeriodMs = 40, kCallbackMs = 70;
  constexpr int kSettledFrom = 200;  // pictures before this may still show the input's first backlog
  constexpr int kMaxLag = 60;        // frames sent after the picture shown: under two and a half seconds
  const Codec h264{"H264", "libx264", "h264"}, h265{"H265", "libx265", "hevc"};
  const Host hosts[] = {{h264, false, 300}, {h265, false, 300}, {h264, true, 60}, {h265, true, 60}};
  for (const Host& host : hosts) {
    const Codec& c = host.codec;
    SCOPED_TRACE(std::string(c.name) + (host.retries ? ", offers again" : ", drops"));
    const zq_test::Clip clip = NumberedClip(c, host.frames, kGop);
    ASSERT_EQ(clip.frames.size(), size_t(host.frames));
    Pictures pictures;
    for (const zq_test::Picture& p : zq_test::DecodeDirect(c.decoder, clip)) pictures.want.push_back(p.Checksum());
    ASSERT_EQ(pictures.want.size(), size_t(host.frames));
    pictures.callbackMs = kCallbackMs;
    constexpr long kPort = 61;
    ASSERT_EQ(IP_KVW_Init(), 0);
    VIDEO_MEDIA_INFO info = zq_test::VideoRecord(c.name, zq_test::kIndexWidth, zq_test::kIndexHeight);
    ASSERT_EQ(IP_KVW_OpenStream(kPort, 0, reinterpret_cast<unsigned char*>(&info), sizeof info, 0, 0), 0);
    ASSERT_EQ(IP_KVW_SetDecCallBack(kPort, &Pictures::OnPicture, &pictures), 0);
    ASSERT_EQ(IP_KVW_Play(kPort, 0), 0);
    // The first frame is offered until the decoder's codec is open.
    int r;
    while ((r = Push(kPort, clip, 0)) != 0) {
      ASSERT_EQ(r, kChanging);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pictures.sent = 1;
    int refused = 0, lastTaken = 0;
    auto next = std::chrono::steady_clock::now();
    for (int i = 1; i < host.frames; ++i) {
      if (host.retries) {
        while ((r = Push(kPort, clip, i)) == kRingFull) {
          ++refused;
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      } else {  // the camera's clock
        next += std::chrono::milliseconds(kPeriodMs);
        std::this_thread::sleep_until(next);
        if ((r = Push(kPort, clip, i)) == kRingFull) ++refused;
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
    EXPECT_TRUE(pictures.broken.empty()) << testing::PrintToString(pictures.broken);
    if (host.retries) {
      std::vector<int> all(pictures.order.size());
      for (size_t k = 0; k < all.size(); ++k) all[k] = int(k);
      EXPECT_EQ(pictures.order, all) << "a picture lost";
      continue;
    }
    ASSERT_FALSE(pictures.order.empty());
    EXPECT_EQ(pictures.order.front(), 0);
    for (size_t k = 1; k < pictures.order.size(); ++k) {
      const int was = pictures.order[k - 1], now = pictures.order[k];
      EXPECT_GT(now, was) << "out of order";
      if (now > was + 1) {
        EXPECT_TRUE(clip.frames[size_t(now)].key) << "a skip from " << was << " ended at " << now;
      }
    }
    std::vector<int> settled;
    for (size_t k = 0; k < pictures.order.size(); ++k)
      if (pictures.order[k] >= kSettledFrom) settled.push_back(pictures.lag[k]);
    ASSERT_FALSE(settled.empty());
    const int most = *std::max_element(settled.begin(), settled.end());
    std::cout << c.name << ": refused " << refused << " of " << host.frames << " frames; " << pictures.order.size()
              << " pictures shown; the most frames sent after a picture shown from " << kSettledFrom << ": " << most
              << std::endl;
    if (!zq_test::kSlowBuild) {  // a slow build decodes slower than the stream comes
      EXPECT_LE(most, kMaxLag);
    }
  }
}

}  // namespace
