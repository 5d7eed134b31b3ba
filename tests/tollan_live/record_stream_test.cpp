// Recording of live previews: simulated devices (H.264 + PCMA, H.265 + AAC)
// stream over RTSP on loopback into grid cells; the cell requests record MP4
// and YUV and take snapshots, all into a documents folder named in Chinese and
// Korean. ffprobe judges the MP4 files; the YUV pictures
// are compared with a direct decode of the clip the device serves. Run inside a
// private network under a display (ctest under tools/in-private-net).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <utility>

#include "live_fixture.h"
#include "loopback_devices.h"
#include "platform/paths.h"
#include "platform/ui/message.h"
#include "platform/ui/video_panel.h"
#include "rtspclient/ZqRtspClientLib.h"
#include "tests/common/temp_dir.h"
#include "tests/tollan_live/clock_hold.h"
#include "time_line_checks.h"
#include "tollan/live/grid_layout.h"
#include "tollan/live/live_messages.h"
#include "tollan/live/preview_sessions.h"
#include "tollan/live/record_thread.h"
#include "tollan/live/record_yuv_thread.h"
#include "tollan/live/wnd_ctrl.h"
#include "tollan/live/wnd_manager.h"

namespace tollan::testing {
namespace {

namespace fs = std::filesystem;

// Device 1 sends H.264 with G.711 A-law, device 2 H.265 with AAC; all 640 x
// 360. Device 3's pictures change to 320 x 180 and back every second. Device
// 4's clock, which its sender reports give, is an hour behind the PC's.
void Tune(const devsim::DeviceSetup& s, devsim::RtspServerOptions* o) {
  o->main_width = 640;
  o->main_height = 360;
  if (s.serial == "SIM00000002") {
    o->main_codec = devsim::VideoCodecKind::kH265;
    o->audio = devsim::AudioCodecKind::kAac;
  }
  if (s.serial == "SIM00000003") {
    o->main_later_width = 320;
    o->main_later_height = 180;
  }
  if (s.serial == "SIM00000004") o->sender_clock_offset_ms = -3600 * 1000;
}

// A checksum of a tightly packed I420 picture.
size_t PictureSum(const std::string& i420) { return std::hash<std::string>()(i420); }

// Checksums (PictureSum) of the pictures a direct decode of the clip gives.
std::set<size_t> DecodedPictures(const devsim::VideoClip& clip) {
  std::set<size_t> sums;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (avcodec_open2(ctx, codec, nullptr) < 0) return sums;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto take = [&] {
    while (avcodec_receive_frame(ctx, frame) >= 0) {
      std::string bytes;
      for (int plane = 0; plane < 3; ++plane) {
        int w = plane == 0 ? frame->width : frame->width / 2, h = plane == 0 ? frame->height : frame->height / 2;
        for (int r = 0; r < h; ++r)
          bytes.append(reinterpret_cast<const char*>(frame->data[plane] + r * frame->linesize[plane]), w);
      }
      sums.insert(PictureSum(bytes));
    }
  };
  for (const devsim::EncodedFrame& f : clip.frames) {
    pkt->data = const_cast<uint8_t*>(f.data.data());
    pkt->size = static_cast<int>(f.data.size());
    avcodec_send_packet(ctx, pkt);
    take();
  }
  avcodec_send_packet(ctx, nullptr);
  take();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return sums;
}

std::vector<std::string> FilesUnder(const std::string& folder, const std::string& ext) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file() && e.path().extension() == ext) files.push_back(e.path().string());
  return files;
}

class RecordStream : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { devices = StartDevices(4, Tune).release(); }
  static void TearDownTestSuite() {
    delete devices;
    devices = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(devices && devices->sim) << "simulated devices did not start";
    setenv("XDG_DOCUMENTS_DIR", docs_path.c_str(), 1);
    host.rows.push_back(MakeRow("SIM00000001", "127.0.0.1", devices->rtsp_port, 101));
    host.rows.push_back(MakeRow("SIM00000002", "127.0.0.1", devices->rtsp_port + 1, 102));
    host.rows.push_back(MakeRow("SIM00000003", "127.0.0.1", devices->rtsp_port + 2, 103));
    host.rows.push_back(MakeRow("SIM00000004", "127.0.0.1", devices->rtsp_port + 3, 104));
    sessions = std::make_unique<CPreviewSessions>(host);
    sessions->Create();
    sessions->OnWindowSplit(ID_WINDOW_4);
    sessions->VideoWindow()->SetSize(50, 50, 808, 468);
  }
  void TearDown() override {
    sessions.reset();
    // Writers the stops let go finish before their folder goes.
    EXPECT_TRUE(CRecorderWriter::WaitForLetGoWriters(60000));
    Pump(30);
  }

  // Starts row's preview in cell and waits for its stream description and for
  // its pictures to flow (a loaded machine starts a stream slowly).
  void Play(int row, int cell) {
    CVideoPanel* panel = sessions->Grid()->Cell(cell)->VideoChild();
    const int presents = panel->PresentCount();
    ASSERT_EQ(sessions->StartPreview(row, 0, cell, FALSE), 0);
    ASSERT_TRUE(PumpUntil(
        [&] {
          PreviewSession* s = sessions->SessionOfCell(cell);
          std::lock_guard<std::mutex> g(s->lock);
          return s->info.m_pMediaInfo != nullptr;
        },
        kFirstPictureWaitMs));
    ASSERT_TRUE(PumpUntil([&] { return panel->PresentCount() >= presents + 10; }, kFirstPictureWaitMs))
        << "no pictures flow";
  }
  // Records cell for about ms; the wall time between the start and the stop request.
  double RecordFor(int cell, int ms, unsigned kind_message = WM_VIDEO_RECORD) {
    auto start = std::chrono::steady_clock::now();
    if (kind_message == WM_VIDEO_RECORD)
      sessions->OnVideoRecord(cell, RecordRequestWord(0, 0, 1));
    else
      sessions->OnVideoYuvRecord(cell, RecordRequestWord(0, 0, 1));
    EXPECT_EQ(kind_message == WM_VIDEO_RECORD ? sessions->IsCellRecording(cell) : sessions->IsCellYuvRecording(cell),
              1);
    Pump(ms);
    if (kind_message == WM_VIDEO_RECORD)
      sessions->OnVideoRecord(cell, RecordRequestWord(0, 0, 0));
    else
      sessions->OnVideoYuvRecord(cell, RecordRequestWord(0, 0, 0));
    EXPECT_EQ(sessions->IsCellRecording(cell) + sessions->IsCellYuvRecording(cell), 0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(WritersFinished(cell));
    return seconds;
  }
  // Waits for the writers of the cell's recordings that ended, and of those the
  // stops let go, to have closed their files: a stop hands the file to its
  // writer, which finishes it later on a loaded machine.
  bool WritersFinished(int cell) {
    if (!CRecorderWriter::WaitForLetGoWriters(60000)) return false;
    return PumpUntil(
        [&] {
          PreviewSession* s = sessions->SessionOfCell(cell);
          if (s == nullptr) return true;
          std::lock_guard<std::mutex> g(s->lock);
          for (CRecorderBase* r : {s->info.m_pRecord, s->info.m_pRecordYuv})
            if (r != nullptr && !static_cast<CRecorderWriter*>(r)->IsWriterIdle()) return false;
          return true;
        },
        60000);
  }

  // A recorder for cell 0 whose writer hold can hold, ending as a session's does (the icon follows).
  CRecordThread* HeldRecorder(zq_test::ClockHold& hold) {
    auto* recorder = new CRecordThread(hold.Wrap(RecordClock::System()));
    zq::ui::WindowHandle owner = host.dialog.Handle();
    recorder->SetFailureHook([owner] { zq::ui::PostMessage(owner, WM_VIDEO_RECORD_ENDED, 0, 0); });
    return recorder;
  }
  // The pictures of a YUV file of device 1 (640 x 360), each checked to be one
  // of its clip's decoded pictures; 0 when the file holds a part of one.
  size_t DecodedPicturesIn(const std::string& file) {
    const size_t picture = 640 * 360 * 3 / 2;
    std::string bytes;
    EXPECT_TRUE(zq::ReadWholeFile(file, &bytes)) << file;
    EXPECT_EQ(bytes.size() % picture, 0u) << file;
    if (bytes.size() % picture != 0) return 0;
    std::set<size_t> decoded = DecodedPictures(devices->streams[0]->server.main_clip());
    for (size_t at = 0; at < bytes.size(); at += picture)
      EXPECT_EQ(decoded.count(PictureSum(bytes.substr(at, picture))), 1u) << "picture " << at / picture;
    return bytes.size() / picture;
  }
  // While hold holds the opening of cell 0's recording file: the cell's
  // pictures go on (pictures more at least), the cell menu's question
  // (recording) answers and says it records, and the icon shows.
  void ExpectTheCellGoesOnWhileItsFileOpens(zq_test::ClockHold& hold, int pictures,
                                            const std::function<int()>& recording) {
    CVideoPanel* panel = sessions->Grid()->Cell(0)->VideoChild();
    const int presents = panel->PresentCount();
    EXPECT_TRUE(PumpUntil([&] { return panel->PresentCount() >= presents + pictures; }, kFirstPictureWaitMs))
        << "the cell's pictures stopped while the file opened";
    int answer = -1;
    EXPECT_TRUE(hold.ReturnsWhileHeld([&] { answer = recording(); })) << "the cell menu's question waited for the disk";
    EXPECT_EQ(answer, 1);
    EXPECT_TRUE(IconShown(0));
  }
  // Waits for the one YUV file to hold at least bytes.
  bool YuvFileHolds(size_t bytes) {
    return PumpUntil(
        [&] {
          std::vector<std::string> files = FilesUnder(docs_path, ".yuv");
          std::error_code ec;
          return files.size() == 1 && fs::file_size(files[0], ec) >= bytes && !ec;
        },
        kStateWaitMs);
  }
  int RecordIconPixels(int cell) { return tollan::testing::RecordIconPixels(sessions->Grid(), cell); }
  bool IconShown(int cell) {
    return PumpUntil([&] { return RecordIconPixels(cell) > kIconPixels; }, kStateWaitMs);
  }
  // The cell plays pictures again and none of them, for about 2 s, shows the icon.
  void ExpectNoIcon(int cell) {
    zq::ui::CVideoPanel* panel = sessions->Grid()->Cell(cell)->VideoChild();
    ASSERT_TRUE(PumpUntil([&] { return panel->HasPicture(); }, kFirstPictureWaitMs)) << "the cell plays nothing";
    int most = 0;
    for (int i = 0; i < 40; ++i) {
      Pump(50);
      most = std::max(most, RecordIconPixels(cell));
    }
    EXPECT_LE(most, kIconPixels / 4) << "the record icon shows";
    EXPECT_EQ(sessions->IsCellRecording(cell), 0);
  }
  static constexpr int kIconPixels = kRecordIconShown;

  static Devices* devices;
  TempDir docs;
  // A documents folder named in Chinese and Korean: no ANSI code page holds both.
  const std::string docs_path = docs.path() + "/文档 문서";
  FakeHost host{zq::PrivateTempFolder() + "/record_cfg.xml"};
  std::unique_ptr<CPreviewSessions> sessions;
};
Devices* RecordStream::devices = nullptr;

TEST_F(RecordStream, PreviewsRecordToMp4FilesThatReadBack) {
  struct Case {
    int row;
    const char* video;
  };
  const Case cases[] = {{0, "h264"}, {1, "hevc"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.video);
    Play(c.row, c.row);
    double seconds = RecordFor(c.row, 4000);
    std::vector<std::string> files = FilesUnder(docs_path, ".mp4");
    ASSERT_EQ(files.size(), 1u);
    fs::path file(files[0]);
    EXPECT_EQ(file.parent_path().filename(), "127.0.0.1");
    EXPECT_EQ(file.parent_path().parent_path().parent_path().filename(), "record");
    EXPECT_EQ(file.filename().string().size(), std::string("063030--av-0.mp4").size()) << file;
    EXPECT_NE(file.filename().string().find("--av-0.mp4"), std::string::npos) << file;

    ostrel_test::Probe probe = ostrel_test::ProbeFile(files[0]);
    EXPECT_TRUE(probe.ok) << probe.errors;
    const ostrel_test::ProbedStream* video = probe.Stream("video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codec, c.video);
    EXPECT_EQ(video->width, 640);
    EXPECT_EQ(video->height, 360);
    ASSERT_NE(probe.Stream("audio"), nullptr);
    EXPECT_EQ(probe.Stream("audio")->codec, "aac");
    EXPECT_GT(probe.Stream("audio")->frames, 0);
    // 25 pictures a second; the file begins at the first key frame (one a second). A loaded
    // machine may deliver fewer pictures in the time, never more.
    double recorded = video->frames / 25.0;
    EXPECT_GT(recorded, (seconds - 1.2) / 2);
    EXPECT_LT(recorded, seconds + 0.5);
    EXPECT_NEAR(probe.duration, recorded, recorded * 0.1);
    EXPECT_EQ(ostrel_test::VideoKeyFlags(files[0]).substr(0, 1), "K");
    fs::remove(files[0]);
  }
}

// The camera goes away while it is recorded and comes back (a reboot; one
// camera's clock is an hour behind the PC's, so each connection's time stamps
// move to the sender's clock as the recording runs). The file keeps one time
// line: the picture stops for the time the camera was away and nothing is
// squeezed; the sound, G.711 counted by its samples, runs on with silence and
// ends with the picture; the file lasts about as long as the recording did.
// ffprobe's packets and FFmpeg's decode say the same.
TEST_F(RecordStream, ARecordingKeepsItsTimeLineWhenTheCameraComesBack) {
  const struct {
    const char* what;
    int row;
  } cases[] = {{"clock as the PC's", 0}, {"clock an hour behind", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Play(c.row, c.row);
    CVideoPanel* panel = sessions->Grid()->Cell(c.row)->VideoChild();
    auto pictures_flow = [&] {
      const int presents = panel->PresentCount();
      return PumpUntil([&] { return panel->PresentCount() >= presents + 50; }, kFirstPictureWaitMs);
    };
    const auto start = std::chrono::steady_clock::now();
    sessions->OnVideoRecord(c.row, RecordRequestWord(0, 0, 1));
    ASSERT_EQ(sessions->IsCellRecording(c.row), 1);
    ASSERT_TRUE(pictures_flow());
    TestStream& camera = *devices->streams[static_cast<size_t>(c.row)];
    const uint16_t port = camera.server.port();
    const auto down = std::chrono::steady_clock::now();
    camera.server.Stop();
    Pump(3000);  // the camera is away this long: the scenario, not a wait for a state
    ASSERT_TRUE(camera.Start(htonl(INADDR_LOOPBACK), port));
    const double away = std::chrono::duration<double>(std::chrono::steady_clock::now() - down).count();
    ASSERT_TRUE(pictures_flow()) << "the preview did not come back";
    sessions->OnVideoRecord(c.row, RecordRequestWord(0, 0, 0));
    const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(WritersFinished(c.row));
    std::vector<std::string> files = FilesUnder(docs_path, ".mp4");
    ASSERT_EQ(files.size(), 1u);

    ostrel_test::ExpectOneTimeLineThroughAGap(files[0], away, recorded);
    sessions->StopAllPreview();
    ASSERT_TRUE(CRecorderWriter::WaitForLetGoWriters(30000));
    fs::remove(files[0]);
  }
}

TEST_F(RecordStream, YuvPicturesEqualTheDecodedPictures) {
  Play(0, 0);
  RecordFor(0, 2000, WM_VIDEO_YUV_RECORD);
  std::vector<std::string> files = FilesUnder(docs_path, ".yuv");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files[0].find("-640X360.yuv"), std::string::npos) << files[0];
  // Whole pictures: the record icon shown meanwhile is not in them.
  EXPECT_GE(DecodedPicturesIn(files[0]), 3u);
}

// The camera's encoding changes while its pictures are recorded: the recording
// ends by itself and the cell shows it stopped, its file holding whole pictures
// of the size it began with; a new start is taken. The device holds each size
// until the test changes it, so the size at each start is known whatever the
// machine's speed.
TEST_F(RecordStream, YuvRecordingEndsWhenThePicturesChangeSize) {
  devsim::RtspServer& camera = devices->streams[2]->server;
  struct Unhold {
    devsim::RtspServer& camera;
    ~Unhold() { camera.HoldMainHalf(-1); }
  } unhold{camera};
  camera.HoldMainHalf(0);
  Play(2, 2);
  // The stream's size, as its key frames last told it.
  auto stream_size = [&] {
    PreviewSession* s = sessions->SessionOfCell(2);
    std::lock_guard<std::mutex> g(s->lock);
    VIDEO_MEDIA_INFO video{};
    if (ZQ_RTSP_CLINET_LIB_GetVideoParam(s->info.m_nRtspHandle, &video) != 0) return std::string();
    return std::to_string(video.nWidth) + "X" + std::to_string(video.nHeight);
  };
  // Records until the file holds a few pictures, then lets the size change to the other half's.
  auto record_until_the_size_changes = [&](const std::string& size, size_t picture, int other_half) {
    ASSERT_TRUE(PumpUntil([&] { return stream_size() == size; }, kStateWaitMs)) << stream_size();
    sessions->OnVideoYuvRecord(2, RecordRequestWord(0, 0, 1));
    ASSERT_EQ(sessions->IsCellYuvRecording(2), 1);
    ASSERT_TRUE(YuvFileHolds(3 * picture)) << "no pictures recorded";
    EXPECT_EQ(sessions->IsCellYuvRecording(2), 1);
    camera.HoldMainHalf(other_half);
    ASSERT_TRUE(PumpUntil([&] { return sessions->IsCellYuvRecording(2) == 0; }, kStateWaitMs))
        << "the recording went on after the picture size changed";
    ASSERT_TRUE(WritersFinished(2));
    std::vector<std::string> files = FilesUnder(docs_path, ".yuv");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].find("-" + size + ".yuv"), std::string::npos) << files[0];
    std::string bytes;
    ASSERT_TRUE(zq::ReadWholeFile(files[0], &bytes));
    EXPECT_GE(bytes.size(), 3 * picture) << files[0];
    EXPECT_EQ(bytes.size() % picture, 0u) << files[0];
    fs::remove(files[0]);
  };
  {
    SCOPED_TRACE("the size the description told");
    record_until_the_size_changes("640X360", 640 * 360 * 3 / 2, 1);
  }
  {
    // A new start takes the size the pictures have now, which no new
    // description told: it records them until the size changes back.
    SCOPED_TRACE("the size only the key frames told");
    record_until_the_size_changes("320X180", 320 * 180 * 3 / 2, 0);
  }

  ASSERT_TRUE(PumpUntil([&] { return stream_size() == "640X360"; }, kStateWaitMs)) << stream_size();
  sessions->OnVideoYuvRecord(2, RecordRequestWord(0, 0, 1));
  EXPECT_TRUE(PumpUntil([&] { return FilesUnder(docs_path, ".yuv").size() == 1u; }, kStateWaitMs));  // by its writer
  EXPECT_EQ(sessions->IsCellYuvRecording(2), 1);
  sessions->OnVideoYuvRecord(2, RecordRequestWord(0, 0, 0));
  EXPECT_EQ(sessions->IsCellYuvRecording(2), 0);
}

// The camera's encoding changes while the cell records MP4: the recording goes
// on, its icon on throughout, in a new file at each new size; every file
// declares the size its pictures have and holds pictures of that size only.
TEST_F(RecordStream, Mp4RecordingGoesOnInTheNextFileAtANewPictureSize) {
  Play(2, 2);
  sessions->OnVideoRecord(2, RecordRequestWord(0, 0, 1));
  ASSERT_EQ(sessions->IsCellRecording(2), 1);
  int off = 0;
  // The size changes every second: until three files began (a loaded machine
  // delivers the pictures late), for 4.5 s at least.
  for (int i = 0; i < 45 || (FilesUnder(docs_path, ".mp4").size() < 3 && i < kStateWaitMs / 100); ++i) {
    Pump(100);
    off += sessions->IsCellRecording(2) == 0;
  }
  EXPECT_EQ(off, 0) << "the record icon went off";
  sessions->OnVideoRecord(2, RecordRequestWord(0, 0, 0));
  ASSERT_TRUE(WritersFinished(2));
  std::vector<std::string> files = FilesUnder(docs_path, ".mp4");
  ASSERT_GE(files.size(), 3u);
  std::set<std::string> sizes;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    ostrel_test::Probe probe = ostrel_test::ProbeFile(file);
    EXPECT_TRUE(probe.ok) << probe.errors;
    const ostrel_test::ProbedStream* video = probe.Stream("video");
    ASSERT_NE(video, nullptr);
    EXPECT_GT(video->frames, 0);
    const std::string declared = std::to_string(video->width) + "x" + std::to_string(video->height);
    EXPECT_EQ(ostrel_test::PictureSizes(file), std::vector<std::string>{declared});
    sizes.insert(declared);
  }
  EXPECT_EQ(sizes, (std::set<std::string>{"320x180", "640x360"}));
}

// A writer held up by its disk: neither the stop of the recording nor the stop
// of the preview waits for it (the window goes on), the icon goes off at once,
// and the writer, once free, finishes a readable file.
TEST_F(RecordStream, StopsNeverWaitForAWriterHeldByItsDisk) {
  const struct {
    const char* what;
    std::function<void(CPreviewSessions&)> stop;
  } cases[] = {{"recording stopped", [](CPreviewSessions& s) { s.OnVideoRecord(0, RecordRequestWord(0, 0, 0)); }},
               {"preview stopped", [](CPreviewSessions& s) { s.StopPreview(0); }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Play(0, 0);
    zq_test::ClockHold hold;
    auto* recorder = new CRecordThread(hold.Wrap(RecordClock::System()));
    PreviewSession* s = sessions->SessionOfCell(0);
    {
      std::lock_guard<std::mutex> g(s->lock);
      ASSERT_EQ(recorder->Start("127.0.0.1", s->info.m_pMediaInfo, 0, 0), 0);
      s->info.m_pRecord = recorder;  // the session's own, as a record request makes it
    }
    ASSERT_TRUE(PumpUntil([&] { return !recorder->Files().empty(); }, kStateWaitMs));  // opened by its writer
    const std::string file = recorder->Files().at(0);
    hold.Hold();
    ASSERT_TRUE(hold.WaitHeld());  // at the first key frame
    EXPECT_TRUE(hold.ReturnsWhileHeld([&] { c.stop(*sessions); })) << "the stop waited for the writer";
    EXPECT_EQ(sessions->IsCellRecording(0), 0);
    hold.Release();
    ASSERT_TRUE(CRecorderWriter::WaitForLetGoWriters(30000));
    ostrel_test::Probe probe = ostrel_test::ProbeFile(file);
    ASSERT_NE(probe.Stream("video"), nullptr) << probe.errors;
    EXPECT_GE(probe.Stream("video")->frames, 1);
    sessions->StopAllPreview();
    fs::remove(file);
  }
}

// The record icon shows exactly while a recorder of the cell writes: a
// recording ends with its session, however the session ends, and the next
// preview in the cell (the cell's player is the same) shows no icon.
TEST_F(RecordStream, TheRecordIconGoesWithTheSession) {
  const struct {
    const char* what;
    std::function<void()> end_and_play;
  } cases[] = {
      {"preview stopped",
       [this] {
         sessions->StopPreview(0);
         Play(0, 0);
       }},
      {"every preview stopped",
       [this] {
         sessions->StopAllPreview();
         Play(0, 0);
       }},
      {"another preview in the cell", [this] { Play(1, 0); }},
      {"stream switched", [this] { sessions->SwitchCellStream(0, FALSE); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Play(0, 0);
    sessions->OnVideoRecord(0, RecordRequestWord(0, 0, 1));
    ASSERT_EQ(sessions->IsCellRecording(0), 1);
    ASSERT_TRUE(IconShown(0)) << "no record icon while recording";
    c.end_and_play();
    ExpectNoIcon(0);
    sessions->StopAllPreview();
    ASSERT_TRUE(CRecorderWriter::WaitForLetGoWriters(30000));
    for (const std::string& file : FilesUnder(docs_path, ".mp4")) fs::remove(file);
  }
}

// A recording given up because its writer is held by a stalled disk stays
// ended: the description of a reconnection does not turn its icon on again
// while the held writer still owns the file and nothing more is recorded.
TEST_F(RecordStream, ARecordingGivenUpStaysEndedAfterAReconnection) {
  Play(0, 0);
  zq_test::ClockHold hold;
  CRecordThread* recorder = HeldRecorder(hold);
  PreviewSession* s = sessions->SessionOfCell(0);
  STREAM_MEDIA_INFO media;
  {
    std::lock_guard<std::mutex> g(s->lock);
    media = *s->info.m_pMediaInfo;
    ASSERT_EQ(recorder->Start("127.0.0.1", &media, 0, 0), 0);
    s->info.m_pRecord = recorder;  // the session's own, as a record request makes it
  }
  sessions->OnRecordEnded(0);  // the icon follows the recorder
  ASSERT_TRUE(IconShown(0));
  ASSERT_TRUE(PumpUntil([&] { return !recorder->Files().empty(); }, kStateWaitMs));  // opened by its writer
  hold.Hold();
  ASSERT_TRUE(hold.WaitHeld());  // at the first key frame
  const std::vector<uint8_t> frame(64, 0);
  for (size_t i = 0; i <= CRecordThread::kMaxQueuedFrames && recorder->IsRunning(); ++i) {
    std::lock_guard<std::mutex> g(s->lock);
    recorder->InputData(0, frame.data(), static_cast<int>(frame.size()), 0, 0.0);
  }
  ASSERT_FALSE(recorder->IsRunning());
  ASSERT_TRUE(PumpUntil([&] { return RecordIconPixels(0) == 0; }, kStateWaitMs)) << "the icon stayed on";

  // The stream comes back: its description reaches the session as after a reconnection.
  RTSP_FRAME_INFO info{0, 0.0, reinterpret_cast<void*>(s->key)};
  CPreviewSessions::PreviewDataCallBack(1, RTSP_DATA_MEDIA_INFO, reinterpret_cast<unsigned char*>(&media),
                                        sizeof(media), &info);
  ExpectNoIcon(0);
  {
    std::lock_guard<std::mutex> g(s->lock);
    EXPECT_EQ(s->info.m_pRecord, nullptr);
  }
  hold.Release();
  sessions->StopAllPreview();
  ASSERT_TRUE(CRecorderWriter::WaitForLetGoWriters(30000));
  for (const std::string& file : FilesUnder(docs_path, ".mp4")) fs::remove(file);
}

// A recording asked for before the stream's description starts when the
// description comes, on the stream's thread, from a disk slow to open its file:
// the cell's pictures go on, the cell menu's question answers, the icon shows,
// and once the disk answers the file is recorded whole.
TEST_F(RecordStream, AWaitingRecordingOpensItsFileOffTheStreamsThread) {
  Play(0, 0);
  zq_test::ClockHold hold;
  CRecordThread* recorder = HeldRecorder(hold);
  PreviewSession* s = sessions->SessionOfCell(0);
  {
    std::lock_guard<std::mutex> g(s->lock);
    delete std::exchange(s->info.m_pMediaInfo, nullptr);  // as before the first description
    s->info.m_pRecord = recorder;                         // waiting, as a record request leaves it
  }
  EXPECT_EQ(sessions->IsCellRecording(0), 0);
  hold.HoldFileOpens();
  // The camera goes away and comes back: the new connection's description
  // reaches the session on the stream's thread and starts the recording.
  TestStream& camera = *devices->streams[0];
  const uint16_t port = camera.server.port();
  camera.server.Stop();
  ASSERT_TRUE(camera.Start(htonl(INADDR_LOOPBACK), port));
  ASSERT_TRUE(hold.WaitHeld()) << "no file was opened";
  ExpectTheCellGoesOnWhileItsFileOpens(hold, 25, [&] { return sessions->IsCellRecording(0); });
  hold.Release();
  CVideoPanel* panel = sessions->Grid()->Cell(0)->VideoChild();
  ASSERT_TRUE(PumpUntil([&] { return !recorder->Files().empty(); }, kStateWaitMs));
  const int after = panel->PresentCount();
  ASSERT_TRUE(PumpUntil([&] { return panel->PresentCount() >= after + 50; }, kFirstPictureWaitMs));
  EXPECT_EQ(sessions->IsCellRecording(0), 1);
  sessions->OnVideoRecord(0, RecordRequestWord(0, 0, 0));
  ASSERT_TRUE(WritersFinished(0));
  std::vector<std::string> files = FilesUnder(docs_path, ".mp4");
  ASSERT_EQ(files.size(), 1u);
  ostrel_test::Probe probe = ostrel_test::ProbeFile(files[0]);
  EXPECT_TRUE(probe.ok) << probe.errors;
  ASSERT_NE(probe.Stream("video"), nullptr) << probe.errors;
  EXPECT_GE(probe.Stream("video")->frames, 10);
  EXPECT_EQ(ostrel_test::VideoKeyFlags(files[0]).substr(0, 1), "K");
  sessions->StopAllPreview();
  ASSERT_TRUE(CRecorderWriter::WaitForLetGoWriters(30000));
  fs::remove(files[0]);
}

// A YUV recording asked for from the cell menu on a disk slow to open its file:
// the request comes back at once, the cell's pictures go on, the cell menu's
// question answers and shows it recording, the icon shows; once the disk
// answers, the pictures that follow are recorded whole.
TEST_F(RecordStream, AYuvRecordingOpensItsFileOffTheWindowsThread) {
  Play(0, 0);
  zq_test::ClockHold hold;
  sessions->SetRecordClock(hold.Wrap(RecordClock::System()));
  hold.HoldFileOpens();
  EXPECT_TRUE(hold.ReturnsWhileHeld([&] { sessions->OnVideoYuvRecord(0, RecordRequestWord(0, 0, 1)); }))
      << "the record request waited for the disk";
  ASSERT_TRUE(hold.WaitHeld()) << "no file was opened";
  // Longer than the writer's queue lasts: pictures queued meanwhile would end the recording.
  ExpectTheCellGoesOnWhileItsFileOpens(hold, 2 * static_cast<int>(CRecordYuvThread::kMaxQueued),
                                       [&] { return sessions->IsCellYuvRecording(0); });
  hold.Release();
  const size_t picture = 640 * 360 * 3 / 2;
  ASSERT_TRUE(YuvFileHolds(10 * picture)) << "no pictures recorded";
  EXPECT_EQ(sessions->IsCellYuvRecording(0), 1);
  sessions->OnVideoYuvRecord(0, RecordRequestWord(0, 0, 0));
  ASSERT_TRUE(WritersFinished(0));
  sessions->StopAllPreview();
  ASSERT_TRUE(CRecorderWriter::WaitForLetGoWriters(30000));
  sessions->SetRecordClock(RecordClock::System());
  std::vector<std::string> files = FilesUnder(docs_path, ".yuv");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_GE(DecodedPicturesIn(files[0]), 10u);
  fs::remove(files[0]);
}

// A recording whose file cannot be made (a file stands where the record folder
// goes) ends by itself: the cell menu shows it stopped, the icon goes off, the
// pictures go on, and no file is left.
TEST_F(RecordStream, ARecordingWhoseFileCannotBeOpenedEnds) {
  ASSERT_TRUE(zq::CreateFolders(docs_path));
  const std::string blocker = docs_path + "/record";
  std::FILE* f = std::fopen(blocker.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  Play(0, 0);
  const struct {
    const char* what;
    unsigned message;
  } cases[] = {{"mp4", WM_VIDEO_RECORD}, {"yuv", WM_VIDEO_YUV_RECORD}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto recording = [&] {
      return c.message == WM_VIDEO_RECORD ? sessions->IsCellRecording(0) : sessions->IsCellYuvRecording(0);
    };
    if (c.message == WM_VIDEO_RECORD)
      sessions->OnVideoRecord(0, RecordRequestWord(0, 0, 1));
    else
      sessions->OnVideoYuvRecord(0, RecordRequestWord(0, 0, 1));
    ASSERT_TRUE(PumpUntil([&] { return recording() == 0; }, kStateWaitMs)) << "the cell menu shows it recording";
    ASSERT_TRUE(WritersFinished(0));  // the writer has ended: its news of the end is on its way to the window
    CVideoPanel* panel = sessions->Grid()->Cell(0)->VideoChild();
    const int presents = panel->PresentCount();
    EXPECT_TRUE(
        PumpUntil([&] { return panel->PresentCount() >= presents + 5 && RecordIconPixels(0) == 0; }, kStateWaitMs))
        << "the icon stayed on";
    ExpectNoIcon(0);
    EXPECT_EQ(recording(), 0);
  }
  EXPECT_TRUE(FilesUnder(docs_path, ".mp4").empty());
  EXPECT_TRUE(FilesUnder(docs_path, ".yuv").empty());
  sessions->StopAllPreview();
  ASSERT_TRUE(CRecorderWriter::WaitForLetGoWriters(30000));
  fs::remove(blocker);
}

// Record requests made before the stream's description: a time-lapse request
// records key frames once the description comes, and a YUV request that could
// not start blocks no later one.
TEST_F(RecordStream, RequestsBeforeTheStreamDescriptionAreNotLost) {
  Play(0, 0);
  PreviewSession* s = sessions->SessionOfCell(0);
  std::unique_ptr<STREAM_MEDIA_INFO> media;
  {
    std::lock_guard<std::mutex> g(s->lock);
    media.reset(std::exchange(s->info.m_pMediaInfo, nullptr));  // as before the first description
  }
  sessions->OnVideoRecord(0, RecordRequestWord(0, 1, 1));
  sessions->OnVideoYuvRecord(0, RecordRequestWord(0, 0, 1));
  EXPECT_EQ(sessions->IsCellRecording(0), 0);
  EXPECT_EQ(sessions->IsCellYuvRecording(0), 0);

  RTSP_FRAME_INFO info{0, 0.0, reinterpret_cast<void*>(s->key)};
  CPreviewSessions::PreviewDataCallBack(1, RTSP_DATA_MEDIA_INFO, reinterpret_cast<unsigned char*>(media.get()),
                                        sizeof(*media), &info);
  EXPECT_EQ(sessions->IsCellRecording(0), 1);
  EXPECT_EQ(sessions->IsCellTimeLapse(0), 1);
  sessions->OnVideoYuvRecord(0, RecordRequestWord(0, 0, 1));  // asked again, now with a description
  EXPECT_EQ(sessions->IsCellYuvRecording(0), 1);
  sessions->OnVideoRecord(0, RecordRequestWord(0, 0, 0));
  sessions->OnVideoYuvRecord(0, RecordRequestWord(0, 0, 0));
  sessions->StopAllPreview();
  ASSERT_TRUE(CRecorderWriter::WaitForLetGoWriters(30000));
  for (const char* ext : {".mp4", ".yuv"})
    for (const std::string& file : FilesUnder(docs_path, ext)) fs::remove(file);
}

TEST_F(RecordStream, SnapshotsAndStopsOfCellsWithoutRecording) {
  Play(0, 0);
  sessions->OnVideoRecord(0, RecordRequestWord(0, 0, 0));  // a stop without a recording
  sessions->OnVideoRecord(3, RecordRequestWord(0, 0, 1));  // a cell without a session
  EXPECT_EQ(sessions->IsCellRecording(3), 0);
  sessions->OnVideoRecord(0, RecordRequestWord(2, 0, 0));
  EXPECT_TRUE(PumpUntil([&] { return !FilesUnder(docs_path, ".jpg").empty(); }, 10000));
  sessions->OnVideoRecord(0, RecordRequestWord(1, 0, 0));
  EXPECT_TRUE(PumpUntil([&] { return !FilesUnder(docs_path, ".YUV").empty(); }, 10000));
  for (const char* ext : {".jpg", ".YUV"}) {
    std::vector<std::string> shots = FilesUnder(docs_path, ext);
    ASSERT_EQ(shots.size(), 1u) << ext;
    EXPECT_EQ(fs::path(shots[0]).parent_path().filename(), "127.0.0.1");
  }
  EXPECT_TRUE(FilesUnder(docs_path, ".mp4").empty());

  // A time-lapse request, posted as the cell menu posts it, shows in the cell's state until the stop.
  zq::ui::PostMessage(host.dialog.Handle(), WM_VIDEO_RECORD, 0, RecordRequestWord(0, 1, 1));
  EXPECT_TRUE(PumpUntil([&] { return sessions->IsCellRecording(0) == 1; }, 5000));
  EXPECT_EQ(sessions->IsCellTimeLapse(0), 1);
  sessions->OnVideoRecord(0, RecordRequestWord(0, 1, 1));  // a second start changes nothing
  EXPECT_EQ(sessions->IsCellTimeLapse(0), 1);
  sessions->OnVideoRecord(0, RecordRequestWord(0, 0, 0));
  EXPECT_EQ(sessions->IsCellRecording(0), 0);
}

}  // namespace
}  // namespace tollan::testing
