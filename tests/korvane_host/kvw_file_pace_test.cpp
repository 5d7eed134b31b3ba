// Recordings of the control's recorder played into a window through the
// exports, as a host does, each picture carrying its number: at normal speed
// they show at the rate they were recorded, muted, with their sound heard and
// without a sound track; a damaged chunk costs only the pictures up to the
// next key picture, and the file plays on to its end.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "korvane/Korvane.h"
#include "platform/surface.h"
#include "silvang/record_task.h"
#include "tests/common/damaged_recording.h"
#include "tests/common/index_clip.h"
#include "tests/common/wait_for.h"

namespace {

constexpr int kRate = 25, kGop = 25;

std::string Text(const std::vector<int>& v) {
  std::string s;
  for (int i : v) s += std::to_string(i) + " ";
  return s;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

class KorvaneFilePace : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/korvane_pace_XXXXXX";
    folder_ = mkdtemp(dir);
    ASSERT_EQ(IP_KVW_Init(), 0);
  }
  void TearDown() override {
    IP_KVW_ReleaseAll();
    std::filesystem::remove_all(folder_);
  }

  // frames numbered pictures, a key picture every kGop; with a G.711 block
  // (40 ms) behind each picture when asked.
  std::string Record(const std::string& name, int frames, bool sound) {
    zq_test::VideoClipSpec spec;
    spec.width = zq_test::kIndexWidth;
    spec.height = zq_test::kIndexHeight;
    spec.frames = frames;
    spec.gop = kGop;
    spec.crf = "18";
    spec.draw = zq_test::DrawPictureNumber;
    const zq_test::Clip clip = zq_test::EncodeVideo(spec);
    silvang::RECORD_TASK_PARAM p{};
    p.video_type = 1;
    p.width = spec.width;
    p.height = spec.height;
    p.bitrate = 400000;
    p.framerate = kRate;
    p.audio_enable = sound ? 1 : 0;
    p.samplerate = 8000;
    p.bitspersample = 16;
    p.channels = 1;
    p.duration = 3600;
    silvang::CRecordTask task(p);
    const std::string path = folder_ + "/" + name;
    EXPECT_TRUE(task.SetStorageBase(path.c_str()));
    EXPECT_EQ(task.RecordBegin(), 0);
    const std::vector<uint8_t> block(320, 0x7F);
    for (const zq_test::EncodedFrame& f : clip.frames) {
      EXPECT_EQ(task.RecordOneVideoFrame(f.key ? 1 : 0, f.data.data(), int(f.data.size())), 0);
      if (sound) {
        EXPECT_EQ(task.RecordOneAudioFrame(block.data(), int(block.size())), 0);
      }
    }
    EXPECT_EQ(task.RecordEnd(), 0);
    return path;
  }

  struct Played {
    std::vector<int> shown;
    double spanMs = 0;  // from the first picture shown to the last
    bool ended = false;
  };
  // Plays the file into a window of its own to its end.
  Played Play(long port, const std::string& path, bool soundOn) {
    auto surface = std::make_shared<zq_test::IndexSurface>();
    const HWND window = zq::RegisterSurface(surface);
    std::atomic<bool> ended{false};
    Played p;
    EXPECT_EQ(IP_KVW_PlayLocFile(port, window, path.c_str(), 0), 0);
    EXPECT_EQ(IP_KVW_SetStatusEventCallBack(
                  port,
                  [](long, long event, char*, void* user) -> long {
                    if (event == 2) static_cast<std::atomic<bool>*>(user)->store(true);
                    return 0;
                  },
                  &ended),
              0);
    if (soundOn) {
      EXPECT_EQ(IP_KVW_PlaySound(port), 0);
    }
    p.ended = zq_test::WaitFor([&] { return ended.load(); }, 60000);
    p.shown = surface->Shown();
    const auto at = surface->ShownAt();
    if (at.size() > 1) p.spanMs = std::chrono::duration<double, std::milli>(at.back() - at.front()).count();
    EXPECT_EQ(IP_KVW_StopPlayLocFile(port), 0);
    zq::UnregisterSurface(window);
    return p;
  }

  std::string folder_;
};

std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i < to; ++i) v.push_back(i);
  return v;
}

TEST_F(KorvaneFilePace, ShownAtTheRecordingsRateMutedHeardOrWithoutSound) {
  constexpr int kFrames = 3 * kRate;
  const std::string withSound = Record("clip-av.avi", kFrames, true);
  const std::string without = Record("clip-vv.avi", kFrames, false);
  struct Case {
    const char* name;
    const std::string& path;
    bool soundOn;  // PlayLocFile starts with the sound off
  } cases[] = {
      {"no sound track", without, false},
      {"sound track, muted", withSound, false},
      {"sound track heard", withSound, true},
  };
  long port = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Played p = Play(++port, c.path, c.soundOn);
    EXPECT_TRUE(p.ended);
    EXPECT_EQ(Text(p.shown), Text(Range(0, kFrames)));
    // Never faster than recorded (a busy machine only makes it slower): the
    // pictures at 900 / rate ms, or sooner while no sound is heard, took 10 to 25 % less.
    EXPECT_GE(p.spanMs, (kFrames - 1) * 1000.0 / kRate * 0.97);
  }
}

// A damaged chunk in the middle of a recording with sound: the pictures up to
// the next key picture are lost, the rest plays to the end.
TEST_F(KorvaneFilePace, ADamagedChunkCostsThePicturesUpToTheNextKeyPicture) {
  constexpr int kFrames = 4 * kGop, kDamaged = 40, kNextKey = 50;
  const std::string good = Record("good-av.avi", kFrames, true);
  struct Case {
    const char* name;
    zq_test::Damage damage;
  } cases[] = {
      {"one length", zq_test::Damage::kLengthPastTheLimit},
      {"random bytes", zq_test::Damage::kRandomBytes},
  };
  std::vector<int> want = Range(0, kDamaged);
  for (int i : Range(kNextKey, kFrames)) want.push_back(i);
  long port = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = ReadAll(good);
    ASSERT_TRUE(zq_test::DamageVideoChunk(bytes, kDamaged, c.damage, 600));
    const std::string bad = folder_ + "/bad-" + std::to_string(port) + "-av.avi";
    std::ofstream(bad, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    const Played p = Play(++port, bad, true);
    EXPECT_TRUE(p.ended);
    EXPECT_EQ(Text(p.shown), Text(want));
  }
}

}  // namespace
