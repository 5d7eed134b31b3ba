// A host plays a steady live stream paced by its frame rate (play mode 1, the
// default) through the exported interface. Every picture carries its number;
// the decode callback names each picture shown and how many frames the host
// had sent by then.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "common/decoded_picture.h"
#include "media_fixtures.h"
#include "platform/surface.h"
#include "player/ZqPlayer.h"
#include "tests/common/at_scope_end.h"
#include "tests/common/index_clip.h"
#include "tests/common/slow_build.h"
#include "tests/common/test_clips.h"

namespace {

constexpr int kFrames = 150;    // judged: six seconds at 25 pictures a second
constexpr int kTail = 4;        // sent after them, as a live stream goes on
constexpr int kSettled = 25;    // pictures before the lag is judged
constexpr int kTypicalLag = 6;  // frames sent after the one shown: the median
constexpr int kMaxLag = 12;     // and the most, which a stall of a busy machine may raise for a while
constexpr int kPeriodMs = 40;   // the input's steady interval

struct ShownPictures {
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> order;  // numbers of the pictures shown, a repeat of the last one left out
  std::vector<int> lag;    // frames sent after each picture, when it was shown
  std::atomic<int> sent{0};

  int hangAt = -1;  // the picture whose callback holds the player up for 0.8 s once (a busy host)

  static int OnPicture(LONG, char* data, LONG, FRAME_INFO* info, void* user, LONG) {
    auto* s = static_cast<ShownPictures*>(user);
    DECODED_PICTURE_HEADER h;
    std::memcpy(&h, data, sizeof h);
    const auto* row = reinterpret_cast<const uint8_t*>(data) + kDecodedPictureHeaderSize +
                      static_cast<size_t>(info->nHeight / 2) * h.nStrideY;
    const int index = zq_test::ReadIndex([&](int x) { return row[x]; });
    if (index == s->hangAt) {
      s->hangAt = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
    }
    std::lock_guard<std::mutex> g(s->m);
    if (s->order.empty() || s->order.back() != index) {
      s->order.push_back(index);
      s->lag.push_back(s->sent - index - 1);
    }
    s->cv.notify_all();
    return 0;
  }
  bool WaitFor(int index) {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, std::chrono::seconds(30),
                       [&] { return std::find(order.begin(), order.end(), index) != order.end(); });
  }
};

// Gives the player the clip as a live camera does: the first key frame right
// after the set-up (it is taken however soon the decoder opens its codec),
// then the rest in real time, one each period.
void SendLive(LONG id, const zq_test::Clip& clip, ShownPictures& shown) {
  auto push = [&](size_t i) {
    PLAYER_FRAME_INFO info{clip.frames[i].key ? 1 : 0, 0, static_cast<double>(kPeriodMs) * double(i)};
    std::vector<uint8_t> frame(clip.frames[i].data);
    EXPECT_EQ(ZQ_PLAYER_DecodeFrame(id, 1, frame.data(), static_cast<int>(frame.size()), &info, 16), 0) << i;
  };
  shown.sent = 1;
  push(0);
  auto next = std::chrono::steady_clock::now();
  for (size_t i = 1; i < clip.frames.size(); ++i) {
    next += std::chrono::milliseconds(kPeriodMs);
    std::this_thread::sleep_until(next);
    push(i);
    shown.sent = int(i) + 1;
  }
}

// Every picture of the stream is shown, in order, and the pictures shown stay
// a few frames behind the ones sent: the pacing keeps up with the input on
// average whatever the measured rate.
TEST(PacedPlay, SteadyStreamShowsEveryPictureWithABoundedLag) {
  struct Case {
    const char* encoder;
    const char* codec;
    int width, height;
  } cases[] = {{"libx264", "H264", 704, 576}, {"libx265", "H265", 352, 288}};
  ASSERT_EQ(ZQ_PLAYER_Init(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    zq_test::VideoClipSpec spec;
    spec.encoder = c.encoder;
    spec.width = c.width;
    spec.height = c.height;
    spec.frames = kFrames + kTail;
    spec.gop = 50;
    spec.crf = "18";
    spec.draw = zq_test::DrawIndex;
    const zq_test::Clip clip = zq_test::EncodeVideo(spec);
    ASSERT_EQ(clip.frames.size(), static_cast<size_t>(kFrames + kTail));

    auto surface = std::make_shared<zq::MemorySurface>(176, 144);
    const HWND hwnd = zq::RegisterSurface(surface);
    ShownPictures shown;
    const LONG id = ZQ_PLAYER_CreatePlayer(hwnd);
    const zq_test::AtScopeEnd end([id] { ZQ_PLAYER_DeletePlayer(id); });
    ASSERT_GE(id, 1);
    ASSERT_EQ(ZQ_PLAYER_SetDecCallBack(id, &ShownPictures::OnPicture, &shown), 0);
    ASSERT_EQ(ZQ_PLAYER_SetPlayMode(id, 1), 0);
    VIDEO_MEDIA_INFO video = H264Info(c.width, c.height, 25);
    std::strcpy(video.szCodecName, c.codec);
    ASSERT_EQ(ZQ_PLAYER_SetupDecoder(id, 1, &video, sizeof video), 0);

    SendLive(id, clip, shown);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(shown.WaitFor(kFrames - 1));

    std::vector<int> order, lag;
    {
      std::lock_guard<std::mutex> g(shown.m);
      order = shown.order;
      lag = shown.lag;
    }
    order.resize(std::min<size_t>(order.size(), kFrames));
    std::vector<int> all(kFrames);
    for (int i = 0; i < kFrames; ++i) all[i] = i;
    EXPECT_EQ(order, all) << testing::PrintToString(order);
    std::vector<int> settled;
    for (size_t k = 0; k < lag.size() && k < order.size(); ++k)
      if (order[k] >= kSettled) settled.push_back(lag[k]);
    ASSERT_FALSE(settled.empty());
    std::sort(settled.begin(), settled.end());
    if (!zq_test::kSlowBuild) {  // a slow build decodes slower than the stream comes
      EXPECT_LE(settled[settled.size() / 2], kTypicalLag) << testing::PrintToString(lag);
      EXPECT_LE(settled.back(), kMaxLag) << testing::PrintToString(lag);
    }
    ZQ_PLAYER_DeletePlayer(id);
    zq::UnregisterSurface(hwnd);
  }
  ZQ_PLAYER_ReleaseAll();
}

// The host's callback holds the player up once for 0.8 s while the camera
// goes on at 25 pictures a second: the 20 pictures that piled up drain, and
// a few seconds later the lag is what it was, not 0.8 s more for good.
TEST(PacedPlay, APlayerHeldUpOnceCatchesUp) {
  constexpr int kAll = 300, kHangAt = 50, kSettledBy = 250;
  ASSERT_EQ(ZQ_PLAYER_Init(), 0);
  zq_test::VideoClipSpec spec;
  spec.frames = kAll;
  spec.gop = 50;
  spec.draw = zq_test::DrawIndex;
  const zq_test::Clip clip = zq_test::EncodeVideo(spec);
  ASSERT_EQ(clip.frames.size(), static_cast<size_t>(kAll));
  auto surface = std::make_shared<zq::MemorySurface>(176, 144);
  const HWND hwnd = zq::RegisterSurface(surface);
  ShownPictures shown;
  shown.hangAt = kHangAt;
  const LONG id = ZQ_PLAYER_CreatePlayer(hwnd);
  const zq_test::AtScopeEnd end([id] { ZQ_PLAYER_DeletePlayer(id); });
  ASSERT_GE(id, 1);
  ASSERT_EQ(ZQ_PLAYER_SetDecCallBack(id, &ShownPictures::OnPicture, &shown), 0);
  VIDEO_MEDIA_INFO video = H264Info(spec.width, spec.height, 25);
  ASSERT_EQ(ZQ_PLAYER_SetupDecoder(id, 1, &video, sizeof video), 0);
  SendLive(id, clip, shown);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(shown.WaitFor(kAll - 1 - kTail));
  std::vector<int> settled;
  {
    std::lock_guard<std::mutex> g(shown.m);
    for (size_t k = 0; k < shown.order.size(); ++k)
      if (shown.order[k] >= kSettledBy) settled.push_back(shown.lag[k]);
  }
  ASSERT_FALSE(settled.empty());
  std::sort(settled.begin(), settled.end());
  if (!zq_test::kSlowBuild) {  // a slow build decodes slower than the stream comes
    EXPECT_LE(settled[settled.size() / 2], kTypicalLag) << testing::PrintToString(settled);
  }
  ZQ_PLAYER_DeletePlayer(id);
  zq::UnregisterSurface(hwnd);
  ZQ_PLAYER_ReleaseAll();
}

}  // namespace
