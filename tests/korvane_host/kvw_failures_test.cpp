// Failures inside the player stay there, as a host sees them through the
// exports: snapshots onto a full disk, and pictures whose parameter sets
// declare 16000 x 16000.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/media_info.h"
#include "korvane/Korvane.h"
#include "platform/surface.h"
#include "tests/common/media_records.h"
#include "tests/common/oversized_h264.h"
#include "tests/common/proc_self.h"
#include "tests/common/small_disk.h"
#include "tests/common/test_clips.h"
#include "tests/common/wait_for.h"

namespace {

constexpr int kW = 176, kH = 144;

void Push(long port, const uint8_t* data, size_t size, int key) {
  int r;
  while ((r = IP_KVW_InputVideoData(port, const_cast<unsigned char*>(data), size, key, 0)) != 0) {
    ASSERT_TRUE(r == -999974 || r == -19909 || r == -1000003) << r;  // ring full or decoder reopening: offer it again
    zq_test::SleepMs(5);
  }
}

// A port playing pushed H.264 at once (no pacing) in an in-memory window.
struct Port {
  static constexpr long kPort = 21;
  std::shared_ptr<zq::MemorySurface> surface = std::make_shared<zq::MemorySurface>(kW, kH);
  HWND window = zq::RegisterSurface(surface);
  zq_test::Clip clip = zq_test::EncodeVideo("libx264", kW, kH, 20, 10);
  size_t next = 0;

  explicit Port(int decoderKind) {
    EXPECT_EQ(IP_KVW_Init(), 0);
    VIDEO_MEDIA_INFO info = zq_test::VideoRecord("H264", kW, kH);
    EXPECT_EQ(IP_KVW_OpenStream(kPort, decoderKind, reinterpret_cast<unsigned char*>(&info), sizeof info, 0, 0), 0);
    EXPECT_EQ(IP_KVW_Play(kPort, window), 0);
    EXPECT_EQ(IP_KVW_SetPlayMode(kPort, 0), 0);
  }
  ~Port() {
    IP_KVW_Stop(kPort);
    IP_KVW_ReleaseAll();
    zq::UnregisterSurface(window);
  }
  // Pushes the clip over and over, a frame every 20 ms, until cond holds (at most 20 s).
  bool PushUntil(const std::function<bool()>& cond) {
    for (int n = 0; n < 1000; ++n, ++next) {
      if (cond()) return true;
      const zq_test::EncodedFrame& f = clip.frames[next % clip.frames.size()];
      Push(kPort, f.data.data(), f.data.size(), f.key);
      zq_test::SleepMs(20);
    }
    return cond();
  }
  bool ShowsMore(int pictures) {
    const int until = surface->PresentCount() + pictures;
    return PushUntil([&] { return surface->PresentCount() >= until; });
  }
};

std::atomic<int> g_snapshotEvents{0};
long CountSnapshotEvents(long, long event, char*, void*) {
  if (event == 7) ++g_snapshotEvents;
  return 0;
}

// Each kind of snapshot onto a full disk fails alone: the call returns, no
// file or part of one is left, no snapshot is reported, and the pictures go
// on. Once the disk has room the same request writes its file.
TEST(KorvaneFailures, SnapshotsOntoAFullDiskLeaveNothingAndThePicturesGoOn) {
  zq_test::SmallDisk disk("64k");
  if (!disk.mounted) GTEST_SKIP() << "no mount namespace to make a small disk in (run through ./test)";
  zq_test::FillDisk(disk.path + "/filler");
  Port port(0);
  g_snapshotEvents = 0;
  ASSERT_EQ(IP_KVW_SetStatusEventCallBack(Port::kPort, &CountSnapshotEvents, nullptr), 0);
  ASSERT_TRUE(port.ShowsMore(3));
  std::string named = disk.path + "/named.jpg";
  const struct {
    const char* name;
    std::function<int()> request;
  } cases[] = {
      {"JPEG into the folder", [&] { return IP_KVW_CatchPic(Port::kPort, disk.path.data()); }},
      {"JPEG by name", [&] { return IP_KVW_CatchPicByFileName(Port::kPort, named.data(), 1); }},
      {"BMP by name", [&] { return IP_KVW_CatchPicByFileName(Port::kPort, named.data(), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.request(), 0);
    ASSERT_TRUE(port.ShowsMore(10));
    EXPECT_EQ(zq_test::FilesBelow(disk.path), std::vector<std::string>{"filler"});
    EXPECT_EQ(g_snapshotEvents, 0);
  }
  std::filesystem::remove(disk.path + "/filler");
  EXPECT_EQ(IP_KVW_CatchPicByFileName(Port::kPort, named.data(), 1), 0);
  EXPECT_TRUE(port.PushUntil([&] { return g_snapshotEvents == 1; }));
  EXPECT_TRUE(std::filesystem::exists(named));
}

struct Widest {
  std::atomic<int> pictures{0};
  std::atomic<int> widest{0};
  static int OnPicture(LONG, char*, LONG, FRAME_INFO* info, void* user, LONG) {
    auto* self = static_cast<Widest*>(user);
    ++self->pictures;
    if (info->nWidth > self->widest) self->widest = info->nWidth;
    return 0;
  }
};

// Twelve key frames whose SPS declares 16000 x 16000 are refused before the
// codec sets up for them (by either decoder): memory stays bounded, no such
// picture reaches the host, and the stream's next plain key picture plays.
TEST(KorvaneFailures, OversizedPicturesAreRefusedAndTheNextKeyPicturePlays) {
  const std::vector<uint8_t> huge = zq_test::OversizedH264AccessUnit();
  const long peak_before = zq_test::StatusKib("VmHWM:");
  for (int decoderKind : {0, 1}) {
    SCOPED_TRACE(decoderKind);
    Port port(decoderKind);
    Widest seen;
    ASSERT_EQ(IP_KVW_SetDecCallBack(Port::kPort, &Widest::OnPicture, &seen), 0);
    ASSERT_TRUE(port.PushUntil([&] { return seen.pictures > 3; }));
    for (int i = 0; i < 12; ++i) Push(Port::kPort, huge.data(), huge.size(), 1);
    port.next = 0;  // the clip from its key frame
    const int before = seen.pictures;
    EXPECT_TRUE(port.PushUntil([&] { return seen.pictures >= before + 10; }));
    EXPECT_EQ(seen.widest, kW);
  }
  // One picture of that size is 384 MB.
  EXPECT_LT(zq_test::StatusKib("VmHWM:") - peak_before, 200 * 1024) << "peak grew from " << peak_before << " kB";
}

}  // namespace
