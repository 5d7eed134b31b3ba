// The control's recording playback: PlayFile of a recording made by the
// control's recorder driven through its bar, PlayVSSFile's checks, and the
// bar state the host shows (the running playback's, none after the end).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/clock.h"
#include "platform/surface.h"
#include "silvang/kw_player_atl.h"
#include "silvang/play_control.h"
#include "tests/silvang/avi_fixture.h"
#include "tests/silvang/full_screen_site.h"

using namespace silvang;

namespace {

class SilvangControlPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DOCUMENTS_DIR", docs_.path.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::system(("mkdir -p '" + docs_.path + "/Silvang'").c_str());
    hwnd_ = zq::RegisterSurface(surface_);
    ctrl_ = std::make_unique<CKWPlayerAtl>(hwnd_);
    ctrl_->Advise({[this](int code, const std::string& text) { events_.emplace_back(code, text); }, nullptr});
  }
  void TearDown() override {
    ctrl_.reset();
    zq::UnregisterSurface(hwnd_);
  }
  std::string InData(const std::string& name) const { return docs_.path + "/Silvang/" + name; }
  long Status() {
    long v = 0;
    ctrl_->GetPlayStatus(&v);
    return v;
  }
  bool Until(const std::function<bool()>& cond, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      ctrl_->PumpEvents();
      if (cond()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  bool Saw(int code, const std::string& text) const {
    for (const auto& e : events_)
      if (e.first == code && e.second == text) return true;
    return false;
  }

  silvang_test::TempFolder docs_;
  std::shared_ptr<zq::MemorySurface> surface_ = std::make_shared<zq::MemorySurface>(352, 288);
  HWND hwnd_ = 0;
  std::unique_ptr<CKWPlayerAtl> ctrl_;
  std::vector<std::pair<int, std::string>> events_;
};

TEST_F(SilvangControlPlayback, PlaysARecordingThroughItsBar) {
  silvang_test::ClipSpec spec;
  spec.seconds = 2;
  spec.keyEvery = 10;
  spec.audio = true;
  ASSERT_TRUE(silvang_test::WriteClip(InData("clip.avi"), spec));
  long ret = 1;
  EXPECT_EQ(ctrl_->PlayFile("clip.avi", &ret), 0);
  EXPECT_EQ(ret, 0);
  CPlayControl* bar = ctrl_->ActivePlayBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->Total(), 2);
  ASSERT_TRUE(Until([&] { return Status() == 7; }));
  ctrl_->OnWindowMessage(0x111, 9233, 0);  // fast: status 2, "X2"
  EXPECT_TRUE(Until([&] { return Status() == 2 && bar->SpeedText() == "X2"; }));
  ctrl_->OnWindowMessage(0x111, 9241, 0);  // back to play
  EXPECT_TRUE(Until([&] { return Status() == 7; }));
  ctrl_->OnWindowMessage(0x114, 0, 0);  // a seek to the start plays on
  // The end: event 14, status 8; the bar stays for the host to show, hidden at its next check.
  ASSERT_TRUE(Until([&] { return Saw(14, "Stop Play"); }));
  EXPECT_TRUE(Until([&] { return Status() == 8; }));
  EXPECT_EQ(ctrl_->ActivePlayBar(), bar);
  EXPECT_TRUE(bar->OnTimerHide(zq::GetTickCount(), false, true));
  // Play on the bar after the end starts the same file again, and after Stop too.
  ctrl_->OnWindowMessage(0x111, 9241, 0);
  EXPECT_EQ(ctrl_->ActivePlayBar(), bar);
  EXPECT_TRUE(Until([&] { return Status() == 7; }));
  ctrl_->Stop(&ret);
  EXPECT_EQ(ctrl_->ActivePlayBar(), bar);
  EXPECT_EQ(Status(), 1);
  ctrl_->OnWindowMessage(0x111, 9241, 0);
  EXPECT_TRUE(Until([&] { return Status() == 7; }));
  // A live stream's Play ends the file's playback and its bar.
  ctrl_->Play(&ret);
  EXPECT_EQ(ctrl_->ActivePlayBar(), nullptr);
  EXPECT_EQ(Status(), 1);
}

// The picture keeps clear of the bar while the host shows it, and the bar goes along
// into full screen and back.
TEST_F(SilvangControlPlayback, ThePictureLeavesRoomForTheShownBarWhichFollowsFullScreen) {
  silvang_test::FullScreenSite site;
  ctrl_->SetFullScreenSite(&site);
  silvang_test::ClipSpec spec;
  spec.seconds = 30;
  ASSERT_TRUE(silvang_test::WriteClip(InData("long.avi"), spec));
  EXPECT_EQ(ctrl_->BottomMargin(), 0);  // no playback, no bar
  long ret = 1;
  ASSERT_EQ(ctrl_->PlayFile("long.avi", &ret), 0);
  CPlayControl* bar = ctrl_->ActivePlayBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(ctrl_->BottomMargin(), 0);  // the host has not shown it yet
  bar->SetShown(true);
  EXPECT_EQ(ctrl_->BottomMargin(), kBarHeight);
  // Full screen waits for the first shown picture, which may come after status 7.
  ASSERT_TRUE(Until([&] {
    long allowed = -1;
    return ctrl_->SetFullScreen(1, &allowed) == 0 && allowed == 0;
  }));
  ASSERT_EQ(site.created, 1);
  EXPECT_EQ(site.barsAt, site.window);
  EXPECT_EQ(ctrl_->SetFullScreen(0, &ret), 0);
  EXPECT_EQ(site.barsAt, hwnd_);
  bar->SetShown(false);
  EXPECT_EQ(ctrl_->BottomMargin(), 0);
  bar->SetShown(true);
  ctrl_->Stop(&ret);
  // The stopped playback's bar hides at the host's next check, and the picture then has all the room.
  EXPECT_TRUE(bar->OnTimerHide(zq::GetTickCount(), false, true));
  bar->SetShown(false);
  EXPECT_EQ(ctrl_->BottomMargin(), 0);
}

TEST_F(SilvangControlPlayback, RefusesNamesOutsideDamagedFilesAndBadTimes) {
  silvang_test::TempFolder outside;
  ASSERT_TRUE(silvang_test::WriteClip(outside.path + "/clip.avi", {}));
  std::ofstream(InData("junk.avi")) << "RIFF and nothing more";
  for (const std::string& name :
       {std::string("../clip.avi"), outside.path + "/clip.avi", std::string("junk.avi"), std::string("missing.avi")}) {
    long ret = 0;
    EXPECT_EQ(ctrl_->PlayFile(name.c_str(), &ret), 1) << name;
    EXPECT_EQ(ret, -1) << name;
    EXPECT_EQ(ctrl_->ActivePlayBar(), nullptr) << name;
  }
  // From a time: six numbers or nothing happens.
  long ret = 0;
  EXPECT_EQ(ctrl_->PlayVSSFile("127.0.0.1", 9, "user", "dev-1", "2026-01-02 03:04", 2, &ret), 1);
  EXPECT_EQ(ret, -1);
  EXPECT_EQ(ctrl_->ActivePlayBar(), nullptr);
  // By item to a server that is not there: the session keeps trying until Stop, which ends it.
  ret = 5;
  EXPECT_EQ(ctrl_->PlayVSSFile("127.0.0.1", 9, "user", "dev-1", "rec-a", 1, &ret), 0);
  EXPECT_EQ(ret, 5);
  EXPECT_NE(ctrl_->ActivePlayBar(), nullptr);
  ctrl_->Stop(&ret);
  EXPECT_EQ(ctrl_->ActivePlayBar(), nullptr);
  EXPECT_TRUE(Until([&] { return Saw(9, "ConnectVssServer::Thread Exit"); }));
}

}  // namespace
