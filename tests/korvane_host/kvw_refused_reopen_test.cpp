// A stream opened again with a description the player refuses, while it
// plays: the refusal changes nothing, the pictures go on at their size and
// the port reports that size.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/media_info.h"
#include "korvane/Korvane.h"
#include "platform/surface.h"
#include "tests/common/index_clip.h"
#include "tests/common/media_records.h"
#include "tests/common/wait_for.h"

namespace {

constexpr int kW = zq_test::kIndexWidth, kH = zq_test::kIndexHeight;
constexpr int kRefused = -999990;

// One way to get a re-open refused. The cases differ in the record itself, in the decoder kind or
// in the size passed with it.
struct Refusal {
  const char* what;
  int decoderKind;
  VIDEO_MEDIA_INFO info;
  // Passed to IP_KVW_OpenStream as the record's length, apart from the record, so a case can hand
  // over a whole record and declare just 20 bytes of it.
  unsigned long size;
};

VIDEO_MEDIA_INFO Record(const char* codec, int w, int h, int configLen = 0, int rate = 25) {
  VIDEO_MEDIA_INFO info = zq_test::VideoRecord(codec, w, h);
  // Sets the length alone; no configuration bytes are filled in here.
  info.nConfigLen = configLen;
  info.nFrameRate = rate;
  return info;
}

// Offers a frame until the player takes it (its input full: again).
void Push(long port, const zq_test::EncodedFrame& f) {
  int r;
  while ((r = IP_KVW_InputVideoData(port, const_cast<unsigned char*>(f.data.data()), f.data.size(), 1, 0)) != 0) {
    // -999974 means the input is full, -1000003 that the decoder is still opening its codec; both
    // pass with time. On any other code ASSERT_TRUE returns from Push alone, and the caller goes
    // on to its next frame.
    ASSERT_TRUE(r == -999974 || r == -1000003) << r;
    zq_test::SleepMs(5);
  }
}

TEST(KorvaneRefusedReopen, ARefusedDescriptionLeavesThePlayingStreamAsItWas) {
  const Refusal refusals[] = {
      {"width 20480", 0, Record("H264", 20480, kH), sizeof(VIDEO_MEDIA_INFO)},
      {"height 20480", 0, Record("H264", kW, 20480), sizeof(VIDEO_MEDIA_INFO)},
      {"a 17-byte configuration", 0, Record("H264", kW, kH, 17), sizeof(VIDEO_MEDIA_INFO)},
      {"a configuration beyond 256 bytes", 0, Record("H264", kW, kH, 257), sizeof(VIDEO_MEDIA_INFO)},
      {"0 x 0", 0, Record("H264", 0, 0), sizeof(VIDEO_MEDIA_INFO)},
      {"no frame rate", 0, Record("H264", 352, 288, 0, 0), sizeof(VIDEO_MEDIA_INFO)},
      {"an unknown codec", 0, Record("XVID", 352, 288), sizeof(VIDEO_MEDIA_INFO)},
      {"a header too short", 0, Record("H264", 352, 288), 20},
      {"another decoder kind, width 20480", 1, Record("H264", 20480, kH), sizeof(VIDEO_MEDIA_INFO)},
  };
  constexpr int kPerStep = 8;
  // One step of eight pictures before the first refusal and one after each: nine refusals make 8 *
  // (9 + 1) = 80 pictures.
  const zq_test::Clip clip = zq_test::MakeIndexClip(kPerStep * (int(std::size(refusals)) + 1));
  auto surface = std::make_shared<zq_test::IndexSurface>();
  const HWND window = zq::RegisterSurface(surface);
  constexpr long kPort = 41;
  ASSERT_EQ(IP_KVW_Init(), 0);
  VIDEO_MEDIA_INFO info = zq_test::VideoRecord("H264", kW, kH);
  ASSERT_EQ(IP_KVW_OpenStream(kPort, 0, reinterpret_cast<unsigned char*>(&info), sizeof info, 0, 0), 0);
  ASSERT_EQ(IP_KVW_Play(kPort, window), 0);
  int next = 0;
  auto playOn = [&] {
    const int last = next + kPerStep - 1;
    for (; next <= last; ++next) Push(kPort, clip.frames[next]);
    // Waiting for the step's last picture (7, then 15, and so on) means that each refusal meets a
    // stream with nothing left on its way. Only the newest picture is looked at here, so a lost or
    // repeated one before it passes until the final comparison.
    return zq_test::WaitFor(
        [&] {
          const std::vector<int> shown = surface->Shown();
          return !shown.empty() && shown.back() == last;
        },
        20000);
  };
  ASSERT_TRUE(playOn());
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    // A copy, as the case is const and the call takes a pointer to non-const bytes.
    VIDEO_MEDIA_INFO refused = r.info;
    EXPECT_EQ(IP_KVW_OpenStream(kPort, r.decoderKind, reinterpret_cast<unsigned char*>(&refused), r.size, 0, 0),
              kRefused);
    // Start values no real size has, so a call that returns 0 without writing them fails the
    // checks.
    int w = -1, h = -1;
    EXPECT_EQ(IP_KVW_GetWidthHeight(kPort, &w, &h), 0);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    EXPECT_TRUE(playOn()) << "shown: " << surface->ShownCount();
  }
  // Every picture given was shown, each once and in order.
  std::vector<int> all;
  // next counts the pictures pushed, so the expected list is 0 to 79 when every step ran.
  for (int i = 0; i < next; ++i) all.push_back(i);
  EXPECT_EQ(surface->Shown(), all);
  EXPECT_EQ(IP_KVW_Stop(kPort), 0);
  // The player lets go of its ports before the window they draw to is unregistered.
  IP_KVW_ReleaseAll();
  zq::UnregisterSurface(window);
}

}  // namespace
