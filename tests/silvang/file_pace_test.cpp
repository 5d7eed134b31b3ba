// Recordings of the control's own recorder played through its PlayFile, as a
// page does, each picture carrying its number: at normal speed they show at
// the rate they were recorded, muted, with their sound heard and without a
// sound track; a damaged chunk costs only the pictures up to the next key
// picture, and the file plays on to its end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "platform/surface.h"
#include "silvang/kw_player_atl.h"
#include "silvang/record_task.h"
#include "tests/common/damaged_recording.h"
#include "tests/common/index_clip.h"
#include "tests/silvang/avi_fixture.h"

using namespace silvang;

namespace {

constexpr int kRate = 25, kGop = 25;

std::string Text(const std::vector<int>& v) {
  std::string s;
  for (int i : v) s += std::to_string(i) + " ";
  return s;
}

std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i < to; ++i) v.push_back(i);
  return v;
}

class SilvangFilePace : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DOCUMENTS_DIR", docs_.path.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::system(("mkdir -p '" + docs_.path + "/Silvang'").c_str());
  }
  std::string InData(const std::string& name) const { return docs_.path + "/Silvang/" + name; }

  // frames numbered pictures, a key picture every kGop; with a G.711 block
  // (40 ms) behind each picture when asked.
  void Record(const std::string& name, int frames, bool sound) {
    zq_test::VideoClipSpec spec;
    spec.width = zq_test::kIndexWidth;
    spec.height = zq_test::kIndexHeight;
    spec.frames = frames;
    spec.gop = kGop;
    spec.crf = "18";
    spec.draw = zq_test::DrawPictureNumber;
    const zq_test::Clip clip = zq_test::EncodeVideo(spec);
    RECORD_TASK_PARAM p{};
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
    p.max_file_seconds = 3600;
    CRecordTask task(p);
    ASSERT_TRUE(task.SetStorageBase(InData(name).c_str()));
    ASSERT_EQ(task.RecordBegin(), 0);
    const std::vector<uint8_t> block(320, 0xFF);
    for (const zq_test::EncodedFrame& f : clip.frames) {
      ASSERT_EQ(task.RecordOneVideoFrame(f.key ? 1 : 0, f.data.data(), int(f.data.size())), 0);
      if (sound) {
        ASSERT_EQ(task.RecordOneAudioFrame(block.data(), int(block.size())), 0);
      }
    }
    ASSERT_EQ(task.RecordEnd(), 0);
  }

  struct Played {
    std::vector<int> shown;
    double spanMs = 0;  // from the first picture shown to the last
    bool ended = false;
  };
  // Plays the file into a window of its own to its end ("Stop Play").
  Played Play(const std::string& name, bool soundOn) {
    auto surface = std::make_shared<zq_test::IndexSurface>();
    const HWND window = zq::RegisterSurface(surface);
    Played p;
    {
      CKWPlayerAtl ctrl(window);
      ctrl.Advise({[&](int code, const std::string& text) { p.ended |= code == 14 && text == "Stop Play"; }, nullptr});
      long ret = 1;
      EXPECT_EQ(ctrl.PlayFile(name.c_str(), &ret), 0);
      EXPECT_EQ(ret, 0);
      if (soundOn) {
        EXPECT_EQ(ctrl.SetAudioOn(1, &ret), 0);
      }
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!p.ended && std::chrono::steady_clock::now() < end) {
        ctrl.PumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ctrl.Stop(&ret);
    }
    p.shown = surface->Shown();
    const auto at = surface->ShownAt();
    if (at.size() > 1) p.spanMs = std::chrono::duration<double, std::milli>(at.back() - at.front()).count();
    zq::UnregisterSurface(window);
    return p;
  }

  silvang_test::TempFolder docs_;
};

TEST_F(SilvangFilePace, ShownAtTheRecordingsRateMutedHeardOrWithoutSound) {
  constexpr int kFrames = 3 * kRate;
  Record("clip-av.avi", kFrames, true);
  Record("clip-vv.avi", kFrames, false);
  struct Case {
    const char* name;
    const char* file;
    bool soundOn;
  } cases[] = {
      {"no sound track", "clip-vv.avi", false},
      {"sound track, muted", "clip-av.avi", false},
      {"sound track heard", "clip-av.avi", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Played p = Play(c.file, c.soundOn);
    EXPECT_TRUE(p.ended);
    EXPECT_EQ(Text(p.shown), Text(Range(0, kFrames)));
    // Never faster than recorded (a busy machine only makes it slower): the
    // pictures at 900 / rate ms, as the file thread sends them, took 10 % less.
    EXPECT_GE(p.spanMs, (kFrames - 1) * 1000.0 / kRate * 0.97);
  }
}

// A damaged chunk in the middle of a recording with sound: the pictures up to
// the next key picture are lost, the rest plays to the end.
TEST_F(SilvangFilePace, ADamagedChunkCostsThePicturesUpToTheNextKeyPicture) {
  constexpr int kFrames = 4 * kGop, kDamaged = 40, kNextKey = 50;
  Record("good-av.avi", kFrames, true);
  std::vector<uint8_t> good;
  {
    std::ifstream f(InData("good-av.avi"), std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(f), {});
  }
  struct Case {
    const char* name;
    zq_test::Damage damage;
  } cases[] = {
      {"one length", zq_test::Damage::kLengthPastTheLimit},
      {"random bytes", zq_test::Damage::kRandomBytes},
  };
  std::vector<int> want = Range(0, kDamaged);
  for (int i : Range(kNextKey, kFrames)) want.push_back(i);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    ASSERT_TRUE(zq_test::DamageVideoChunk(bytes, kDamaged, c.damage, 600));
    const std::string name = "bad" + std::to_string(++n) + "-av.avi";
    std::ofstream(InData(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    const Played p = Play(name, true);
    EXPECT_TRUE(p.ended);
    EXPECT_EQ(Text(p.shown), Text(want));
  }
}

}  // namespace
