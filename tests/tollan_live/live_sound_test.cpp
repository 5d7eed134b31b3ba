// Listening to a preview as a user does: a simulated camera whose every 40 ms
// G.711 frame is one constant code plays through Tollan's preview and
// ZqPlayer into SDL's disk driver; the sound box is switched off and on again,
// then the preview is stopped. What the card played is read frame by frame.
// Run inside a private network under a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "devsim/rtsp/rtsp_server.h"
#include "live_fixture.h"
#include "loopback_devices.h"
#include "platform/paths.h"
#include "platform/ui/video_panel.h"
#include "tests/common/disk_audio.h"
#include "tests/common/disk_audio_tail.h"
#include "tests/common/named_sound_frames.h"
#include "tests/common/slow_build.h"
#include "tollan/base/resource_ids.h"
#include "tollan/live/wnd_ctrl.h"

namespace tollan::testing {
namespace {

using zq_test::NamedSoundFrames;
using OutputRun = NamedSoundFrames::Run;

constexpr int kLoop = 50;           // the camera's frames, served in a loop
constexpr size_t kQuiet = 10400;    // 1.3 s of output: more than the player's ring holds
constexpr size_t kCardChunk = 512;  // samples the card plays at a time

TEST(LiveSound, EachFrameOnceInOrderAndSilentOnceSwitchedOffOrStopped) {
  zq_test::DiskAudio disk;  // before the player opens its card
  zq_test::DiskAudioTail card(std::getenv("SDL_DISKAUDIOFILE"));
  const NamedSoundFrames names({80});
  std::vector<std::vector<uint8_t>> frames;
  for (int f = 0; f < kLoop; ++f) frames.push_back(names.Frame(f));
  std::unique_ptr<Devices> devices = StartDevices(1, [&](const devsim::DeviceSetup&, devsim::RtspServerOptions* o) {
    o->audio = devsim::AudioCodecKind::kPcmu;
    o->audio_frames = frames;
  });
  ASSERT_TRUE(devices && devices->sim) << "simulated device did not start";
  FakeHost host{zq::PrivateTempFolder() + "/live_sound_cfg.xml"};
  host.rows.push_back(MakeRow("SIM00000001", "127.0.0.1", devices->rtsp_port, 100));
  auto sessions = std::make_unique<CPreviewSessions>(host);
  sessions->Create();
  host.selected = 0;
  sessions->OnListDblClk();
  CWndManager* grid = sessions->Grid();
  ASSERT_TRUE(PumpUntil([&] { return grid->Cell(0)->VideoChild()->HasPicture(); }, kFirstPictureWaitMs));

  auto frames_heard = [&] {
    int n = 0;
    for (const OutputRun& r : names.Runs(card.Samples())) n += r.kind == OutputRun::kFrame ? 1 : 0;
    return n;
  };
  auto sound_box = [&](bool on) {
    host.dialog.SetItemCheck(IDC_CHECK_AUDIO, on ? zq::ui::BST_CHECKED : zq::ui::BST_UNCHECKED);
    sessions->OnSound();
  };
  grid->SelectCell(0);
  sound_box(true);
  ASSERT_TRUE(PumpUntil([&] { return frames_heard() >= kLoop + 10; }, kStateWaitMs)) << "no sound";
  sound_box(false);
  ASSERT_TRUE(PumpUntil([&] { return card.TrailingSilence() >= kQuiet; }, kStateWaitMs)) << "sound on after off";
  const int before = frames_heard();
  sound_box(true);
  ASSERT_TRUE(PumpUntil([&] { return frames_heard() >= before + 30; }, kStateWaitMs)) << "no sound after on";
  sessions->StopPreview(0);
  ASSERT_TRUE(PumpUntil([&] { return card.TrailingSilence() >= kQuiet; }, kStateWaitMs)) << "sound after stop";
  sessions.reset();  // the players go, and the card writes out the rest

  const std::vector<OutputRun> runs = names.Runs(card.Samples());
  std::string what;
  for (const OutputRun& r : runs)
    what += (r.kind == OutputRun::kFrame     ? "F" + std::to_string(r.name)
             : r.kind == OutputRun::kSilence ? "-"
             : r.kind == OutputRun::kMuted   ? "m"
                                             : "?") +
            "x" + std::to_string(r.length) + " ";
  SCOPED_TRACE("output runs (name x samples): " + what);
  constexpr int kCuts = 2;  // sound off, stop
  int muted = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    const OutputRun& r = runs[i];
    EXPECT_NE(r.kind, OutputRun::kOther) << "sound no frame carries, at sample " << r.start;
    if (r.kind == OutputRun::kMuted) {
      ++muted;
      EXPECT_LE(r.length, kCardChunk) << "muted sound beyond a chunk cut off, at sample " << r.start;
    }
    if (r.kind != OutputRun::kFrame) continue;
    // Whole, unless cut off where the sound was switched off or stopped.
    size_t next = i + 1;
    if (next < runs.size() && runs[next].kind == OutputRun::kMuted) ++next;
    const bool cut = next < runs.size() && runs[next].kind == OutputRun::kSilence && runs[next].length >= kQuiet;
    if (cut) {
      EXPECT_LE(r.length, static_cast<size_t>(NamedSoundFrames::kFrameCodes)) << "at sample " << r.start;
    } else {
      EXPECT_EQ(r.length, static_cast<size_t>(NamedSoundFrames::kFrameCodes)) << "at sample " << r.start;
    }
    // Frames that follow each other are the camera's next frame: nothing repeats or goes missing.
    // A slow build's sound falls behind the picture, by a second or more on a loaded machine, and
    // the player drops late sound whole, in one go: a step of most of the camera's loop, which no
    // bound on the step tells from one back.
    if (i + 1 < runs.size() && runs[i + 1].kind == OutputRun::kFrame) {
      const int step = ((runs[i + 1].name - r.name) % kLoop + kLoop) % kLoop;
      if (zq_test::kSlowBuild) {
        EXPECT_NE(step, 0) << "at sample " << runs[i + 1].start;
      } else {
        EXPECT_EQ(step, 1) << "at sample " << runs[i + 1].start;
      }
    }
  }
  EXPECT_LE(muted, kCuts);
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.back().kind, OutputRun::kSilence);
  EXPECT_GE(runs.back().length, kQuiet);
}

}  // namespace
}  // namespace tollan::testing
