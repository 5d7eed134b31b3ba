// Frames that carry a scramble trailer whose blocks overlap (a stride under
// 8 bytes) and run on to the end of the frame, fed through the exported
// interface: every frame is restored and played, none is dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "clip_fixtures.h"
#include "heard_sound.h"
#include "media_fixtures.h"
#include "platform/clock.h"
#include "platform/surface.h"
#include "player/ZqPlayer.h"
#include "tests/common/at_scope_end.h"
#include "tests/common/disk_audio.h"
#include "tests/common/mulaw_oracle.h"
#include "tests/common/wait_for.h"

namespace {

using zq_test::kH;
using zq_test::kW;

constexpr uint8_t kPattern[8] = {0x5A, 0xA5, 0x01, 0x80, 0x3C, 0xC3, 0xFF, 0x77};

// Where the sender counts the first block from: for a key frame the IDR
// slice's start code, for another frame the first NAL behind an SEI; 0 when none.
int BlockBase(const std::vector<uint8_t>& f, bool key) {
  bool after_sei = false;
  for (size_t i = 0; i + 5 <= f.size(); ++i) {
    if (f[i] || f[i + 1] || f[i + 2] || f[i + 3] != 1) continue;
    const int type = f[i + 4] & 0x1F;
    if (key ? type == 5 : after_sei && type != 6) return static_cast<int>(i);
    if (type == 6) after_sei = true;
  }
  return 0;
}

// What a scrambling sender sends: an 8-byte block from base + start at each
// whole stride up to the end of the frame (block count 0), then the trailer.
std::vector<uint8_t> Scrambled(std::vector<uint8_t> f, int base, uint8_t start, uint8_t stride) {
  const int len = static_cast<int>(f.size());
  int at = (base + start) % 256;
  for (int blocks = (len - at) / stride; blocks > 0; --blocks, at += stride)
    for (int i = 0; i < 8 && at + i < len; ++i) f[at + i] ^= kPattern[i];
  uint8_t trailer[16] = {0xBA, 0xDC, 0xCD, 0xAB, 0, start, stride, 0};
  std::memcpy(trailer + 8, kPattern, 8);
  f.insert(f.end(), trailer, trailer + 16);
  return f;
}

// The luma plane, tightly packed.
std::vector<uint8_t> Luma(const uint8_t* y, int stride, int width, int height) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(width) * height);
  for (int r = 0; r < height; ++r) out.insert(out.end(), y + static_cast<size_t>(r) * stride, y + r * stride + width);
  return out;
}

struct Shown {
  std::mutex m;
  std::vector<std::vector<uint8_t>> luma;
};

int OnPicture(LONG, char* data, LONG, FRAME_INFO* info, void* user, LONG) {
  auto* shown = static_cast<Shown*>(user);
  int32_t stride = 0;
  std::memcpy(&stride, data, 4);
  std::vector<uint8_t> y = Luma(reinterpret_cast<uint8_t*>(data) + 16, stride, info->nWidth, info->nHeight);
  std::lock_guard<std::mutex> g(shown->m);
  shown->luma.push_back(std::move(y));
  return 0;
}

TEST(ScrambledStream, OverlappingBlocksToTheEndPlayEveryVideoFrame) {
  auto surface = std::make_shared<zq::MemorySurface>(kW, kH);
  const HWND hwnd = zq::RegisterSurface(surface);
  ASSERT_EQ(ZQ_PLAYER_Init(), 0);
  const int id = ZQ_PLAYER_CreatePlayer(hwnd);
  ASSERT_GE(id, 1);
  Shown shown;
  const zq_test::AtScopeEnd end([id] { ZQ_PLAYER_DeletePlayer(id); });
  ASSERT_EQ(ZQ_PLAYER_SetDecCallBack(id, OnPicture, &shown), 0);
  VIDEO_MEDIA_INFO video = H264Info(kW, kH);
  ASSERT_EQ(ZQ_PLAYER_SetupDecoder(id, 1, &video, sizeof video), 0);

  const zq_test::Clip clip = zq_test::H264Clip(60, zq_test::DrawMovingPattern);
  const std::vector<zq_test::Picture> direct = zq_test::DecodeDirect("h264", clip);
  ASSERT_EQ(direct.size(), clip.frames.size());
  std::map<std::vector<uint8_t>, size_t> place;
  for (size_t i = 0; i < direct.size(); ++i)
    place.emplace(Luma(direct[i].y.data(), direct[i].width, direct[i].width, direct[i].height), i);
  ASSERT_EQ(place.size(), direct.size());
  // The player shows a picture while frames behind it wait: frames go in
  // until the picture of frame 40 is out (a second key frame and its GOP).
  auto reached = [&] {
    std::lock_guard<std::mutex> g(shown.m);
    for (const auto& l : shown.luma)
      if (place.count(l) && place[l] >= 40) return true;
    return false;
  };
  for (size_t i = 0; i < clip.frames.size() && !reached(); ++i) {
    const zq_test::EncodedFrame& f = clip.frames[i];
    // Every stride from 1 to 7, on key and other frames.
    const uint8_t stride = static_cast<uint8_t>(1 + i % 7);
    std::vector<uint8_t> sent = Scrambled(f.data, BlockBase(f.data, f.key), static_cast<uint8_t>(5 + i % 3), stride);
    // The receiver finds the base in what it gets: the sender keeps it clear.
    ASSERT_EQ(BlockBase(sent, f.key), BlockBase(f.data, f.key)) << i;
    PLAYER_FRAME_INFO info{f.key ? 1 : 0, 0, 40.0 * static_cast<double>(i)};
    ASSERT_EQ(ZQ_PLAYER_DecodeFrame(id, 1, sent.data(), static_cast<int>(sent.size()), &info, sizeof info), 0);
    zq::Sleep(40);  // the stream's pace
  }
  EXPECT_TRUE(zq_test::WaitFor(reached, 10000));
  ASSERT_EQ(ZQ_PLAYER_DeletePlayer(id), 0);
  std::lock_guard<std::mutex> g(shown.m);
  ASSERT_FALSE(shown.luma.empty());
  // Each picture shown is the direct decode's, in order (a late player may skip some).
  size_t previous = 0;
  for (size_t i = 0; i < shown.luma.size(); ++i) {
    const auto it = place.find(shown.luma[i]);
    ASSERT_NE(it, place.end()) << "picture " << i << " is not one of the clip's";
    if (i > 0) {
      EXPECT_GT(it->second, previous) << "picture " << i;
    }
    previous = it->second;
  }
  ZQ_PLAYER_ReleaseAll();
  zq::UnregisterSurface(hwnd);
}

TEST(ScrambledStream, OverlappingBlocksToTheEndPlayEverySoundFrame) {
  zq_test::DiskAudio disk;
  auto surface = std::make_shared<zq::MemorySurface>(320, 240);
  const HWND hwnd = zq::RegisterSurface(surface);
  ASSERT_EQ(ZQ_PLAYER_Init(), 0);
  const int id = ZQ_PLAYER_CreatePlayer(hwnd);
  ASSERT_GE(id, 1);
  AUDIO_MEDIA_INFO audio = PcmuInfo();
  ASSERT_EQ(ZQ_PLAYER_SetupDecoder(id, 0, &audio, sizeof audio), 0);
  ASSERT_EQ(ZQ_PLAYER_SetAudioOn(id), 0);
  ASSERT_EQ(ZQ_PLAYER_SetVolume(id, 100), 0);
  // 20 frames of 40 ms, strides 1 to 7: more than the output waits for before it starts, less than its ring holds.
  std::vector<int16_t> expected;
  for (int f = 0; f < 20; ++f) {
    const std::vector<uint8_t> frame = NumberedMuLawFrame(f);
    for (uint8_t u : frame) expected.push_back(zq_test::MuLawSample(u));
    std::vector<uint8_t> sent = Scrambled(frame, 0, static_cast<uint8_t>(f % 4), static_cast<uint8_t>(1 + f % 7));
    PLAYER_FRAME_INFO info{1, 0, 40.0 * f};
    ASSERT_EQ(ZQ_PLAYER_DecodeFrame(id, 0, sent.data(), static_cast<int>(sent.size()), &info, sizeof info), 0);
  }
  const double gain = std::pow(10.0, -70 / 2000.0);  // volume 100 is -0.7 dB
  // One frame of each stride and a late one (the last ones are muted as the ring runs dry).
  const size_t frames[] = {0, 1, 2, 3, 4, 5, 6, 13};
  auto holds_frames = [&] {
    const std::vector<int16_t> heard = HeardSamples(disk);
    return std::all_of(std::begin(frames), std::end(frames),
                       [&](size_t f) { return HoldsFrame(heard, expected, f * 320, gain); });
  };
  // The driver writes in real time; each look reads the whole output, so look every 50 ms.
  bool held = holds_frames();
  for (int i = 0; i < 400 && !held; ++i) {
    zq_test::SleepMs(50);
    held = holds_frames();
  }
  EXPECT_TRUE(held);
  EXPECT_EQ(ZQ_PLAYER_DeletePlayer(id), 0);
  ZQ_PLAYER_ReleaseAll();
  zq::UnregisterSurface(hwnd);
}

}  // namespace
