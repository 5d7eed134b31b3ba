// Streams pushed through the exports as a host does: pictures paced by the
// frame rate wait for the buffer's start level, a live view that fell behind
// catches up, and the stream's sound plays through the sound output in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "common/media_info.h"
#include "korvane/Korvane.h"
#include "platform/sound_device.h"
#include "platform/surface.h"
#include "tests/common/disk_audio.h"
#include "tests/common/frame_compare.h"
#include "tests/common/index_clip.h"
#include "tests/common/slow_build.h"
#include "tests/common/media_records.h"
#include "tests/common/wait_for.h"
#include "tests/korvane_host/sharp_clip.h"
#include "tests/korvane_sound/g711_expect.h"

namespace {

using Clock = std::chrono::steady_clock;

void Push(long port, const zq_test::EncodedFrame& f) {
  int r;
  while ((r = IP_KVW_InputVideoData(port, const_cast<unsigned char*>(f.data.data()), f.data.size(), f.key, 0)) != 0) {
    ASSERT_TRUE(r == -999974 || r == -19909 || r == -1000003) << r;  // ring full or decoder reopening: offer it again
    zq_test::SleepMs(5);
  }
}

// With 1000 ms of buffer at 25 frames a second nothing shows before 16
// pictures wait; then every picture shows, one every 40 ms.
TEST(KorvanePacedStream, WaitsForTheStartLevelThenPacesByTheFrameRate) {
  constexpr int kW = 176, kH = 144, kFrames = 30;
  const zq_test::SharpClip sharp = zq_test::MakeSharpClip(kW, kH, kFrames, kFrames);
  const zq_test::Clip& clip = sharp.clip;
  ASSERT_EQ(sharp.ref.size(), size_t(kFrames));

  auto surface = std::make_shared<zq::MemorySurface>(kW, kH);
  const HWND window = zq::RegisterSurface(surface);
  constexpr long kPort = 11;
  ASSERT_EQ(IP_KVW_Init(), 0);
  VIDEO_MEDIA_INFO info = zq_test::VideoRecord("H264", kW, kH);
  ASSERT_EQ(IP_KVW_OpenStream(kPort, 0, reinterpret_cast<unsigned char*>(&info), sizeof info, 0, 40), 0);
  ASSERT_EQ(IP_KVW_SetBufferTick(kPort, 1000), 0);
  ASSERT_EQ(IP_KVW_Play(kPort, window), 0);
  ASSERT_EQ(IP_KVW_GetPlayMode(kPort), 1);
  for (int i = 0; i < 12; ++i) Push(kPort, clip.frames[i]);
  // The decoder reads ahead until 4 pictures wait and the rest stays in its input: 12 in all, below the level.
  long count = -1;
  ASSERT_TRUE(zq_test::WaitFor([&] {
    IP_KVW_GetBufferCount(kPort, &count);
    return count <= 8;
  }, 20000)) << count;
  zq_test::SleepMs(300);
  EXPECT_EQ(surface->PresentCount(), 0);
  for (int i = 12; i < kFrames; ++i) Push(kPort, clip.frames[i]);
  const RECT whole{0, 0, kW, kH};
  const std::vector<uint8_t> last = zq_test::ScaledInto(sharp.ref.back(), kW, kH, whole);
  Clock::time_point first{}, end{};
  ASSERT_TRUE(zq_test::WaitFor([&] {
    if (first == Clock::time_point{} && surface->PresentCount() > 0) first = Clock::now();
    int pw = 0, ph = 0;
    const std::vector<uint8_t> shown = surface->Pixels(&pw, &ph);
    end = Clock::now();
    return pw == kW && zq_test::MeanDiff(shown, last, kW, whole) < 3.0;
  }, 20000));
  EXPECT_GE(surface->PresentCount(), kFrames);
  const double ms = std::chrono::duration<double, std::milli>(end - first).count();
  EXPECT_GE(ms, (kFrames - 1) * 40 * 0.7);  // paced, never a burst
  EXPECT_EQ(IP_KVW_Stop(kPort), 0);
  IP_KVW_ReleaseAll();
  zq::UnregisterSurface(window);
}

// A window that hangs once for 0.8 s (a busy desktop) while a camera goes on
// sending 25 pictures a second: the 20 pictures that piled up meanwhile drain,
// and a few seconds later the picture shown is again about the newest one
// sent, not 0.8 s behind for as long as the stream lasts.
class HangingOnceSurface : public zq_test::IndexSurface {
 public:
  explicit HangingOnceSurface(int atPresent) : at_(atPresent) {}
  void Present(const uint8_t* bgra, int width, int height, int stride) override {
    if (++presents_ == at_) std::this_thread::sleep_for(std::chrono::milliseconds(800));
    IndexSurface::Present(bgra, width, height, stride);
  }

 private:
  const int at_;
  int presents_ = 0;  // the presenting thread's own
};

TEST(KorvanePacedStream, ALiveViewThatFellBehindCatchesUp) {
  constexpr int kFrames = 300, kSettledBy = 250;
  const zq_test::Clip clip = zq_test::MakeIndexClip(kFrames);
  ASSERT_EQ(clip.frames.size(), size_t(kFrames));
  auto surface = std::make_shared<HangingOnceSurface>(50);
  const HWND window = zq::RegisterSurface(surface);
  constexpr long kPort = 14;
  ASSERT_EQ(IP_KVW_Init(), 0);
  VIDEO_MEDIA_INFO info = zq_test::VideoRecord("H264", zq_test::kIndexWidth, zq_test::kIndexHeight);
  ASSERT_EQ(IP_KVW_OpenStream(kPort, 0, reinterpret_cast<unsigned char*>(&info), sizeof info, 0, 100), 0);
  ASSERT_EQ(IP_KVW_Play(kPort, window), 0);
  Push(kPort, clip.frames[0]);  // offered until the decoder's codec is open
  auto lastShown = [&] {
    const std::vector<int> shown = surface->Shown();
    return shown.empty() ? -1 : shown.back();
  };
  ASSERT_TRUE(zq_test::WaitFor([&] { return lastShown() >= 0; }, 20000));
  std::vector<int> behind;  // pictures sent after the one shown, as each frame is sent from kSettledBy on
  auto next = Clock::now();
  int refused = 0, lastTaken = 0;
  for (int i = 1; i < kFrames; ++i) {
    next += std::chrono::milliseconds(40);
    std::this_thread::sleep_until(next);
    // A camera keeps its clock: a frame the player cannot take now is lost.
    const zq_test::EncodedFrame& f = clip.frames[size_t(i)];
    if (IP_KVW_InputVideoData(kPort, const_cast<unsigned char*>(f.data.data()), f.data.size(), 1, 0) == 0)
      lastTaken = i;
    else
      ++refused;
    if (i >= kSettledBy) behind.push_back(i - lastShown());
  }
  std::sort(behind.begin(), behind.end());
  // About two pictures wait at the default buffer; a busy machine may hold one up now and then.
  // A slow build decodes slower than the camera sends.
  if (!zq_test::kSlowBuild) {
    EXPECT_EQ(refused, 0);
    EXPECT_LE(behind[behind.size() / 2], 4) << testing::PrintToString(behind);
  }
  EXPECT_TRUE(zq_test::WaitFor([&] { return lastShown() == lastTaken; }, 20000));
  const std::vector<int> shown = surface->Shown();
  for (size_t k = 1; k < shown.size(); ++k) {
    if (refused == 0) {
      ASSERT_EQ(shown[k], shown[k - 1] + 1) << "a picture lost or repeated";
    } else {
      ASSERT_GT(shown[k], shown[k - 1]) << "a picture repeated or out of order";
    }
  }
  EXPECT_EQ(IP_KVW_Stop(kPort), 0);
  IP_KVW_ReleaseAll();
  zq::UnregisterSurface(window);
}

// G.711 sound given to a stream player plays through the sound output in
// order once the host switched its sound on; without sound on it is refused,
// and only one port has it at a time.
TEST(KorvanePacedStream, PushedSoundReachesTheDiskDriverInOrder) {
  const std::vector<uint8_t> codes = korvane::test::UlawSaw(8000 * 2);  // two seconds at 8 kHz
  // Volume 100 is -0.7 dB.
  const std::vector<uint8_t> want = korvane::test::PlayedPcm(codes, 2000, 6000, zq::MillibelsToGain(-70));
  zq_test::DiskAudio disk;
  auto surface = std::make_shared<zq::MemorySurface>(64, 64);
  const HWND window = zq::RegisterSurface(surface);
  constexpr long kPort = 12;
  ASSERT_EQ(IP_KVW_Init(), 0);
  AUDIO_MEDIA_INFO audio{};
  std::strcpy(audio.szCodecName, "G711");
  audio.nSampleRate = 8000;
  audio.nBitsPerSample = 16;
  audio.nChannels = 1;
  ASSERT_EQ(IP_KVW_OpenStream(kPort, 0, reinterpret_cast<unsigned char*>(&audio), sizeof audio, 1, 0), 0);
  ASSERT_EQ(IP_KVW_Play(kPort, window), 0);
  unsigned char* first = const_cast<unsigned char*>(codes.data());
  EXPECT_EQ(IP_KVW_InputAudioData(kPort, first, 320, 0), -999986);  // sound off
  ASSERT_EQ(IP_KVW_PlaySound(kPort), 0);
  ASSERT_EQ(IP_KVW_SetVolume(kPort, 100), 0);
  // A sender on the card's clock: a live port cuts the backlog of one further ahead.
  const auto start = std::chrono::steady_clock::now();
  for (size_t at = 0; at < codes.size(); at += 320) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(at / 8));
    ASSERT_EQ(IP_KVW_InputAudioData(kPort, first + at, 320, 0), 0);
  }
  EXPECT_TRUE(zq_test::WaitFor([&] { return korvane::test::HoldsIgnoringSilence(disk.Bytes(), want); }, 20000));
  // Sound is exclusive: another port's sound switches this one's off.
  constexpr long kOther = 13;
  ASSERT_EQ(IP_KVW_OpenStream(kOther, 0, reinterpret_cast<unsigned char*>(&audio), sizeof audio, 1, 0), 0);
  ASSERT_EQ(IP_KVW_PlaySound(kOther), 0);
  EXPECT_EQ(IP_KVW_InputAudioData(kPort, first, 320, 0), -999986);
  EXPECT_EQ(IP_KVW_StopSound(), 0);
  EXPECT_EQ(IP_KVW_StopSound(), -999985);  // none left on
  EXPECT_EQ(IP_KVW_InputAudioData(kOther, first, 320, 0), -999986);
  EXPECT_EQ(IP_KVW_Stop(kOther), 0);
  EXPECT_EQ(IP_KVW_Stop(kPort), 0);
  IP_KVW_ReleaseAll();
  zq::UnregisterSurface(window);
}

}  // namespace
