// A player on an in-memory surface, fed through the exported interface with an
// H.264 clip and a G.711 clip encoded at test time.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <unistd.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "clip_fixtures.h"
#include "heard_sound.h"
#include "common/media_info.h"
#include "media_fixtures.h"
#include "platform/clock.h"
#include "platform/surface.h"
#include "player/ZqPlayer.h"
#include "tests/common/disk_audio.h"
#include "tests/common/frame_compare.h"
#include "tests/common/small_disk.h"
#include "tests/common/test_clips.h"
#include "tests/common/wait_for.h"

namespace {

using zq_test::DrawQrFrame;
using zq_test::EncodedFrame;
using zq_test::H264Clip;
using zq_test::kH;
using zq_test::kW;
using zq_test::Picture;

struct Observed {
  std::mutex m;
  int pictures = 0;
  std::vector<std::string> qr;
};

int OnPicture(LONG, char*, LONG length, FRAME_INFO* info, void* user, LONG) {
  auto* o = static_cast<Observed*>(user);
  std::lock_guard<std::mutex> g(o->m);
  if (length == kW * kH && info->nWidth == kW && info->nType == 1) ++o->pictures;
  return 0;
}

int OnQr(LONG, const char* text, void* user) {
  auto* o = static_cast<Observed*>(user);
  std::lock_guard<std::mutex> g(o->m);
  o->qr.emplace_back(text);
  return 0;
}

// mu-law expansion (ITU-T G.711).
int16_t UlawToLinear(uint8_t u) {
  u = static_cast<uint8_t>(~u);
  int t = ((u & 0x0F) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

std::vector<uint8_t> ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool JpegSize(const std::string& file, unsigned* w, unsigned* h) {
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, f);
  const bool ok = jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK;
  *w = d.image_width;
  *h = d.image_height;
  jpeg_destroy_decompress(&d);
  std::fclose(f);
  return ok;
}

struct EndToEnd : testing::Test {
  std::shared_ptr<zq::MemorySurface> surface = std::make_shared<zq::MemorySurface>(400, 400);
  HWND hwnd = zq::RegisterSurface(surface);
  Observed seen;
  int id = 0;

  void SetUp() override {
    ASSERT_EQ(ZQ_PLAYER_Init(), 0);
    id = ZQ_PLAYER_CreatePlayer(hwnd);
    ASSERT_GE(id, 1);
    ASSERT_EQ(ZQ_PLAYER_SetDecCallBack(id, OnPicture, &seen), 0);
    VIDEO_MEDIA_INFO video = H264Info(kW, kH);
    ASSERT_EQ(ZQ_PLAYER_SetupDecoder(id, 1, &video, sizeof video), 0);
  }
  void TearDown() override {
    ZQ_PLAYER_ReleaseAll();
    zq::UnregisterSurface(hwnd);
  }
  // Pushes the clip at its frame rate; audio frames (if any) ride along with the same time stamps.
  void Play(const std::vector<EncodedFrame>& clip, const std::vector<std::vector<uint8_t>>* audio = nullptr,
            const std::function<void(int)>& each = nullptr) {
    for (size_t i = 0; i < clip.size(); ++i) {
      PLAYER_FRAME_INFO info{clip[i].key ? 1 : 0, 0, 40.0 * i};
      std::vector<uint8_t> frame(clip[i].data);
      ASSERT_EQ(ZQ_PLAYER_DecodeFrame(id, 1, frame.data(), static_cast<int>(frame.size()), &info, 16), 0);
      if (audio && i < audio->size()) {
        PLAYER_FRAME_INFO ainfo{1, 0, 40.0 * i};
        std::vector<uint8_t> a((*audio)[i]);
        ASSERT_EQ(ZQ_PLAYER_DecodeFrame(id, 0, a.data(), static_cast<int>(a.size()), &ainfo, 16), 0);
      }
      if (each) each(static_cast<int>(i));
      zq::Sleep(40);
    }
  }
};

TEST_F(EndToEnd, PicturesMatchTheLetterboxedDecode) {
  const zq_test::Clip encoded = H264Clip(60, DrawQrFrame);
  const std::vector<EncodedFrame>& clip = encoded.frames;
  const std::vector<Picture> ref = zq_test::DecodeDirect("h264", encoded);
  ASSERT_EQ(ref.size(), clip.size());
  ASSERT_EQ(ZQ_PLAYER_SetQRcodeScan(id, 1, OnQr, &seen), 0);
  std::vector<std::vector<uint8_t>> frames;
  Play(clip, nullptr, [&](int i) {
    if (i % 10 != 9) return;
    std::vector<uint8_t> grab = surface->Pixels(nullptr, nullptr);
    if (!grab.empty()) frames.push_back(std::move(grab));  // nothing presented yet under a slow build
  });
  int w = 0, h = 0;
  const std::vector<uint8_t> last = surface->Pixels(&w, &h);
  ASSERT_EQ(w, 400);
  ASSERT_EQ(h, 400);
  EXPECT_GT(surface->PresentCount(), 20);
  {
    std::lock_guard<std::mutex> g(seen.m);
    EXPECT_GT(seen.pictures, 20);
    EXPECT_EQ(seen.qr, std::vector<std::string>{"ZQ-DEVICE-42"});
  }
  // 352 x 288 in 400 x 400: rows 36..361 hold the picture, the rest is black.
  const RECT target{0, 36, 400, 362};
  auto px = [&](int x, int y) { return &last[(static_cast<size_t>(y) * w + x) * 4]; };
  EXPECT_EQ(px(200, 10)[0] + px(200, 10)[1] + px(200, 10)[2], 0);
  EXPECT_EQ(px(200, 380)[0] + px(200, 380)[1] + px(200, 380)[2], 0);
  // The shown frame is one of the decoded pictures, scaled into the target.
  double best = 1e9;
  for (const Picture& p : ref)
    best = std::min(best, zq_test::MeanDiff(last, zq_test::ScaledInto(p, 400, 400, target), 400, target));
  EXPECT_LT(best, 3.0);
  // Pictures change over time and are not uniform.
  ASSERT_GE(frames.size(), 3u);
  EXPECT_GT(zq_test::MeanDiff(frames[0], frames[2], 400, target), 5.0);
  EXPECT_GT(zq_test::MeanDiff(last, std::vector<uint8_t>(last.size(), 0), 400, target), 30.0);
  // ReadOneFrame copies the last presented record.
  std::vector<char> buf(1 << 20);
  int size = static_cast<int>(buf.size());
  EXPECT_EQ(ZQ_PLAYER_ReadOneFrame(id, buf.data(), &size), 0);
  EXPECT_GE(size, 16 + kW * kH * 3 / 2);
  int tiny = 8;
  EXPECT_EQ(ZQ_PLAYER_ReadOneFrame(id, buf.data(), &tiny), -2);
}

TEST_F(EndToEnd, SnapshotsOfEachKind) {
  // Per process: other runs of this test on the machine share the temporary folder.
  // The host's path is UTF-8, in a folder no ANSI code page names (Chinese and Korean).
  const std::string dir = ::testing::TempDir() + "/e2e_snaps_" + std::to_string(getpid()) + "/文档 문서";
  std::filesystem::remove_all(dir);
  const std::vector<EncodedFrame> clip = H264Clip(40, zq_test::DrawMovingPattern).frames;
  const std::string named = dir + "/named/사진 照片.jpg";
  int presents_at_last_request = 0;
  Play(clip, nullptr, [&](int i) {
    if (i == 10) ZQ_PLAYER_SnapShot(id, 0, dir.c_str());
    if (i == 16) ZQ_PLAYER_SnapShot(id, 1, dir.c_str());
    if (i == 22) ZQ_PLAYER_SnapShot(id, 2, dir.c_str());
    if (i == 28) {
      ZQ_PLAYER_SnapShot(id, 3, named.c_str());
      presents_at_last_request = surface->PresentCount();
    }
  });
  // A request is served by the next picture drawn, which is presented once the
  // file is written: two presents after the last request, every file is whole.
  ASSERT_TRUE(zq_test::WaitFor([&] { return surface->PresentCount() >= presents_at_last_request + 2; }, 30000));
  int yuv = 0, jpg = 0, bmp = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    const std::string path = e.path().string();
    if (name.rfind("YUV_352x288_", 0) == 0) {
      ++yuv;
      EXPECT_EQ(e.file_size(), static_cast<uintmax_t>(kW * kH * 3 / 2));
    } else if (e.path().extension() == ".jpg") {
      ++jpg;
      unsigned jw = 0, jh = 0;
      ASSERT_TRUE(JpegSize(path, &jw, &jh));
      EXPECT_EQ(jw, static_cast<unsigned>(kW));
      EXPECT_EQ(jh, static_cast<unsigned>(kH));
    } else if (e.path().extension() == ".bmp") {
      ++bmp;
      const std::vector<uint8_t> b = ReadAll(path);
      ASSERT_EQ(b.size(), 54u + kW * 4 * kH);
      EXPECT_EQ(b[0], 'B');
      EXPECT_EQ(b[1], 'M');
      uint32_t size = 0, offset = 0;
      int32_t bw = 0, bh = 0;
      std::memcpy(&size, &b[2], 4);
      std::memcpy(&offset, &b[10], 4);
      std::memcpy(&bw, &b[18], 4);
      std::memcpy(&bh, &b[22], 4);
      EXPECT_EQ(size, b.size());
      EXPECT_EQ(offset, 54u);
      EXPECT_EQ(bw, kW);
      EXPECT_EQ(bh, kH);
      EXPECT_EQ(b[28], 32);
    }
  }
  EXPECT_EQ(yuv, 1);
  EXPECT_EQ(jpg, 1);
  EXPECT_EQ(bmp, 1);
  unsigned jw = 0, jh = 0;
  EXPECT_TRUE(JpegSize(named, &jw, &jh));
  EXPECT_EQ(jw, static_cast<unsigned>(kW));
  std::filesystem::remove_all(std::filesystem::path(dir).parent_path());
}

// A player that shows a clip pushed over and over, time stamps going on.
struct Streaming : EndToEnd {
  std::vector<EncodedFrame> clip = H264Clip(50, zq_test::DrawMovingPattern).frames;
  size_t next = 0;

  void SetUp() override {
    EndToEnd::SetUp();
    ASSERT_TRUE(ShowsMore(5));
  }
  int Pictures() {
    std::lock_guard<std::mutex> g(seen.m);
    return seen.pictures;
  }
  // Pushes frames until cond holds or max frames went in.
  bool PushUntil(const std::function<bool()>& cond, int max = 400) {
    for (int n = 0; n < max; ++n, ++next) {
      if (cond()) return true;
      const EncodedFrame& f = clip[next % clip.size()];
      PLAYER_FRAME_INFO info{f.key ? 1 : 0, 0, 40.0 * static_cast<double>(next)};
      std::vector<uint8_t> frame(f.data);
      ZQ_PLAYER_DecodeFrame(id, 1, frame.data(), static_cast<int>(frame.size()), &info, 16);
      zq::Sleep(40);
    }
    return cond();
  }
  bool ShowsMore(int pictures) {
    const int until = Pictures() + pictures;
    return PushUntil([&] { return Pictures() >= until; }, 100);
  }
};

// Snapshots of each kind onto a full disk: the write fails inside the library
// (libjpeg's included), the call returns, no file or part of one is left, and
// the pictures go on. Once the disk has room the same request writes its file.
TEST_F(Streaming, SnapshotsOntoAFullDiskLeaveNothingAndThePicturesGoOn) {
  zq_test::SmallDisk disk("64k");
  if (!disk.mounted) GTEST_SKIP() << "no mount namespace to make a small disk in (run through ./test)";
  zq_test::FillDisk(disk.path + "/filler");
  const std::string named = disk.path + "/named.jpg";
  for (int kind : {0, 1, 2, 3}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(ZQ_PLAYER_SnapShot(id, kind, (kind == 3 ? named : disk.path).c_str()), 0);
    ASSERT_TRUE(ShowsMore(10));
    EXPECT_EQ(zq_test::FilesBelow(disk.path), std::vector<std::string>{"filler"});
  }
  std::filesystem::remove(disk.path + "/filler");
  EXPECT_EQ(ZQ_PLAYER_SnapShot(id, 3, named.c_str()), 0);
  EXPECT_TRUE(PushUntil([&] { return std::filesystem::exists(named); }));
}

// Snapshots taken within one second by two players into one folder (what a
// host's "snapshot of every cell" makes) each keep a file of their own; a
// folder whose names the file system cannot take is refused at the call and
// nothing is written, in it or beside it.
TEST_F(Streaming, SnapshotsOfOneSecondKeepAFileEachAndTooLongNamesAreRefused) {
  const std::string base = ::testing::TempDir() + "/e2e_snap_names_" + std::to_string(getpid());
  std::filesystem::remove_all(base);
  const std::string dir = base + "/cells";
  auto other_surface = std::make_shared<zq::MemorySurface>(200, 200);
  HWND other_window = zq::RegisterSurface(other_surface);
  const int other = ZQ_PLAYER_CreatePlayer(other_window);
  ASSERT_GE(other, 1);
  VIDEO_MEDIA_INFO video = H264Info(kW, kH);
  ASSERT_EQ(ZQ_PLAYER_SetupDecoder(other, 1, &video, sizeof video), 0);
  auto files_in = [](const std::string& folder) {
    return std::filesystem::exists(folder) ? zq_test::FilesBelow(folder) : std::vector<std::string>{};
  };
  auto push_both_until = [&](const std::function<bool()>& cond) {
    for (int n = 0; n < 300; ++n, ++next) {
      if (cond()) return true;
      const EncodedFrame& f = clip[next % clip.size()];
      for (int player : {id, other}) {
        PLAYER_FRAME_INFO info{f.key ? 1 : 0, 0, 40.0 * static_cast<double>(next)};
        std::vector<uint8_t> frame(f.data);
        ZQ_PLAYER_DecodeFrame(player, 1, frame.data(), static_cast<int>(frame.size()), &info, 16);
      }
      zq::Sleep(40);
    }
    return cond();
  };
  for (int kind : {0, 1, 2}) {
    SCOPED_TRACE(kind);
    const std::string folder = dir + "/" + std::to_string(kind);
    EXPECT_EQ(ZQ_PLAYER_SnapShot(id, kind, folder.c_str()), 0);
    EXPECT_EQ(ZQ_PLAYER_SnapShot(id, kind, folder.c_str()), 0);
    EXPECT_EQ(ZQ_PLAYER_SnapShot(other, kind, folder.c_str()), 0);
    ASSERT_TRUE(push_both_until([&] { return files_in(folder).size() >= 3; }));
    // Further pictures of both players make no more files.
    const int shown = surface->PresentCount(), other_shown = other_surface->PresentCount();
    ASSERT_TRUE(push_both_until(
        [&] { return surface->PresentCount() >= shown + 3 && other_surface->PresentCount() >= other_shown + 3; }));
    EXPECT_EQ(files_in(folder).size(), 3u);
    for (const std::string& name : files_in(folder)) {
      const uintmax_t size = std::filesystem::file_size(folder + "/" + name);
      const uintmax_t whole[] = {static_cast<uintmax_t>(kW * kH * 3 / 2), 0, 54u + kW * 4 * kH};
      if (kind == 1)
        EXPECT_GT(size, 0u) << name;
      else
        EXPECT_EQ(size, whole[kind]) << name;
    }
  }
  std::string two_byte;
  for (int i = 0; i < 140; ++i) two_byte += "\xc3\xa9";  // 280 bytes, 140 characters
  const struct {
    const char* name;
    std::string folder;
    int kind;
  } too_long[] = {
      {"a 280-byte UTF-8 folder", base + "/long/" + two_byte, 1},
      {"more than 255 characters", base + "/long/" + std::string(120, 'a') + "/" + std::string(120, 'b'), 0},
      {"a named file of more than 255 characters", base + "/long/" + std::string(260, 'c') + ".jpg", 3},
      {"beyond PATH_MAX",
       base + "/long/" +
           [] {
             std::string deep;
             for (int i = 0; i < 20; ++i) deep += std::string(250, 'd') + "/";
             return deep;
           }(),
       2},
  };
  for (const auto& c : too_long) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZQ_PLAYER_SnapShot(id, c.kind, c.folder.c_str()), PLAYER_ERR_FAILED);
  }
  // A request that fits, after the refused ones: served, and the only file made.
  const std::string after = base + "/after";
  ASSERT_EQ(ZQ_PLAYER_SnapShot(id, 2, after.c_str()), 0);
  ASSERT_TRUE(push_both_until([&] { return files_in(after).size() == 1; }));
  EXPECT_FALSE(std::filesystem::exists(base + "/long"));
  std::vector<std::string> top;
  for (const auto& e : std::filesystem::directory_iterator(base)) top.push_back(e.path().filename().string());
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"after", "cells"}));
  ZQ_PLAYER_ReleaseAll();
  zq::UnregisterSurface(other_window);
  std::filesystem::remove_all(base);
}

// A folder request with no folder (none given and none kept, or an empty one)
// is refused at the call: nothing lands at the root of the file system. A
// refused request leaves the kept folder as it was.
TEST_F(Streaming, SnapshotsWithoutAFolderAreRefusedAndTheKeptFolderStays) {
  auto snapshots_at_root = [] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("/")) {
      const std::string name = e.path().filename().string();
      if (name.rfind("Pic_", 0) == 0 || name.rfind("YUV_", 0) == 0) names.push_back(name);
    }
    return names;
  };
  const std::vector<std::string> at_root = snapshots_at_root();
  for (int kind : {0, 1, 2}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(ZQ_PLAYER_SnapShot(id, kind, nullptr), PLAYER_ERR_FAILED);
    EXPECT_EQ(ZQ_PLAYER_SnapShot(id, kind, ""), PLAYER_ERR_FAILED);
  }
  ASSERT_TRUE(ShowsMore(5));
  EXPECT_EQ(snapshots_at_root(), at_root);

  const std::string dir = ::testing::TempDir() + "/e2e_snap_kept_" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  auto files = [&] { return std::filesystem::exists(dir) ? zq_test::FilesBelow(dir).size() : 0u; };
  ASSERT_EQ(ZQ_PLAYER_SnapShot(id, 2, dir.c_str()), 0);
  ASSERT_TRUE(PushUntil([&] { return files() == 1; }));
  EXPECT_EQ(ZQ_PLAYER_SnapShot(id, 1, ""), PLAYER_ERR_FAILED);
  EXPECT_EQ(ZQ_PLAYER_SnapShot(id, 1, nullptr), 0);  // into the kept folder
  ASSERT_TRUE(PushUntil([&] { return files() == 2; }));
  ASSERT_TRUE(ShowsMore(3));
  EXPECT_EQ(files(), 2u);
  EXPECT_EQ(snapshots_at_root(), at_root);
  std::filesystem::remove_all(dir);
}

// A video set-up the player refuses decides so before it stops anything: the
// stream that was playing goes on after each refusal.
TEST_F(Streaming, RefusedVideoSetupsLeaveTheStreamPlaying) {
  VIDEO_MEDIA_INFO bad_config = H264Info(kW, kH);
  bad_config.nConfigLen = 5;
  VIDEO_MEDIA_INFO unknown = H264Info(kW, kH);
  std::strcpy(unknown.szCodecName, "JPEG");
  const struct {
    const char* name;
    VIDEO_MEDIA_INFO info;
    int size;
    int result;
  } cases[] = {
      {"short record", H264Info(kW, kH), 535, -1},
      {"too wide", H264Info(20000, kH), sizeof(VIDEO_MEDIA_INFO), -100001},
      {"too many samples", H264Info(16000, 16000), sizeof(VIDEO_MEDIA_INFO), -100001},
      {"bad configuration length", bad_config, sizeof(VIDEO_MEDIA_INFO), -100001},
      {"unknown codec", unknown, sizeof(VIDEO_MEDIA_INFO), -100006},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VIDEO_MEDIA_INFO info = c.info;
    EXPECT_EQ(ZQ_PLAYER_SetupDecoder(id, 1, &info, c.size), c.result);
    EXPECT_TRUE(ShowsMore(10)) << Pictures();
  }
}

// A player that never had video (an audio-only preview) plays its sound.
TEST(AudioOnlyPlayer, SoundReachesTheDiskDriverWithoutAnyVideo) {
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
  // 20 frames of 40 ms: more than the output waits for before it starts, less than its ring holds.
  std::vector<int16_t> expected;
  for (int f = 0; f < 20; ++f) {
    std::vector<uint8_t> frame = NumberedMuLawFrame(f);
    for (uint8_t u : frame) expected.push_back(UlawToLinear(u));
    PLAYER_FRAME_INFO info{1, 0, 40.0 * f};
    ASSERT_EQ(ZQ_PLAYER_DecodeFrame(id, 0, frame.data(), static_cast<int>(frame.size()), &info, 16), 0);
  }
  const double gain = std::pow(10.0, -70 / 2000.0);  // volume 100 is -0.7 dB
  // True when the output holds the samples of the first frame and of the last, each frame's in a row.
  auto holds_frames = [&] {
    const std::vector<int16_t> heard = HeardSamples(disk);
    return HoldsFrame(heard, expected, 0, gain) && HoldsFrame(heard, expected, 19 * 320, gain);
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

// A surface whose present can be held: the player's render thread then
// stays inside its present step, holding the render control's lock.
class GateSurface : public zq::WindowSurface {
 public:
  SIZE ClientSize() override { return SIZE{320, 240}; }
  void Present(const uint8_t*, int, int, int) override {
    std::unique_lock<std::mutex> g(m_);
    ++presents_;
    inside_ = true;
    cv_.notify_all();
    cv_.wait(g, [&] { return !closed_; });
    inside_ = false;
  }
  void SetCursor(zq::SurfaceCursor) override {}
  void Close() {
    std::lock_guard<std::mutex> g(m_);
    closed_ = true;
  }
  void Open() {
    std::lock_guard<std::mutex> g(m_);
    closed_ = false;
    cv_.notify_all();
  }
  bool HeldInside() {
    std::lock_guard<std::mutex> g(m_);
    return closed_ && inside_;
  }
  int Presents() {
    std::lock_guard<std::mutex> g(m_);
    return presents_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool closed_ = false, inside_ = false;
  int presents_ = 0;
};

struct SetupFromCallback {
  std::atomic<bool> armed{false};
  std::atomic<bool> done{false};
  std::atomic<int> result{0};
  LONG target = 0;
};

int SetUpSoundOfAnother(LONG, char*, LONG, FRAME_INFO*, void* user, LONG) {
  auto* s = static_cast<SetupFromCallback*>(user);
  if (!s->armed.exchange(false)) return 0;
  AUDIO_MEDIA_INFO audio = PcmuInfo();
  s->result = ZQ_PLAYER_SetupDecoder(s->target, 0, &audio, sizeof audio);
  s->done = true;
  return 0;
}

// An audio set-up refused because the sound thread did not end in time (from
// a library thread the wait is bounded) leaves the sound as it was: the
// player plays on what it is given once the thread is free again.
TEST(RefusedAudioSetup, AfterATimeOutTheSoundPlaysOn) {
  zq_test::DiskAudio disk;
  auto gate = std::make_shared<GateSurface>();
  const HWND gated = zq::RegisterSurface(gate);
  auto plain = std::make_shared<zq::MemorySurface>(160, 120);
  const HWND free_window = zq::RegisterSurface(plain);
  ASSERT_EQ(ZQ_PLAYER_Init(), 0);
  const int id = ZQ_PLAYER_CreatePlayer(gated);
  const int other = ZQ_PLAYER_CreatePlayer(free_window);
  ASSERT_GE(id, 1);
  ASSERT_GE(other, 1);
  SetupFromCallback setup;
  setup.target = id;
  ASSERT_EQ(ZQ_PLAYER_SetDecCallBack(other, SetUpSoundOfAnother, &setup), 0);
  VIDEO_MEDIA_INFO video = H264Info(kW, kH);
  AUDIO_MEDIA_INFO audio = PcmuInfo();
  for (int p : {id, other}) ASSERT_EQ(ZQ_PLAYER_SetupDecoder(p, 1, &video, sizeof video), 0);
  ASSERT_EQ(ZQ_PLAYER_SetupDecoder(id, 0, &audio, sizeof audio), 0);
  ASSERT_EQ(ZQ_PLAYER_SetAudioOn(id), 0);
  ASSERT_EQ(ZQ_PLAYER_SetVolume(id, 100), 0);
  const std::vector<EncodedFrame> clip = H264Clip(50, zq_test::DrawMovingPattern).frames;
  size_t next = 0;
  // Frame n of sound: 320 mu-law bytes that no stretch of other frames holds
  // in that order (each frame steps through the codes by a step of its own).
  auto sound = [](size_t n) {
    std::vector<uint8_t> frame(320);
    for (size_t i = 0; i < 320; ++i) frame[i] = static_cast<uint8_t>((i * (1 + n % 250) + n / 250) % 251);
    return frame;
  };
  auto push = [&](const std::vector<int>& players, bool with_sound) {
    const EncodedFrame& f = clip[next % clip.size()];
    const double stamp = 40.0 * static_cast<double>(next);
    for (int p : players) {
      PLAYER_FRAME_INFO info{f.key ? 1 : 0, 0, stamp};
      std::vector<uint8_t> frame(f.data);
      ZQ_PLAYER_DecodeFrame(p, 1, frame.data(), static_cast<int>(frame.size()), &info, 16);
    }
    if (with_sound) {
      std::vector<uint8_t> a = sound(next);
      PLAYER_FRAME_INFO ainfo{1, 0, stamp};
      ZQ_PLAYER_DecodeFrame(id, 0, a.data(), static_cast<int>(a.size()), &ainfo, 16);
    }
    ++next;
    zq::Sleep(40);
  };
  const double gain = std::pow(10.0, -70 / 2000.0);  // volume 100 is -0.7 dB
  auto played = [&](size_t n) {
    const std::vector<uint8_t> bytes = disk.Bytes();
    std::vector<int16_t> got(bytes.size() / 2);
    if (!got.empty()) std::memcpy(got.data(), bytes.data(), got.size() * 2);
    const std::vector<uint8_t> want = sound(n);
    for (size_t at = 0; at + 320 <= got.size(); ++at) {
      size_t k = 0;
      while (k < 320 && std::abs(got[at + k] - static_cast<int>(UlawToLinear(want[k]) * gain)) <= 1) ++k;
      if (k == 320) return true;
    }
    return false;
  };
  // Sound plays with the pictures.
  bool playing = false;
  for (int i = 0; i < 400 && !playing; ++i) {
    push({id, other}, true);
    playing = next > 30 && played(next - 25);
  }
  ASSERT_TRUE(playing);
  // The gated player's render thread stops inside a present, holding the
  // render lock its sound thread needs; the other player's callback asks
  // for a new audio set-up of it.
  gate->Close();
  for (int i = 0; i < 200 && !gate->HeldInside(); ++i) push({id, other}, true);
  ASSERT_TRUE(gate->HeldInside());
  setup.armed = true;
  for (int i = 0; i < 400 && !setup.done; ++i) push({other}, false);
  ASSERT_TRUE(setup.done);
  EXPECT_EQ(setup.result, PLAYER_ERR_FAILED);
  gate->Open();
  // Unchanged: sound given from now on is played.
  const size_t from = next;
  playing = false;
  for (int i = 0; i < 200 && !playing; ++i) {
    push({id, other}, true);
    playing = next > from + 30 && played(next - 25);
  }
  EXPECT_TRUE(playing);
  ZQ_PLAYER_ReleaseAll();
  zq::UnregisterSurface(gated);
  zq::UnregisterSurface(free_window);
}

TEST_F(EndToEnd, G711SoundReachesTheDiskDriver) {
  const std::string file = ::testing::TempDir() + "/e2e_sound_" + std::to_string(getpid()) + ".raw";
  std::remove(file.c_str());
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  AUDIO_MEDIA_INFO audio = PcmuInfo();
  ASSERT_EQ(ZQ_PLAYER_SetupDecoder(id, 0, &audio, sizeof audio), 0);
  ASSERT_EQ(ZQ_PLAYER_SetAudioOn(id), 0);
  ASSERT_EQ(ZQ_PLAYER_SetVolume(id, 100), 0);
  // 50 frames of 40 ms (320 mu-law bytes each); every byte value differs from its neighbours.
  std::vector<std::vector<uint8_t>> sound;
  std::vector<int16_t> expected;
  for (int f = 0; f < 50; ++f) {
    std::vector<uint8_t> frame(320);
    for (int i = 0; i < 320; ++i) {
      frame[i] = static_cast<uint8_t>((f * 320 + i) * 7 % 251);
      expected.push_back(UlawToLinear(frame[i]));
    }
    sound.push_back(frame);
  }
  const std::vector<EncodedFrame> clip = H264Clip(60, zq_test::DrawMovingPattern).frames;
  // The sound card plays on its own clock. The feed keeps to one too (frame i is due 40 ms x i after the start,
  // however late the previous one was), so a test thread slowed by a loaded machine does not fall behind the
  // card; and the sound is sent kLead frames ahead of the picture, as a buffering source would, so a single
  // stall of the feed does not starve the card either. kLead stays well below the 32 frames the ring holds.
  constexpr size_t kLead = 16;
  auto feed_sound = [&](size_t i) {
    if (i >= sound.size()) return;
    PLAYER_FRAME_INFO info{1, 0, 40.0 * i};
    std::vector<uint8_t> a(sound[i]);
    ASSERT_EQ(ZQ_PLAYER_DecodeFrame(id, 0, a.data(), static_cast<int>(a.size()), &info, 16), 0);
  };
  for (size_t i = 0; i < kLead; ++i) feed_sound(i);
  const uint64_t t0 = zq::GetTickCount64();
  for (size_t i = 0; i < clip.size(); ++i) {
    PLAYER_FRAME_INFO info{clip[i].key ? 1 : 0, 0, 40.0 * i};
    std::vector<uint8_t> frame(clip[i].data);
    ASSERT_EQ(ZQ_PLAYER_DecodeFrame(id, 1, frame.data(), static_cast<int>(frame.size()), &info, 16), 0);
    feed_sound(i + kLead);
    const uint64_t due = t0 + 40 * (i + 1);
    const uint64_t now = zq::GetTickCount64();
    if (due > now) zq::Sleep(static_cast<uint32_t>(due - now));
  }
  // Volume 100 is -0.7 dB: compare with that gain.
  const double gain = std::pow(10.0, -70 / 2000.0);
  auto near = [&](int16_t out, int16_t in) { return std::abs(out - static_cast<int>(in * gain)) <= 1; };
  std::vector<int16_t> got;
  size_t start = 0;
  auto read_output = [&] {
    const std::vector<uint8_t> bytes = ReadAll(file);
    got.assign(bytes.size() / 2, 0);
    std::memcpy(got.data(), bytes.data(), got.size() * 2);
    start = 0;
    while (start + 2 < got.size() &&
           !(near(got[start], expected[0]) && near(got[start + 1], expected[1]) && near(got[start + 2], expected[2])))
      ++start;
    return start + expected.size() < got.size();
  };
  // The driver writes in real time: on a loaded machine the whole clip takes longer to come out.
  zq_test::WaitFor(read_output, 20000);
  ASSERT_EQ(ZQ_PLAYER_DeletePlayer(id), 0);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  read_output();
  ASSERT_LT(start + expected.size(), got.size()) << "clip start not found in " << got.size() << " samples";
  // The whole clip at its volume, to its last sample, then silence: nothing of it repeats.
  size_t matched = 0;
  while (matched < expected.size() && near(got[start + matched], expected[matched])) ++matched;
  EXPECT_EQ(matched, expected.size());
  EXPECT_TRUE(std::all_of(got.begin() + static_cast<long>(start + expected.size()), got.end(),
                          [](int16_t s) { return s == 0; }));
  std::remove(file.c_str());
}

// A decode callback that calls back into the library while the host releases
// it: the release must not wait for the render thread under the table lock.
int CallsBackIn(LONG id, char*, LONG, FRAME_INFO*, void* user, LONG) {
  ZQ_PLAYER_GetPlayMode(id);
  static_cast<std::atomic<int>*>(user)->fetch_add(1);
  zq::Sleep(20);
  return 0;
}

TEST_F(EndToEnd, ReleaseAllWhileACallbackCallsIn) {
  std::atomic<int> calls{0};
  ASSERT_EQ(ZQ_PLAYER_SetDecCallBack(id, CallsBackIn, &calls), 0);
  const std::vector<EncodedFrame> clip = H264Clip(200, zq_test::DrawMovingPattern).frames;
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    for (size_t i = 0; i < clip.size() && !stop; ++i) {
      PLAYER_FRAME_INFO info{clip[i].key ? 1 : 0, 0, 40.0 * i};
      std::vector<uint8_t> frame(clip[i].data);
      ZQ_PLAYER_DecodeFrame(id, 1, frame.data(), static_cast<int>(frame.size()), &info, 16);
      zq::Sleep(5);
    }
  });
  for (int i = 0; i < 200 && calls < 3; ++i) zq::Sleep(10);
  ASSERT_GE(calls.load(), 3);
  auto released = std::async(std::launch::async, [] { return ZQ_PLAYER_ReleaseAll(); });
  EXPECT_EQ(released.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  stop = true;
  feeder.join();
  EXPECT_EQ(released.get(), 0);
  EXPECT_EQ(ZQ_PLAYER_GetPlayMode(id), PLAYER_ERR_NOT_INIT);
}

}  // namespace
