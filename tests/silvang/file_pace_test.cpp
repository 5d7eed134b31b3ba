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
#include "tests/common/numbered_recording.h"
#include "tests/silvang/avi_fixture.h"

using namespace silvang;

namespace {

using namespace zq_test;

class SilvangFilePace : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DOCUMENTS_DIR", docs_.path.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::system(("mkdir -p '" + docs_.path + "/Silvang'").c_str());
  }
  std::string InData(const std::string& name) const { return docs_.path + "/Silvang/" + name; }

  struct Played {
    std::vector<int> shown;
    double spanMs = 0;  // from the first picture shown to the last
    bool ended = false;
  };
  // Plays the file into a window of its own to its end ("Stop Play").
  Played Play(const std::string& name, bool soundOn) {
    auto surface = std::make_shared<IndexSurface>();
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
  constexpr int kFrames = 3 * kNumberedRate;
  ASSERT_TRUE(RecordNumbered(InData("clip-av.avi"), kFrames, true));
  ASSERT_TRUE(RecordNumbered(InData("clip-vv.avi"), kFrames, false));
  for (const PaceCase& c : PaceCases()) {
    SCOPED_TRACE(c.name);
    const Played p = Play(c.soundTrack ? "clip-av.avi" : "clip-vv.avi", c.soundOn);  // the sound starts off
    EXPECT_TRUE(p.ended);
    EXPECT_EQ(NumbersText(p.shown), NumbersText(Numbers(0, kFrames)));
    EXPECT_GE(p.spanMs, LeastSpanMs(kFrames));
  }
}

// A damaged chunk in the middle of a recording with sound: the pictures up to
// the next key picture are lost, the rest plays to the end.
TEST_F(SilvangFilePace, ADamagedChunkCostsThePicturesUpToTheNextKeyPicture) {
  ASSERT_TRUE(RecordNumbered(InData("good-av.avi"), kDamagedFrames, true));
  std::ifstream in(InData("good-av.avi"), std::ios::binary);
  const std::vector<uint8_t> whole{std::istreambuf_iterator<char>(in), {}};
  int n = 0;
  for (const DamageCase& c : DamageCases()) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = whole;
    ASSERT_TRUE(DamageVideoChunk(bytes, kDamagedPicture, c.damage, kDamageSpan));
    const std::string name = "bad" + std::to_string(++n) + "-av.avi";
    std::ofstream(InData(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    const Played p = Play(name, true);
    EXPECT_TRUE(p.ended);
    EXPECT_EQ(NumbersText(p.shown), NumbersText(ShownPastTheDamage()));
  }
}

}  // namespace
