// The player control end to end on loopback: the simulator's stream server,
// the receiver, the decoders, the output threads and the render control onto
// an in-memory window, with a recording and a snapshot.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "common/base64.h"
#include "common/debug_util.h"
#include "devsim/stream/stream_packetizer.h"
#include "devsim/stream/stream_server.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "platform/surface.h"
#include "silvang/debug_log.h"
#include "silvang/kw_player_atl.h"
#include "silvang/marvex_avi_file.h"
#include "tests/common/card_at_first_write.h"
#include "tests/common/codec_log_capture.h"
#include "tests/silvang/full_screen_site.h"

using namespace silvang;

namespace {

template <typename Record>
std::string ToText(const Record& r) {
  std::string text(Base64Length(sizeof r, true) + 1, 0);
  text.resize(Base64Encode(reinterpret_cast<const uint8_t*>(&r), text.data(), sizeof r));
  return text;
}

VIDEO_STREAM_PARAM H264Param(int width, int height) {
  VIDEO_STREAM_PARAM v{};
  std::strcpy(v.codec, "H264");
  v.width = width;
  v.height = height;
  v.framerate = 25;
  return v;
}

// 8 kHz mono G.711 u-law.
AUDIO_STREAM_PARAM PcmuParam() {
  AUDIO_STREAM_PARAM a{};
  std::strcpy(a.codec, "PCMU");
  a.samplerate = 8000;
  a.bitspersample = 16;
  a.channels = 1;
  return a;
}

struct Env {
  std::string folder;
  Env() {
    char t[] = "/tmp/silvang_docs_XXXXXX";
    folder = mkdtemp(t);
    setenv("XDG_DOCUMENTS_DIR", folder.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
  }
  ~Env() { std::system(("rm -rf '" + folder + "'").c_str()); }
};

struct Page {
  std::shared_ptr<zq::MemorySurface> surface = std::make_shared<zq::MemorySurface>(352, 288);
  HWND hwnd = zq::RegisterSurface(surface);
  std::unique_ptr<CKWPlayerAtl> ctrl = std::make_unique<CKWPlayerAtl>(hwnd);
  std::vector<std::pair<int, std::string>> events;
  Page() {
    ctrl->Advise({[this](int code, const std::string& text) { events.emplace_back(code, text); }, nullptr});
  }
  ~Page() {
    ctrl.reset();
    zq::UnregisterSurface(hwnd);
  }
  bool Has(int code) const {
    for (const auto& e : events)
      if (e.first == code) return true;
    return false;
  }
  bool WaitFor(const std::function<bool()>& cond, int ms) {
    for (int i = 0; i < ms / 10; ++i) {
      ctrl->PumpEvents();
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ctrl->PumpEvents();
    return cond();
  }
};

TEST(SilvangControl, PlaysRecordsAndSnapsTheSimulatorsStream) {
  Env env;
  devsim::StreamServerOptions o;
  o.video.width = 352;
  o.video.height = 288;
  o.video.frames = 50;
  o.video.gop = 10;
  devsim::StreamPacketServer server(o);
  ASSERT_TRUE(server.Start("127.0.0.1", 0, 0));

  Page page;
  const VIDEO_STREAM_PARAM v = H264Param(352, 288);
  const AUDIO_STREAM_PARAM a = PcmuParam();
  long ret = 1;
  EXPECT_EQ(page.ctrl->SetupDecode(ToText(v).c_str(), 312, 0, &ret), 0);
  EXPECT_EQ(ret, 0);
  EXPECT_EQ(page.ctrl->SetupDecode(ToText(a).c_str(), 52, 1, &ret), 0);
  EXPECT_EQ(ret, 0);
  long port = 0;
  page.ctrl->GetBindPort(&port);
  ASSERT_GE(port, 5530);
  page.ctrl->SetVideoParameter(0, port, *zq::net::ParseIp("127.0.0.1"), server.udp_port(), 1, &ret);
  ASSERT_EQ(ret, 0);
  page.ctrl->SetAudioOn(1, &ret);
  // A folder named in Korean and Chinese: the page's names are UTF-8 file names.
  page.ctrl->SetCaptureDir(0, "문서 文档", &ret);
  ASSERT_EQ(ret, 0);
  page.ctrl->Play(&ret);
  EXPECT_EQ(ret, 0);
  ASSERT_TRUE(page.WaitFor([&] { return page.Has(5) && page.Has(3) && page.surface->PresentCount() > 5; }, 30000))
      << page.surface->PresentCount();
  long status = 0;
  page.ctrl->GetPlayStatus(&status);
  EXPECT_EQ(status, 7);

  const long sent_at_record = server.video_frames_sent();
  page.ctrl->StartRecord(nullptr, &ret);
  EXPECT_EQ(ret, 0);
  page.ctrl->SnapShot(nullptr, &ret);
  EXPECT_EQ(ret, 0);
  ASSERT_TRUE(page.WaitFor([&] { return page.Has(7); }, 10000));
  // Three seconds of the stream, in the server's frames.
  ASSERT_TRUE(page.WaitFor([&] { return server.video_frames_sent() >= sent_at_record + 75; }, 60000));
  long recording = 0;
  page.ctrl->IsRecording(&recording);
  EXPECT_EQ(recording, 1);
  page.ctrl->StopRecord(&ret);
  ASSERT_TRUE(page.WaitFor([&] { return page.Has(21); }, 5000));

  std::string snapshot;
  for (const auto& e : page.events)
    if (e.first == 7) snapshot = e.second;
  const std::string captures = CKWPlayerAtl::UserDataFolder() + "/문서 文档";
  EXPECT_EQ(snapshot.rfind(captures + "/capimg_", 0), 0u) << snapshot;
  EXPECT_TRUE(zq::PathExists(snapshot)) << snapshot;
  // The recording: an AVI of this stream, with frames and an index.
  std::string avi;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(captures, ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 7 && name.compare(name.size() - 7, 7, "-av.avi") == 0) avi = e.path().string();
  }
  ASSERT_FALSE(avi.empty());
  std::ifstream f(avi, std::ios::binary);
  const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(f), {});
  ASSERT_GT(bytes.size(), 9896u + 1000);
  uint32_t frames = 0, riff = 0;
  std::memcpy(&riff, &bytes[4], 4);
  std::memcpy(&frames, &bytes[48], 4);
  EXPECT_EQ(riff, bytes.size() - 8);
  EXPECT_GE(frames, 25u);
  EXPECT_EQ(std::string(bytes.begin() + 9896, bytes.begin() + 9900), "00dc");
  // Read back by the control's own reader: frame for frame the pictures the simulator sent,
  // in order from the first key frame on (no loss on loopback).
  CMarvexAviFile reader;
  ASSERT_EQ(reader.Open(avi.c_str()), 1);
  int isVideo = 0, isKey = 0;
  const auto& clip = server.video_clip().frames;
  std::vector<uint8_t> chunk(CMarvexAviFile::kMaxFrame);
  size_t next = clip.size(), pictures = 0;
  for (int got; (got = reader.GetMediaFrame(chunk.data(), static_cast<int>(chunk.size()), &isVideo, &isKey)) != -2;) {
    ASSERT_GE(got, 0);
    if (got == 0 || !isVideo) continue;
    const std::vector<uint8_t> frame(chunk.begin(), chunk.begin() + got);
    if (next == clip.size()) {  // the first: a key frame of the clip
      for (size_t i = 0; i < clip.size() && next == clip.size(); ++i)
        if (clip[i].key && clip[i].data == frame) next = i;
      ASSERT_LT(next, clip.size());
    }
    EXPECT_EQ(frame, clip[next].data) << "picture " << pictures;
    next = (next + 1) % clip.size();
    ++pictures;
  }
  EXPECT_EQ(pictures, frames);

  // The page's names for recordings: plain names in the user's folder, and
  // none that a link there leads out of it; its own file is written over.
  const std::string outside = CKWPlayerAtl::UserDataFolder() + "/../outside.avi";
  { std::ofstream(outside) << "keep"; }
  std::filesystem::create_symlink(outside, CKWPlayerAtl::UserDataFolder() + "/leads-out.avi");
  for (const char* bad : {"../x", "/etc/passwd", "a/b", "a\\b", "leads-out.avi"}) {
    page.ctrl->StartRecord(bad, &ret);
    EXPECT_EQ(ret, -1) << bad;
  }
  std::ifstream kept(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
  const std::string taken = CKWPlayerAtl::UserDataFolder() + "/taken.avi";
  { std::ofstream(taken) << "an earlier recording"; }
  page.ctrl->StartRecord("taken.avi", &ret);
  EXPECT_EQ(ret, 0);
  page.ctrl->StopRecord(&ret);
  std::ifstream recorded(taken, std::ios::binary);
  std::string riffTag(4, '\0');
  recorded.read(riffTag.data(), 4);
  EXPECT_EQ(riffTag, "RIFF");

  // Full screen while playing: the pictures go to the site's window; a double click there
  // comes back; Stop leaves full screen through the event pump.
  silvang_test::FullScreenSite site;
  page.ctrl->SetFullScreenSite(&site);
  long value = 0;
  for (int round = 0; round < 2; ++round) {
    page.ctrl->SetFullScreen(0, &ret);
    EXPECT_EQ(ret, 0);
    page.ctrl->GetFullScreen(&value);
    EXPECT_EQ(value, 1);
    page.ctrl->GetWindowSize(&value);
    EXPECT_EQ(value, (800 << 16) | 600);
    EXPECT_TRUE(page.WaitFor([&] { return site.full->PresentCount() > 3; }, 10000));
    if (round == 0) {
      page.ctrl->OnWindowMessage(0x603, 0, 0);
      page.ctrl->GetFullScreen(&value);
      EXPECT_EQ(value, 0);
    }
  }
  page.ctrl->Stop(&ret);
  EXPECT_EQ(ret, -1);
  EXPECT_EQ(page.ctrl->State(), STOP);
  EXPECT_TRUE(page.WaitFor([&] { return site.destroyed == 2; }, 5000));
  page.ctrl->GetFullScreen(&value);
  EXPECT_EQ(value, 0);
  int w, h;
  const auto px = page.surface->Pixels(&w, &h);
  ASSERT_FALSE(px.empty());
  EXPECT_EQ(px[(h / 2 * w + w / 2) * 4 + 1], 0);  // the stopped window is black
  page.ctrl->Stop(&ret);
  EXPECT_EQ(ret, 0);
}

TEST(SilvangControl, FileMethodsTakeOnlyPlainNames) {
  Env env;
  Page page;
  for (const char* bad : {"../x", "/etc/passwd", "a/b", "a\\b", "..", ""}) {
    long ret = 0;
    EXPECT_EQ(page.ctrl->SetCaptureDir(0, bad, &ret), 1) << bad;
    EXPECT_EQ(ret, -1) << bad;
    EXPECT_EQ(CKWPlayerAtl::UserDataPath(bad), "") << bad;
  }
  EXPECT_EQ(CKWPlayerAtl::UserDataPath("clip.avi"), CKWPlayerAtl::UserDataFolder() + "/clip.avi");
}

TEST(SilvangControl, ChecksBeforeStartAndAfterDestroy) {
  Env env;
  Page page;
  long ret = 0;
  // Not playing.
  page.ctrl->StartRecord(nullptr, &ret);
  EXPECT_EQ(ret, -1);
  EXPECT_EQ(page.ctrl->SnapShot(nullptr, &ret), 1);
  EXPECT_EQ(ret, 100);
  EXPECT_EQ(page.ctrl->InputStream(nullptr, 0, &ret), 1);
  EXPECT_EQ(ret, 100);
  page.ctrl->SetBuffer(99, &ret);
  EXPECT_EQ(ret, 500);
  page.ctrl->SetBuffer(1334, &ret);
  EXPECT_EQ(ret, 500);
  page.ctrl->SetBuffer(1333, &ret);
  EXPECT_EQ(ret, 1333);
  EXPECT_EQ(page.ctrl->SetVideoParameter(0, 0, 0, 1, 0, &ret), 1);
  EXPECT_EQ(ret, -2);
  EXPECT_EQ(page.ctrl->SetVideoParameter(0, 65535, 0, 65536, 0, &ret), 1);
  EXPECT_EQ(ret, -3);
  // Codecs the control cannot decode.
  VIDEO_STREAM_PARAM v{};
  std::strcpy(v.codec, "H265");
  v.width = 352;
  v.height = 288;
  v.framerate = 25;
  EXPECT_EQ(page.ctrl->SetupDecode(ToText(v).c_str(), 312, 0, &ret), 1);
  EXPECT_EQ(ret, -200);
  AUDIO_STREAM_PARAM a{};
  std::strcpy(a.codec, "PCMA");
  EXPECT_EQ(page.ctrl->SetupDecode(ToText(a).c_str(), 52, 1, &ret), 1);
  EXPECT_EQ(ret, -201);
  // Formats no output plays: refused as such, not set up to stay silent.
  const struct {
    int rate, bits, channels;
  } unplayable[] = {{8000, 4, 1},  {8000, 12, 1}, {8000, 24, 1}, {8000, 32, 1},
                    {8000, 16, 9}, {0, 16, 1},    {8000, 16, 0}};
  for (const auto& u : unplayable) {
    a = PcmuParam();
    a.samplerate = u.rate;
    a.bitspersample = u.bits;
    a.channels = u.channels;
    ret = 0;
    EXPECT_EQ(page.ctrl->SetupDecode(ToText(a).c_str(), 52, 1, &ret), 1) << u.bits << " bits, " << u.channels;
    EXPECT_EQ(ret, -201) << u.rate << " Hz, " << u.bits << " bits, " << u.channels << " channels";
  }
  page.ctrl->Play(&ret);
  EXPECT_EQ(ret, -2);  // a network source (the refused SetVideoParameter chose it) without SetupDecode
  page.ctrl->Stop(&ret);
  // After the window is gone.
  page.ctrl->OnDestroy();
  for (auto call : std::vector<std::function<int(long*)>>{
           [&](long* r) { return page.ctrl->Play(r); }, [&](long* r) { return page.ctrl->Stop(r); },
           [&](long* r) { return page.ctrl->SetupDecode(nullptr, 0, 0, r); },
           [&](long* r) { return page.ctrl->StartRecord("x", r); },
           [&](long* r) { return page.ctrl->SnapShot("x", r); },
           [&](long* r) { return page.ctrl->InputStream(nullptr, 99999, r); }}) {
    ret = 0;
    EXPECT_EQ(call(&ret), 0);
    EXPECT_EQ(ret, kResultDestroyed);
  }
  page.ctrl->GetPlayStatus(&ret);
  EXPECT_EQ(ret, 1);
  page.ctrl->GetBindPort(&ret);
  EXPECT_EQ(ret, -1);
}

TEST(SilvangControl, PlaysFramesAndPacketsThePagePushes) {
  Env env;
  devsim::VideoClipOptions o;
  o.width = 320;
  o.height = 240;
  o.frames = 30;
  o.gop = 10;
  const auto clip = devsim::EncodeVideoClip(o);
  ASSERT_TRUE(clip);
  const VIDEO_STREAM_PARAM v = H264Param(320, 240);
  for (bool packets : {false, true}) {
    SCOPED_TRACE(packets);
    Page page;
    long ret = 1;
    page.ctrl->SetupDecode(ToText(v).c_str(), 312, 0, &ret);
    ASSERT_EQ(ret, 0);
    page.ctrl->Play(&ret);
    EXPECT_EQ(ret, -4);  // video only: playing goes on
    ASSERT_EQ(page.ctrl->State(), LOADING);
    devsim::StreamPacketizer pk;
    uint32_t ts = 0;
    for (int loop = 0; loop < 2; ++loop)
      for (const auto& f : clip->frames) {
        ts += 40;
        if (packets) {
          for (const auto& p : pk.Packetize(f.data.data(), f.data.size(), 0, f.key, ts))
            page.ctrl->InputStream(p.data(), static_cast<long>(p.size()), &ret);
        } else {
          const FRAME_EXTRA_INFO info{f.key ? 1 : 0, 0, static_cast<double>(ts)};
          page.ctrl->InputVideoStream(f.data.data(), static_cast<long>(f.data.size()), &info, sizeof info, &ret);
          EXPECT_EQ(ret, -1);  // queued
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    EXPECT_TRUE(page.WaitFor([&] { return page.Has(5) && page.surface->PresentCount() > 0; }, 20000));
    const FRAME_EXTRA_INFO info{1, 0, 0};
    page.ctrl->InputVideoStream(clip->frames[0].data.data(), 10, &info, 15, &ret);
    EXPECT_EQ(ret, -2);  // frame info shorter than 16 bytes
    page.ctrl->Stop(&ret);
  }
}

// Live sound starts on one frame, put a lead ahead of the card: a card that
// takes its chunk at that very write hears the lead's silence, then the whole
// block, never a part of it followed by the silence of an unwritten ring.
TEST(SilvangControl, LiveSoundStartsOnOneFrameHeardWholeAfterItsLead) {
  constexpr int kBlockBytes = 640;  // G.711: 320 codes a frame
  Env env;
  Page page;
  const VIDEO_STREAM_PARAM v = H264Param(320, 240);
  const AUDIO_STREAM_PARAM a = PcmuParam();
  long ret = 1;
  page.ctrl->SetupDecode(ToText(v).c_str(), 312, 0, &ret);
  ASSERT_EQ(ret, 0);
  page.ctrl->SetupDecode(ToText(a).c_str(), 52, 1, &ret);
  ASSERT_EQ(ret, 0);
  page.ctrl->SetAudioOn(1, &ret);
  page.ctrl->Play(&ret);
  ASSERT_EQ(page.ctrl->State(), LOADING);
  // Each frame one u-law value, so each block one sample value (none of them silence).
  auto feed = [&](int f) {
    const std::vector<uint8_t> frame(320, static_cast<uint8_t>(0x10 + 8 * f));
    const FRAME_EXTRA_INFO info{1, 0, 40.0 * f};
    page.ctrl->InputAudioStream(frame.data(), static_cast<long>(frame.size()), &info, sizeof info, &ret);
  };
  // The first decoded block makes the sound output and starts it. Once the
  // output holds nothing, the next block starts it (again): a card that plays
  // at that write hears the lead's silence, then the block whole.
  feed(0);
  zq_test::CardAtFirstWrite card;
  ASSERT_TRUE(page.WaitFor(
      [&] {
        return page.ctrl->Render()->GetBufferedBytes() == 0 &&
               page.ctrl->Render()->ObserveSoundWritesForTest(card.Hook(kBlockBytes));
      },
      20000));
  feed(1);
  ASSERT_TRUE(page.WaitFor([&] { return card.Played(); }, 30000));
  zq_test::ExpectSolidBlocksInOrder(card.Samples(), 1, kBlockBytes);
  page.ctrl->Render()->ObserveSoundWritesForTest(nullptr);
  page.ctrl->Stop(&ret);
}

}  // namespace

namespace {

// The video thread's pacing targets and the frame rate it settles on.
TEST(SilvangPacing, TargetsAndRates) {
  struct {
    int rate, buffer;
    VideoPacing want;
  } pacing[] = {
      {25, 500, {40, 12.5, 6.25, 18.75, 7.25}},
      {30, 100, {1000.0 / 30, 3, 1.5, 4.5, 2.5}},
      {30, 50, {1000.0 / 30, 3, 1.5, 4.5, 2.5}},  // a setting below 100 counts as 100
      {1, 100000, {1000, 38, 19, 57, 1}},         // at most 38 pictures
      {1, 1000, {1000, 2, 1, 3, 1}},              // at least 2
  };
  for (const auto& k : pacing) {
    SCOPED_TRACE(testing::Message() << k.rate << " " << k.buffer);
    const VideoPacing p = PacingFor(k.rate, k.buffer);
    EXPECT_DOUBLE_EQ(p.I, k.want.I);
    EXPECT_DOUBLE_EQ(p.T, k.want.T);
    EXPECT_DOUBLE_EQ(p.H, k.want.H);
    EXPECT_DOUBLE_EQ(p.U, k.want.U);
    EXPECT_DOUBLE_EQ(p.W, k.want.W);
  }
  struct {
    int record, measured, settled;
  } rates[] = {{25, 12, 30}, {25, 40, 20}, {8, 20, 8}, {25, 23, 23}, {25, 0, 30}, {40, 40, 30}, {3, 0, 1}};
  for (const auto& k : rates)
    EXPECT_EQ(SettleFrameRate(k.record, k.measured), k.settled) << k.record << " " << k.measured;
}

}  // namespace

namespace {

// Stop reports threads that did not end, never ones that had ended before it:
// the log (sent to a monitor on loopback) has Stop's lines and not that one.
TEST(SilvangControl, StopReportsOnlyThreadsThatDidNotEnd) {
  Env env;
  char root[] = "/tmp/silvang_drive_XXXXXX";
  ASSERT_NE(mkdtemp(root), nullptr);
  setenv("ZQ_DRIVE_ROOT", root, 1);
  const std::string switches = zq::MapWindowsPath("c:\\player_dbg.cfg");
  std::system(("mkdir -p '" + switches.substr(0, switches.rfind('/')) + "'").c_str());
  std::ofstream(switches) << "network=1;";
  zq::net::Socket monitor = zq::net::Socket::Udp();
  ASSERT_TRUE(monitor.Bind(*zq::net::ParseIp("127.0.0.1"), 0));
  DebugLogger().SetMonitorPortForTest(monitor.LocalEndpoint()->port);
  std::string log;
  {
    Page page;  // the control starts its log from the switch file
    long ret = 0;
    page.ctrl->Stop(&ret);  // the receiver never ran
    page.ctrl->Stop(&ret);
    std::string datagram(70000, '\0');
    for (int n; (n = monitor.RecvFrom(datagram.data(), datagram.size(), nullptr, 1000)) > 0;)
      log.append(datagram.data(), size_t(n));
  }
  DebugLogger().SetMonitorPortForTest(zqlog::LibraryProfile("Silvang", "", "").monitor_port);
  unsetenv("ZQ_DRIVE_ROOT");
  std::system(("rm -rf '" + std::string(root) + "'").c_str());
  EXPECT_NE(log.find("CKWPlayerAtl::Stop  end"), std::string::npos) << log;
  EXPECT_EQ(log.find("not all thread exit norm"), std::string::npos);
}

}  // namespace

namespace {

// libavcodec's own complaints about a key frame whose parameter sets never
// came go to the control's diagnostic log, never to the host's standard error.
TEST(SilvangControl, AKeyFrameWithoutItsParameterSetsIsReportedInTheLogOnly) {
  Env env;
  zq_test::LibraryLogMonitor log;
  ASSERT_TRUE(log.bound());
  const std::vector<uint8_t> key = zq_test::KeyFrameWithoutParameterSets(176, 144);
  ASSERT_FALSE(key.empty());

  zq_test::StandardErrorCapture standard_error;
  const std::string complaint = "non-existing PPS";
  bool logged = false;
  {
    Page page;  // the control starts its log from the switch file
    long ret = 1;
    page.ctrl->SetupDecode(ToText(H264Param(176, 144)).c_str(), 312, 0, &ret);
    ASSERT_EQ(ret, 0);
    page.ctrl->Play(&ret);
    // Offered again while the decoder opens or reopens after the broken frame.
    logged = page.WaitFor(
        [&] {
          const FRAME_EXTRA_INFO info{1, 0, 0.0};
          page.ctrl->InputVideoStream(key.data(), static_cast<long>(key.size()), &info, sizeof info, &ret);
          zq_test::SleepMs(20);
          return log.Has(complaint);
        },
        30000);
    page.ctrl->Stop(&ret);
  }
  const std::string printed = standard_error.Restore();
  zq_test::ExpectLoggedNotPrinted(complaint, logged, log.Text(), printed);
}

}  // namespace
