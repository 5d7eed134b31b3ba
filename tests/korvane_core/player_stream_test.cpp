// The player as its exports drive it: the pacing defaults, the bounds of a
// host's ring size, sound reopened after a close, play mode 0 with the kit's
// decoder, the file types it opens, the play direction and the results of
// its status events.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "avi_fixture.h"
#include "korvane/audio_player.h"
#include "korvane/player.h"
#include "platform/surface.h"
#include "tests/common/media_records.h"
#include "tests/common/test_clips.h"
#include "tests/common/wait_for.h"

namespace korvane {
namespace {

const unsigned char* Bytes(const void* record) { return static_cast<const unsigned char*>(record); }

// Offers a frame until the player takes it; false when it is refused for another reason.
bool Feed(CPlayer& player, const std::vector<uint8_t>& data, int key, int isAudio) {
  for (int tries = 0; tries < 4000; ++tries) {
    const int r = player.DecodeFrame(data.data(), data.size(), key, 0, isAudio);
    if (r == 0) return true;
    if (r != RING_ERR_NO_BLOCK && r != DECODER_ERR_CHANGING) return false;
    zq_test::SleepMs(5);
  }
  return false;
}

TEST(KorvanePlayerStream, PacingDefaultsAndRingSizes) {
  {
    CPlayer player;
    EXPECT_EQ(player.Bounds().lowMs, 50);
    EXPECT_EQ(player.Bounds().highMs, 100);
  }
  struct Case {
    unsigned long pool;
    int items;
  };
  const Case cases[] = {{0, 30}, {5, 10}, {200, 200}, {100000000ul, 3000}, {~0ul, 3000}, {0x100000005ul, 3000}};
  const VIDEO_MEDIA_INFO info = zq_test::VideoRecord("H264", 176, 144);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pool);
    CPlayer player;  // the input ring is made with the first description
    ASSERT_EQ(player.OpenStream(0, Bytes(&info), sizeof info, 0, c.pool), 0);
    EXPECT_EQ(player.VideoDecoder()->GetInputRing()->GetMaxCount(), c.items);
    player.CloseStream();
  }
}

// Sound decoded before a close is not played after the stream is opened
// again with the same description.
TEST(KorvanePlayerStream, ReopenedSoundStartsEmpty) {
  auto surface = std::make_shared<zq::MemorySurface>(64, 48);
  const HWND window = zq::RegisterSurface(surface);
  CPlayer player;
  const AUDIO_MEDIA_INFO audio = zq_test::AudioRecord("G711", 8000, 16, 1);
  ASSERT_EQ(player.OpenStream(0, Bytes(&audio), sizeof audio, 1, 0), 0);
  ASSERT_EQ(player.SetDisplayHwnd(window), 0);  // decoded sound waits for a pacing thread that never runs
  player.SetSoundOn(true);
  const std::vector<uint8_t> block(160, 0x55);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Feed(player, block, 1, 1));
  ASSERT_TRUE(zq_test::WaitFor([&] { return player.AudioDecoder()->GetBufferCount() == 5; }));
  player.CloseStream();
  ASSERT_EQ(player.OpenStream(0, Bytes(&audio), sizeof audio, 1, 0), 0);
  EXPECT_EQ(player.AudioDecoder()->GetBufferCount(), 0);
  player.CloseStream();
  zq::UnregisterSurface(window);
}

// Play mode 0 with the kit's decoder: each H.264 picture is shown from the
// decoder thread as it is decoded (no pacing thread runs here) and the
// output ring stays empty.
TEST(KorvanePlayerStream, PlayModeZeroShowsKitPicturesAsDecoded) {
  constexpr int kW = 176, kH = 144, kFrames = 5;
  const zq_test::Clip clip = zq_test::EncodeVideo("libx264", kW, kH, kFrames, kFrames);
  auto surface = std::make_shared<zq::MemorySurface>(kW, kH);
  const HWND window = zq::RegisterSurface(surface);
  {
    CPlayer player;
    const VIDEO_MEDIA_INFO info = zq_test::VideoRecord("H264", kW, kH);
    ASSERT_EQ(player.OpenStream(1, Bytes(&info), sizeof info, 0, 0), 0);
    ASSERT_EQ(player.SetPlayMode(0), 0);
    ASSERT_EQ(player.SetDisplayHwnd(window), 0);
    for (const zq_test::EncodedFrame& f : clip.frames) ASSERT_TRUE(Feed(player, f.data, f.key ? 1 : 0, 0));
    EXPECT_TRUE(zq_test::WaitFor([&] { return surface->PresentCount() >= kFrames; }, 20000)) << surface->PresentCount();
    EXPECT_EQ(player.VideoDecoder()->GetOutputRing()->GetCount(), 0);
    player.CloseStream();
  }
  zq::UnregisterSurface(window);
}

// Pictures decoded while the player has no window are kept for no display
// (they would play late and stale once one is bound): the decoder goes
// through the frames and its output ring stays empty. With a window the
// decoder's word on the size is taken.
TEST(KorvanePlayerStream, PicturesWithoutAWindowAreNotKept) {
  constexpr int kW = 176, kH = 144, kFrames = 8;
  const zq_test::Clip clip = zq_test::EncodeVideo("libx264", kW, kH, kFrames, kFrames);
  CPlayer player;
  const VIDEO_MEDIA_INFO info = zq_test::VideoRecord("H264", kW, kH);
  ASSERT_EQ(player.OpenStream(0, Bytes(&info), sizeof info, 0, 0), 0);
  for (const zq_test::EncodedFrame& f : clip.frames) ASSERT_TRUE(Feed(player, f.data, f.key ? 1 : 0, 0));
  ASSERT_TRUE(zq_test::WaitFor([&] { return player.VideoDecoder()->GetInputRing()->GetCount() == 0; }, 20000));
  EXPECT_EQ(player.VideoDecoder()->GetOutputRing()->GetCount(), 0);
  EXPECT_EQ(player.OnRenderVideoChange(kW, kH), -1);

  auto surface = std::make_shared<zq::MemorySurface>(kW, kH);
  const HWND window = zq::RegisterSurface(surface);
  ASSERT_EQ(player.SetDisplayHwnd(window), 0);
  EXPECT_EQ(player.OnRenderVideoChange(kW, kH), 0);
  int w = 0, h = 0;
  player.GetWidthHeight(&w, &h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(kW, kH));
  player.CloseStream();
  zq::UnregisterSurface(window);
}

long StatusTimesTen(long, long event, char*, void*) { return event * 10; }

TEST(KorvanePlayerStream, FileTypesDirectionAndStatusResults) {
  struct Type {
    const char* path;
    int type;
  };
  for (Type t : {Type{"a.avi", 0}, Type{"b.AVI", 0}, Type{"c.Avi", 253}, Type{"/x.y/rec.dat", 1}, Type{"d.DAT", 1},
                 Type{"e.jpg", 2}, Type{"f.JPG", 2}, Type{"g.bmp", 3}, Type{"h.BMP", 3}, Type{"noext", 253},
                 Type{"dir.avi/file", 253}, Type{"", 253}, Type{nullptr, -1}})
    EXPECT_EQ(CPlayer::GetFileType(t.path), t.type) << (t.path ? t.path : "null");

  CPlayer player;
  EXPECT_EQ(player.OpenFile(nullptr), -999982);
  EXPECT_EQ(player.SetPlayDirection(-1), -999973);  // no file
  EXPECT_EQ(player.PlayDirection(), 1);
  EXPECT_EQ(player.GetVideoFrameCount(), 0);
  // The host's answer to a file event is the sink's; a status event answers -1.
  player.SetStatusEventCallBack(&StatusTimesTen, nullptr);
  EXPECT_EQ(player.OnFileEvent(7, "x"), 70);
  EXPECT_EQ(player.OnStatusEvent(7, "x"), -1);
  player.SetStatusEventCallBack(nullptr, nullptr);
  EXPECT_EQ(player.OnFileEvent(7, "x"), 0);

  char dir[] = "/tmp/korvane_player_XXXXXX";
  const std::string folder = mkdtemp(dir);
  const std::string path = folder + "/rec.avi";
  const std::vector<uint8_t> bytes = test::WriteAvi(test::AviSpec{}, test::H264RecordChunks(5, 5, false));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  ASSERT_EQ(player.OpenFile(path.c_str()), 0);
  EXPECT_EQ(player.SetPlayDirection(-1), 0);
  EXPECT_EQ(player.PlayDirection(), -1);
  player.CloseStream();
  std::filesystem::remove_all(folder);

  CAudioPlayer sound;
  sound.SetBufferTick(300);
  EXPECT_EQ(sound.Bounds().lowMs, 250);
  EXPECT_EQ(sound.Bounds().highMs, 300);
}

}  // namespace
}  // namespace korvane
