// Faults under a live preview, with simulated devices on loopback: a device that
// reboots, an RTSP server killed and started again, the disk filling while a cell
// records. Run inside a private network under a display (ctest under
// tools/in-private-net); slow (label "fault").
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devsim_program.h"
#include "live_fixture.h"
#include "loopback_devices.h"
#include "platform/paths.h"
#include "platform/ui/video_panel.h"
#include "probe.h"
#include "tests/common/temp_dir.h"
#include "tollan/live/grid_layout.h"
#include "tollan/live/live_messages.h"
#include "tollan/live/recorder_writer.h"
#include "tollan/live/wnd_ctrl.h"

namespace tollan::testing {
namespace {

namespace fs = std::filesystem;

// The disk test mounts a small tmpfs. It does so in a mount namespace of this
// process alone, entered before any thread starts (unshare refuses a process
// whose threads share its file system information).
const bool g_private_mounts = [] {
  if (unshare(CLONE_NEWNS) != 0) return false;
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// 640 x 360 main streams keep the clips quick to encode and the test light.
void SmallMain(const devsim::DeviceSetup&, devsim::RtspServerOptions* o) {
  o->main_width = 640;
  o->main_height = 360;
}

class PreviewFault : public ::testing::Test {
 protected:
  void TearDown() override {
    sessions.reset();
    Pump(30);
  }
  // The grid with one row for a device whose RTSP server listens on port.
  void OpenGrid(int port) {
    host.rows.push_back(MakeRow("SIM00000001", "127.0.0.1", port, 101));
    sessions = std::make_unique<CPreviewSessions>(host);
    sessions->Create();
    sessions->VideoWindow()->SetSize(50, 50, 808, 468);
    host.selected = 0;
    sessions->OnListDblClk();
    ASSERT_EQ(sessions->SessionCount(), 1);
  }
  CVideoPanel* Panel() { return sessions->Grid()->Cell(0)->VideoChild(); }
  // Pictures keep arriving in cell 0: count more presents within timeout_ms.
  bool PicturesFlow(int count = 10, int timeout_ms = 20000) {
    int before = Panel()->PresentCount();
    return PumpUntil([&] { return Panel()->PresentCount() >= before + count; }, timeout_ms);
  }

  FakeHost host{zq::PrivateTempFolder() + "/fault_cfg.xml"};
  std::unique_ptr<CPreviewSessions> sessions;
};

// The client connects again at once when a stream that ran for 10 s ends, and
// waits after each failed attempt before the next (1 s, 2 s, 4 s ...): a server
// down for a few seconds that answers again just after an attempt is found by
// the next one, up to 4 s later. A stream that ended sooner counts as a failed
// attempt, and the waits go on growing.
constexpr int64_t kClientRetryWaitMs = 4000;
constexpr int kSteadyStreamMs = 10000;
// Connecting, describing and the first key picture on top of that, on a machine
// a sanitizer or two busy cores slow down several times.
constexpr int64_t kBackWithinMs = kClientRetryWaitMs + 10000;

TEST_F(PreviewFault, ADeviceThatRebootsComesBackInItsCell) {
  std::unique_ptr<Devices> devices = StartDevices(1, SmallMain);
  ASSERT_TRUE(devices->sim) << "simulated device did not start";
  TestStream& stream = *devices->streams[0];
  OpenGrid(devices->rtsp_port);
  ASSERT_TRUE(PumpUntil([&] { return Panel()->HasPicture(); }, 15000));
  ASSERT_TRUE(PicturesFlow());
  PreviewSession* session = sessions->SessionOfCell(0);

  int starts = stream.starts.load();
  devices->sim->Reboot(0);  // the server stops now and starts again after the reboot time
  ASSERT_TRUE(PumpUntil([&] { return stream.starts.load() > starts; }, 20000)) << "the device did not come back";
  int64_t answering_since = stream.last_start_ms.load();
  int presents = Panel()->PresentCount();
  ASSERT_TRUE(PumpUntil([&] { return Panel()->PresentCount() >= presents + 3; }, 20000))
      << "no picture after the reboot";
  int64_t back_after = NowMs() - answering_since;
  EXPECT_LE(back_after, kBackWithinMs)
      << "pictures came back " << back_after << " ms after the server answered";
  // In the same cell, by the same session.
  EXPECT_EQ(sessions->SessionCount(), 1);
  EXPECT_EQ(sessions->SessionOfCell(0), session);
  EXPECT_EQ(sessions->Grid()->GetCellText(0), L"101");
  EXPECT_TRUE(PicturesFlow());
}

TEST_F(PreviewFault, AnRtspServerKilledMidStreamAndStartedAgainPlaysOn) {
  zq_test::DevsimProgram devsim;
  ASSERT_TRUE(devsim.Start()) << "devsim did not start";
  OpenGrid(devsim.rtsp_port());
  ASSERT_TRUE(PumpUntil([&] { return Panel()->HasPicture(); }, 20000));
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(PicturesFlow()) << "round " << round;
    Pump(kSteadyStreamMs);  // killed in the middle of a stream that works, not soon after its start
    ASSERT_TRUE(PicturesFlow(3)) << "round " << round;
    devsim.Kill();
    Pump(round == 0 ? 300 : 2500);  // back at once, and after the client has tried a few times
    ASSERT_TRUE(devsim.Restart()) << "round " << round;
    int64_t answering_since = NowMs();
    ASSERT_TRUE(PicturesFlow(3)) << "no picture after restart " << round;
    EXPECT_LE(NowMs() - answering_since, kBackWithinMs) << "round " << round;
  }
  EXPECT_EQ(sessions->SessionCount(), 1);
  EXPECT_EQ(sessions->Grid()->GetCellText(0), L"101");
}

// A tmpfs of a few MB mounted over a private folder for this test's documents.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& folder) : folder_(folder) {
    mounted_ = g_private_mounts && mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=4m,mode=0700") == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Fills it up to about `leave` free bytes.
  bool FillLeaving(uint64_t leave) {
    struct statvfs st {};
    if (statvfs(folder_.c_str(), &st) != 0) return false;
    uint64_t free_bytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    if (free_bytes <= leave) return true;
    std::ofstream filler(folder_ + "/filler", std::ios::binary);
    std::string block(65536, 'x');
    for (uint64_t n = free_bytes - leave; n > 0 && filler;) {
      size_t part = static_cast<size_t>(std::min<uint64_t>(n, block.size()));
      filler.write(block.data(), static_cast<std::streamsize>(part));
      n -= part;
    }
    filler.close();
    return !filler.fail();
  }

 private:
  std::string folder_;
  bool mounted_ = false;
};

std::vector<std::string> Mp4FilesUnder(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file() && e.path().extension() == ".mp4") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

int VideoFrames(const std::string& file) {
  ostrel_test::Probe probe = ostrel_test::ProbeFile(file);
  const ostrel_test::ProbedStream* video = probe.Stream("video");
  return video == nullptr ? -1 : video->frames;
}

TEST_F(PreviewFault, TheDiskFillingWhileRecordingEndsTheRecordingCleanly) {
  TempDir docs;
  SmallDisk disk(docs.path());
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root in a mount namespace)";
  setenv("XDG_DOCUMENTS_DIR", docs.path().c_str(), 1);
  std::unique_ptr<Devices> devices = StartDevices(1, SmallMain);
  ASSERT_TRUE(devices->sim) << "simulated device did not start";
  OpenGrid(devices->rtsp_port);
  ASSERT_TRUE(PumpUntil(
      [&] {
        PreviewSession* s = sessions->SessionOfCell(0);
        std::lock_guard<std::mutex> g(s->lock);
        return s->info.m_pMediaInfo != nullptr;
      },
      20000));
  // The report of a recording that ended by itself, passed on to the sessions' handler.
  int ended_reports = 0;
  host.dialog.OnMessage(WM_VIDEO_RECORD_ENDED, [&](zq::ui::Message& m) -> LRESULT {
    ++ended_reports;
    sessions->OnRecordEnded(static_cast<int>(m.wParam));
    return 0;
  });

  // A first recording, stopped by the user while there is room.
  sessions->OnVideoRecord(0, RecordRequestWord(0, 0, 1));
  ASSERT_EQ(sessions->IsCellRecording(0), 1);
  ASSERT_TRUE(PicturesFlow(50, 30000));
  sessions->OnVideoRecord(0, RecordRequestWord(0, 0, 0));
  // The stop leaves the file to its writer, which closes it later on a loaded machine.
  ASSERT_TRUE(CRecorderWriter::WaitForLetGoWriters(60000));
  std::vector<std::string> files = Mp4FilesUnder(docs.path());
  ASSERT_EQ(files.size(), 1u);
  const std::string first = files[0];
  int first_frames = VideoFrames(first);
  ASSERT_GT(first_frames, 0);

  // The disk fills during the second recording.
  ASSERT_TRUE(disk.FillLeaving(400 * 1024));
  sessions->OnVideoRecord(0, RecordRequestWord(0, 0, 1));
  ASSERT_EQ(sessions->IsCellRecording(0), 1);
  ASSERT_TRUE(PumpUntil([&] { return sessions->IsCellRecording(0) == 0; }, 60000))
      << "the recording did not end on the full disk";
  EXPECT_TRUE(PumpUntil([&] { return ended_reports == 1; }, 5000)) << "the end was not reported";

  // The preview plays on; the files written stay readable, the first unchanged.
  EXPECT_TRUE(PicturesFlow());
  files = Mp4FilesUnder(docs.path());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], first);
  EXPECT_EQ(VideoFrames(first), first_frames);
  EXPECT_GT(VideoFrames(files[1]), 0) << files[1];

  // A new start on the full disk ends quietly too; a stop after it is harmless.
  sessions->OnVideoRecord(0, RecordRequestWord(0, 0, 1));
  EXPECT_TRUE(PumpUntil([&] { return sessions->IsCellRecording(0) == 0; }, 30000));
  sessions->OnVideoRecord(0, RecordRequestWord(0, 0, 0));
  EXPECT_TRUE(PicturesFlow());
  EXPECT_EQ(VideoFrames(first), first_frames);
  sessions.reset();
  EXPECT_TRUE(CRecorderWriter::WaitForLetGoWriters(60000));  // before the disk goes
  Pump(30);
}

}  // namespace
}  // namespace tollan::testing
