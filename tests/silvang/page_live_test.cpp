// A page with the simulator's stream server, through the controls' dispatch:
// several controls sharing a capture folder, the first seconds of a live
// stream, the sound of a TCP stream recorded, and video records the control
// refuses after a good set-up and on a fresh control.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devsim/stream/stream_server.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "platform/surface.h"
#include "silvang/kw_player_atl.h"
#include "silvang/marvex_avi_file.h"
#include "tests/silvang/dispatch_fixture.h"

using namespace silvang;
using namespace silvang_test;

namespace {

constexpr int W = 352, H = 288;
constexpr int M = DISPATCH_METHOD_;

class PageLive : public ::testing::Test {
 protected:
  void SetUp() override {
    devsim::StreamServerOptions o;
    o.video.width = W;
    o.video.height = H;
    o.video.frames = 50;
    o.video.gop = 10;
    server_ = std::make_unique<devsim::StreamPacketServer>(o);
    ASSERT_TRUE(server_->Start("127.0.0.1", 0, 0));
    ASSERT_TRUE(zq::CreateFolders(CKWPlayerAtl::UserDataFolder()));
  }

  // Sets the control up for the server's stream (UDP to a bound port, or TCP) and plays it.
  void PlayLive(Control& c, bool tcp = false) {
    ASSERT_EQ(c.Call(5, {Variant::Bstr(VideoRecordText("H264", W, H)), Variant::I4(312), Variant::I4(0)}),
              std::make_pair(S_OK_COM, 0));
    ASSERT_EQ(c.Call(5, {Variant::Bstr(AudioRecordText()), Variant::I4(52), Variant::I4(1)}),
              std::make_pair(S_OK_COM, 0));
    const uint32_t loopback = *zq::net::ParseIp("127.0.0.1");
    int32_t port = 5000;
    if (tcp) {
      ASSERT_EQ(c.Call(41, {Variant::I4(1)}).second, 0);
    } else {
      port = c.Call(25).second;
      ASSERT_GE(port, 5530);
    }
    ASSERT_EQ(c.Call(10, {Variant::UI4(0), Variant::I4(port), Variant::UI4(loopback),
                          Variant::I4(tcp ? server_->tcp_port() : server_->udp_port()), Variant::I4(1)}),
              std::make_pair(S_OK_COM, 0));
    c.Call(12, {Variant::I4(1)});  // sound on
    ASSERT_EQ(c.Call(9), std::make_pair(S_OK_COM, 0));
  }
  static bool Played(Control& c) {
    Variant r;
    c.obj->Invoke(36, M, {Variant::Bstr("gethaveplayed")}, &r);
    return r.text == "1";
  }
  // Pumps the controls' events until cond holds; false after ms.
  static bool Until(std::vector<Control*> controls, const std::function<bool()>& cond, int ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      for (Control* c : controls) c->obj->PumpEvents();
      if (cond()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // The picture the page reads back (empty when none).
  static std::string Picture(Control& c) {
    std::vector<uint8_t> buffer(W * H * 2);
    int32_t width = 0, height = 0;
    const int32_t len = c.Call(43, {Variant::Bytes(buffer.data(), int32_t(buffer.size())),
                                    Variant::I4(int32_t(buffer.size())), Variant::I4Ref(&width), Variant::I4Ref(&height)})
                            .second;
    return len > 0 ? std::string(reinterpret_cast<const char*>(buffer.data()), size_t(len)) : std::string();
  }
  static std::vector<std::string> FilesIn(const std::string& folder, const std::string& ending) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Waits for the start of a second, so that the calls that follow share it.
  static void AtTheStartOfASecond() {
    const std::time_t now = std::time(nullptr);
    while (std::time(nullptr) == now) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  Env env_;
  std::unique_ptr<devsim::StreamPacketServer> server_;
};

struct Page {
  Sink sink;  // outlives the control, which holds it
  Control c;
  std::vector<std::string> log;
  explicit Page(const char* name, std::shared_ptr<zq::WindowSurface> window = nullptr) : c(std::move(window)) {
    sink.name = name;
    sink.log = &log;
    uint32_t cookie;
    c.obj->ConnectionPoint()->Advise(&sink, &cookie);
  }
  int Seen(int code) const {
    const std::string prefix = sink.name + ":" + std::to_string(code) + ":";
    return int(std::count_if(log.begin(), log.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
  }
};

// Two controls of one page share a capture folder and snap and record in the
// same second (the first control snaps twice): every snapshot is its own file
// and is told with event 7, and both recordings are made and play.
TEST_F(PageLive, ControlsSharingAFolderLoseNoSnapshotOrRecording) {
  Page a("a"), b("b");
  for (Page* p : {&a, &b}) {
    ASSERT_EQ(p->c.Call(31, {Variant::I4(0), Variant::Bstr("shared")}), std::make_pair(S_OK_COM, 0));
    PlayLive(p->c);
  }
  ASSERT_TRUE(Until({&a.c, &b.c}, [&] { return Played(a.c) && Played(b.c); }));
  const std::string folder = CKWPlayerAtl::UserDataFolder() + "/shared";
  AtTheStartOfASecond();
  const std::time_t second = std::time(nullptr);
  for (Control* c : {&a.c, &b.c, &a.c}) EXPECT_EQ(c->Call(16, {Variant::Bstr("")}), std::make_pair(S_OK_COM, 0));
  for (Control* c : {&a.c, &b.c}) EXPECT_EQ(c->Call(33, {Variant::Bstr("")}), std::make_pair(S_OK_COM, 0));
  // A loaded machine may spread the calls over two seconds: the files must be as many, only the check is weaker.
  if (std::time(nullptr) != second) std::printf("note: the calls did not share their second: a weaker check\n");
  const long sent_at_record = server_->video_frames_sent();
  ASSERT_TRUE(Until({&a.c, &b.c}, [&] { return a.Seen(7) == 2 && b.Seen(7) == 1; }));
  const std::vector<std::string> pictures = FilesIn(folder, ".jpg");
  EXPECT_EQ(pictures.size(), 3u);
  for (const std::string& name : pictures) EXPECT_GT(std::filesystem::file_size(folder + "/" + name), 1000u) << name;
  // Two seconds of the stream, in the server's frames: five key frames' groups.
  ASSERT_TRUE(Until({&a.c, &b.c}, [&] { return server_->video_frames_sent() >= sent_at_record + 50; }, 60000));
  for (Control* c : {&a.c, &b.c}) EXPECT_EQ(c->Call(34), std::make_pair(S_OK_COM, 0));
  const std::vector<std::string> recordings = FilesIn(folder, ".avi");
  ASSERT_EQ(recordings.size(), 2u);
  for (const std::string& name : recordings) {
    CMarvexAviFile r;
    ASSERT_EQ(r.Open((folder + "/" + name).c_str()), 1) << name;
    std::vector<uint8_t> buffer(CMarvexAviFile::kMaxFrame);
    int video = 0, key = 0, pictures = 0;
    for (int n; (n = r.GetMediaFrame(buffer.data(), int(buffer.size()), &video, &key)) != -2;) pictures += n > 0 && video;
    EXPECT_GE(pictures, 10) << name;
  }
  for (Control* c : {&a.c, &b.c}) c->Call(17);
}

// A window that counts the pictures it is shown: presents that differ from the one before.
class PictureCountingSurface : public zq::MemorySurface {
 public:
  using MemorySurface::MemorySurface;
  void Present(const uint8_t* bgra, int width, int height, int stride) override {
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width * 4; ++x) h = (h ^ bgra[static_cast<size_t>(y) * stride + x]) * 1099511628211ull;
    Count(h);
    MemorySurface::Present(bgra, width, height, stride);
  }
  void PresentSwap(std::vector<uint8_t>& frame, int width, int height) override {
    Present(frame.data(), width, height, width * 4);
  }
  int Pictures() {
    std::lock_guard<std::mutex> g(m_);
    return pictures_;
  }

 private:
  void Count(uint64_t h) {
    std::lock_guard<std::mutex> g(m_);
    if (pictures_ == 0 || h != last_) ++pictures_;
    last_ = h;
  }
  std::mutex m_;
  int pictures_ = 0;
  uint64_t last_ = 0;
};

// A page plays a live stream at once after making the control: from its first
// picture on, the pictures shown keep up with the frames the server sends (one
// each, within 20 %), whatever pace a loaded machine lets the server keep.
TEST_F(PageLive, LiveVideoStartsAtItsRate) {
  auto window = std::make_shared<PictureCountingSurface>(W, H);
  Page p("page", window);
  PlayLive(p.c);
  // Playing: the first picture, held while the control fills its buffer, has given way to the next.
  ASSERT_TRUE(Until({&p.c}, [&] { return window->Pictures() > 2; }));
  const long sent_before = server_->video_frames_sent();
  const int shown_before = window->Pictures();
  // Four seconds of the stream, counted in the server's frames.
  ASSERT_TRUE(Until({&p.c}, [&] { return server_->video_frames_sent() >= sent_before + 100; }, 60000));
  const long sent = server_->video_frames_sent() - sent_before;
  const int shown = window->Pictures() - shown_before;
  EXPECT_GE(shown, sent * 8 / 10) << sent << " frames sent";
  EXPECT_LE(shown, sent * 12 / 10) << sent << " frames sent";
  p.c.Call(17);
}

// Over TCP every frame carries the 16-byte trailer, sound too: a recording of
// the stream holds, in each sound chunk, exactly the G.711 bytes sent.
TEST_F(PageLive, SoundOfATcpStreamIsRecordedAsSent) {
  Page p("page");
  PlayLive(p.c, true);
  ASSERT_TRUE(Until({&p.c}, [&] { return Played(p.c); }));
  ASSERT_EQ(p.c.Call(33, {Variant::Bstr("tcp.avi")}), std::make_pair(S_OK_COM, 0));
  // Two seconds of the stream, in the server's frames (a sound frame goes with each picture).
  const long sent_at_record = server_->video_frames_sent();
  ASSERT_TRUE(Until({&p.c}, [&] { return server_->video_frames_sent() >= sent_at_record + 50; }, 60000));
  EXPECT_EQ(p.c.Call(34), std::make_pair(S_OK_COM, 0));
  std::set<std::string> sent;
  for (const auto& f : server_->audio_clip().frames) sent.emplace(f.begin(), f.end());
  CMarvexAviFile r;
  ASSERT_EQ(r.Open((CKWPlayerAtl::UserDataFolder() + "/tcp.avi").c_str()), 1);
  std::vector<uint8_t> buffer(CMarvexAviFile::kMaxFrame);
  int video = 0, key = 0, sounds = 0;
  for (int n; (n = r.GetMediaFrame(buffer.data(), int(buffer.size()), &video, &key)) != -2;) {
    if (n <= 0 || video) continue;
    ++sounds;
    EXPECT_EQ(sent.count(std::string(buffer.begin(), buffer.begin() + n)), 1u) << "chunk of " << n << " bytes";
  }
  EXPECT_GE(sounds, 10);
  p.c.Call(17);
}

// Video records the decoder cannot take are refused with S_FALSE and the
// decoder's answer, and leave the set-up in force: on a fresh control nothing
// is set up (Play answers -4), while playing the pictures go on.
TEST_F(PageLive, RefusedVideoRecordsLeaveTheSetUpAsItWas) {
  struct Case {
    const char* name;
    std::function<void(VIDEO_STREAM_PARAM&)> change;
    int32_t ret;
  };
  const Case cases[] = {
      {"frame rate 0", [](VIDEO_STREAM_PARAM& v) { v.framerate = 0; }, -1},
      {"configuration of 17 bytes", [](VIDEO_STREAM_PARAM& v) { v.vol_length = 17; }, -1},
      {"width 0", [](VIDEO_STREAM_PARAM& v) { v.width = 0; }, -1},
      {"negative height", [](VIDEO_STREAM_PARAM& v) { v.height = -288; }, -1},
      {"H.265", [](VIDEO_STREAM_PARAM& v) { std::strcpy(v.codec, "H265"); }, -200},
  };
  auto text = [](const Case& k) {
    VIDEO_STREAM_PARAM v{};
    std::strcpy(v.codec, "H264");
    v.width = W;
    v.height = H;
    v.framerate = 25;
    k.change(v);
    return RecordText(v);
  };
  Page fresh("fresh");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(fresh.c.Call(5, {Variant::Bstr(text(k)), Variant::I4(312), Variant::I4(0)}),
              std::make_pair(S_FALSE_COM, k.ret));
    EXPECT_EQ(fresh.c.Call(9), std::make_pair(S_FALSE_COM, -4));  // no video set up
    fresh.c.Call(17);
  }
  Page p("page");
  PlayLive(p.c);
  ASSERT_TRUE(Until({&p.c}, [&] { return Played(p.c); }));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(p.c.Call(5, {Variant::Bstr(text(k)), Variant::I4(312), Variant::I4(0)}),
              std::make_pair(S_FALSE_COM, k.ret));
    std::set<std::string> seen;
    EXPECT_TRUE(Until({&p.c}, [&] {
      seen.insert(Picture(p.c));
      return seen.size() > 5;
    }));
    EXPECT_EQ(p.c.Call(28).second, 7);
  }
  p.c.Call(17);
}

}  // namespace
