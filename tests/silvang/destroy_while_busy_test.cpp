// The page destroys the control while other threads are busy in it. A
// recording server answers PLAY: the server session sets up the decoders (and
// with them the output threads) on its own thread while the page's thread
// tears the control down; rounds at shifted moments, some after
// StopWithOutWait as a page that removes many windows does. A window that
// stops taking pictures holds the video output thread: Destroy waits for it
// only so long, and the thread finds everything it uses when it goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/stream_param.h"
#include "common/vss_ctrl_msg.h"
#include "platform/net.h"
#include "platform/surface.h"
#include "silvang/decoder_common.h"
#include "silvang/kw_player_atl.h"
#include "silvang/play_control.h"
#include "tests/common/test_clips.h"
#include "tests/silvang/dispatch_fixture.h"
#include "tests/silvang/scripted_vss_server.h"

using namespace silvang;
using namespace silvang_test;
using namespace zqcommon;

namespace {

// A recording server that answers SETUP and the hole at once and holds its
// answer to PLAY until the test lets it go.
class HeldPlayServer {
 public:
  ~HeldPlayServer() {
    {
      std::lock_guard<std::mutex> g(m_);
      stop_ = true;
    }
    cv_.notify_all();
  }
  uint16_t port() const { return server_.port(); }
  // Waits until a PLAY is held; false after ms.
  bool WaitPlayAsked(int ms) {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, std::chrono::milliseconds(ms), [this] { return held_; });
  }
  void Answer() {
    {
      std::lock_guard<std::mutex> g(m_);
      held_ = false;
      answer_ = true;
    }
    cv_.notify_all();
  }

 private:
  bool Play(zq::net::Socket& s, uint32_t seq) {
    std::unique_lock<std::mutex> g(m_);
    held_ = true;
    answer_ = false;
    cv_.notify_all();
    cv_.wait(g, [this] { return answer_ || stop_; });
    if (stop_) return false;
    g.unlock();
    OLD_VIDEO_STREAM_PARAM v{};
    std::strcpy(v.codec, "H264");
    v.width = 352;
    v.height = 288;
    v.framerate = 25;
    OLD_AUDIO_STREAM_PARAM a{};
    std::strcpy(a.codec, "G711");
    a.samplerate = 8000;
    a.bitspersample = 16;
    a.channels = 1;
    s.SendAll(ScriptedVssServer::PlayAck(seq, v, &a).b, kVssMsgSize);
    return true;
  }

  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false, held_ = false, answer_ = false;
  ScriptedVssServer server_{[this](zq::net::Socket& s, uint32_t seq) { return Play(s, seq); }};  // last: goes first
};

// Ends the test program when a call does not return in time: a hung page
// thread cannot be recovered.
class Watchdog {
 public:
  Watchdog(int ms, const char* what)
      : thread_([this, ms, what] {
          std::unique_lock<std::mutex> g(m_);
          if (cv_.wait_for(g, std::chrono::milliseconds(ms), [this] { return done_; })) return;
          std::fprintf(stderr, "%s did not return within %d ms\n", what, ms);
          std::_Exit(1);
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> g(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

TEST(DispatchServer, DestroyWhileTheServerAnswersPlayReturnsAndLeavesNothingRunning) {
  Env env;
  HeldPlayServer server;
  ASSERT_NE(server.port(), 0);
  Control other;  // another window of the page stays
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    auto c = std::make_unique<Control>();
    c->Call(27, {Variant::Bstr("127.0.0.1"), Variant::I4(server.port()), Variant::Bstr("admin"), Variant::Bstr("cam1"),
                 Variant::Bstr("rec_0001.avi"), Variant::I4(1)});
    ASSERT_TRUE(server.WaitPlayAsked(10000));
    server.Answer();
    // The session shows the recording's length on its bar just before it sets
    // up the decoders: Destroy follows a few microseconds later, shifted each round.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(c->obj->PlayBar() && c->obj->PlayBar()->Total() == 10) && std::chrono::steady_clock::now() < until) {
    }
    const auto at = std::chrono::steady_clock::now() + std::chrono::microseconds(round % 25);
    while (std::chrono::steady_clock::now() < at) {
    }
    {
      Watchdog dog(20000, "Destroy");
      if (round % 4 == 3) c->Call(26);  // StopWithOutWait first, as a page that removes many windows
      c->obj->Destroy();
    }
    EXPECT_EQ(c->Call(9), std::make_pair(S_OK_COM, kResultDestroyed));
    Watchdog dog(20000, "Release");
    c.reset();
  }
}

// A window that stops taking pictures: while it hangs, a picture shown to it
// does not come back until it resumes.
class HangingWindow : public zq::WindowSurface {
 public:
  SIZE ClientSize() override { return {352, 288}; }
  void Present(const uint8_t*, int, int, int) override {
    std::unique_lock<std::mutex> g(m_);
    ++presents_;
    if (!hanging_) return;
    ++held_;
    cv_.notify_all();
    cv_.wait(g, [this] { return !hanging_; });
    --held_;
  }
  void SetCursor(zq::SurfaceCursor) override {}
  void Hang() {
    std::lock_guard<std::mutex> g(m_);
    hanging_ = true;
  }
  void Resume() {
    {
      std::lock_guard<std::mutex> g(m_);
      hanging_ = false;
    }
    cv_.notify_all();
  }
  int Presents() {
    std::lock_guard<std::mutex> g(m_);
    return presents_;
  }
  // True while a picture is held in the window.
  bool Holding() {
    std::lock_guard<std::mutex> g(m_);
    return held_ > 0;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool hanging_ = false;
  int presents_ = 0, held_ = 0;
};

bool Within(int ms, const std::function<bool()>& cond, const std::function<void()>& pass = {}) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (pass) pass();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The video output thread is held in the page's window when the page destroys
// the control: Destroy comes back after its bounded wait while the thread is
// still held; the page then lets go of the control, and once the window takes
// pictures again the thread finishes with the render control, the decoder and
// the control itself still there, and takes the control with it.
TEST(DispatchDestroy, AHangingWindowHoldsDestroyOnlyForItsBoundedWait) {
  Env env;
  const zq_test::Clip clip = zq_test::EncodeVideo("libx264", 352, 288, 20, 10);
  auto window = std::make_shared<HangingWindow>();
  auto c = std::make_unique<Control>(window);
  c->Call(5, {Variant::Bstr(VideoRecordText("H264", 352, 288)), Variant::I4(312), Variant::I4(0)});
  c->Call(9);
  size_t next = 0;
  auto push = [&] {
    const zq_test::EncodedFrame& f = clip.frames[next % clip.frames.size()];
    const FRAME_EXTRA_INFO info{f.key ? 1 : 0, 0, 40.0 * double(next++)};
    c->Call(6, {Variant::Bytes(f.data.data(), int32_t(f.data.size())), Variant::I4(int32_t(f.data.size())),
                Variant::Bytes(&info, sizeof info), Variant::I4(sizeof info)});
  };
  const int before = window->Presents();
  const auto shown = [&] { return window->Presents() > before + 5; };
  ASSERT_TRUE(Within(20000, shown, push));
  window->Hang();
  const auto holding = [&] { return window->Holding(); };
  ASSERT_TRUE(Within(20000, holding, push));

  std::mutex m;
  std::condition_variable cv;
  bool let = false;
  std::thread resume([&] {  // the window comes back by itself at last
    std::unique_lock<std::mutex> g(m);
    cv.wait_for(g, std::chrono::seconds(20), [&] { return let; });
    window->Resume();
  });
  c->obj->Destroy();
  const bool heldThroughDestroy = window->Holding();
  EXPECT_TRUE(heldThroughDestroy);
  EXPECT_EQ(c->Call(9), std::make_pair(S_OK_COM, kResultDestroyed));
  c.reset();
  {
    std::lock_guard<std::mutex> g(m);
    let = true;
  }
  cv.notify_all();
  resume.join();
  EXPECT_TRUE(Within(10000, [] { return ThreadsNamed("PlayVideo") == 0 && ThreadsNamed("PlayAudio") == 0; }));
}

}  // namespace
