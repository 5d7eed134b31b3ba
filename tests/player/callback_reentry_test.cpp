// Hosts that call the library from inside its own callbacks and from two
// threads at once: a player closed or set up again from its decode or QR
// callback, two players setting each other up from theirs, and the picture
// copied out while another thread sets the player up. Run under
// AddressSanitizer and ThreadSanitizer as well (tools/sanitize): they find the
// freed picture or decoder that a plain run may survive.
// The library's own scan reads results as UTF-8 too; this also quiets ZXing's transition notice.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "clip_fixtures.h"
#include "common/media_info.h"
#include "media_fixtures.h"
#include "platform/surface.h"
#include "player/ZqPlayer.h"
#include "tests/common/proc_self.h"
#include "tests/common/wait_for.h"

namespace {

using zq_test::kH;
using zq_test::kW;

constexpr int kRecord = 16 + kW * kH * 3 / 2;  // a whole decoded-picture record

// The player's four threads.
int PlayerThreads() {
  using zq_test::ThreadsNamed;
  return ThreadsNamed("CVideoRender") + ThreadsNamed("CAudioRender") + ThreadsNamed("CMpeg4Decoder") +
         ThreadsNamed("CG711Decoder");
}

// A player on an in-memory surface with video and sound set up and sound on,
// fed by a thread of its own with a looped clip until Stop.
struct Host {
  std::shared_ptr<zq::MemorySurface> surface = std::make_shared<zq::MemorySurface>(320, 240);
  HWND hwnd = zq::RegisterSurface(surface);
  int id = 0;
  std::atomic<bool> stop{false};
  std::thread feeder;

  // The player goes before what its callbacks use (declared before the host).
  ~Host() {
    Stop();
    if (id > 0) ZQ_PLAYER_DeletePlayer(id);
    zq::UnregisterSurface(hwnd);
  }
  // Feeds the clip looped until Stop, a frame every `interval_ms`.
  ::testing::AssertionResult Start(const std::vector<zq_test::EncodedFrame>& clip, int interval_ms = 10) {
    id = ZQ_PLAYER_CreatePlayer(hwnd);
    if (id < 1) return ::testing::AssertionFailure() << "CreatePlayer gave " << id;
    VIDEO_MEDIA_INFO video = H264Info(kW, kH);
    AUDIO_MEDIA_INFO audio = PcmuInfo();
    if (ZQ_PLAYER_SetupDecoder(id, 1, &video, sizeof video) != 0 ||
        ZQ_PLAYER_SetupDecoder(id, 0, &audio, sizeof audio) != 0 || ZQ_PLAYER_SetAudioOn(id) != 0)
      return ::testing::AssertionFailure() << "set-up failed";
    feeder = std::thread([this, &clip, interval_ms] {
      std::vector<uint8_t> silence(320, 0xFF);
      for (size_t i = 0; !stop; ++i) {
        const auto& f = clip[i % clip.size()];
        PLAYER_FRAME_INFO info{f.key ? 1 : 0, 0, 40.0 * i};
        std::vector<uint8_t> frame(f.data);
        ZQ_PLAYER_DecodeFrame(id, 1, frame.data(), static_cast<int>(frame.size()), &info, 16);
        ZQ_PLAYER_DecodeFrame(id, 0, silence.data(), static_cast<int>(silence.size()), &info, 16);
        zq_test::SleepMs(interval_ms);
      }
    });
    return ::testing::AssertionSuccess();
  }
  void Stop() {
    stop = true;
    if (feeder.joinable()) feeder.join();
  }
};

struct Reentry : testing::Test {
  void SetUp() override { ASSERT_EQ(ZQ_PLAYER_Init(), 0); }
  void TearDown() override { ZQ_PLAYER_ReleaseAll(); }
};

// Whether the picture of a decode callback holds a QR code, read as the player's scan reads it.
bool HoldsQrCode(const char* record, const FRAME_INFO& info) {
  int stride = 0;
  std::memcpy(&stride, record, sizeof stride);
  ZXing::ImageView image(reinterpret_cast<const uint8_t*>(record) + 16, info.nWidth, info.nHeight,
                         ZXing::ImageFormat::Lum, stride);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setTryHarder(true);
  return ZXing::ReadBarcode(image, hints).isValid();
}

// What a host does from inside one callback, once, and what came of it. Both
// callbacks of the player report here: a call of either after the action
// returned is counted.
struct Action {
  enum Kind { kDelete, kReleaseAll } kind;
  bool in_qr;  // in the QR callback, else in the decode callback of the first picture holding the code
  std::atomic<int> result{1};
  std::atomic<bool> returned{false};
  std::atomic<int> calls_after{0};

  // False once the action has returned (the call is counted).
  bool Before() {
    if (!returned) return true;
    ++calls_after;
    return false;
  }
  void Run(LONG player) {
    result = kind == kDelete ? ZQ_PLAYER_DeletePlayer(player) : ZQ_PLAYER_ReleaseAll();
    returned = true;
  }
};

int OnPicture(LONG id, char* data, LONG, FRAME_INFO* info, void* user, LONG) {
  auto* action = static_cast<Action*>(user);
  if (action->Before() && !action->in_qr && HoldsQrCode(data, *info)) action->Run(id);
  return 0;
}

int OnQr(LONG id, const char*, void* user) {
  auto* action = static_cast<Action*>(user);
  if (action->Before() && action->in_qr) action->Run(id);
  return 0;
}

int IgnoreQr(LONG, const char*, void*) { return 0; }

// A host closes the player from its own decode or QR callback (with sound on,
// so that every thread of the player is busy): the call returns at once, the
// player outlives the callback, its release finishes after it, and no
// callback starts after the call returned, not even the QR callback of the
// picture whose decode callback closed the player (its user data may be gone).
TEST_F(Reentry, CloseFromInsideTheCallbacks) {
  const zq_test::Clip qr_clip = zq_test::H264Clip(40, zq_test::DrawQrFrame);
  struct Case {
    const char* name;
    bool in_qr;
    Action::Kind kind;
  } cases[] = {
      {"delete from the decode callback", false, Action::kDelete},
      {"release all from the decode callback", false, Action::kReleaseAll},
      {"delete from the QR callback", true, Action::kDelete},
      {"release all from the QR callback", true, Action::kReleaseAll},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ZQ_PLAYER_Init(), 0);
    Action action{c.kind, c.in_qr};
    Host host;
    ASSERT_TRUE(host.Start(qr_clip.frames));
    ASSERT_EQ(ZQ_PLAYER_SetQRcodeScan(host.id, 1, OnQr, &action), 0);
    ASSERT_EQ(ZQ_PLAYER_SetDecCallBack(host.id, OnPicture, &action), 0);
    ASSERT_TRUE(zq_test::WaitFor([&] { return action.returned.load(); }, 60000));
    EXPECT_EQ(action.result, 0);
    const int gone = c.kind == Action::kDelete ? PLAYER_ERR_BAD_ID : PLAYER_ERR_NOT_INIT;
    EXPECT_EQ(ZQ_PLAYER_GetPlayMode(host.id), gone);
    // The release ends every thread of the player on its own.
    EXPECT_TRUE(zq_test::WaitFor([] { return PlayerThreads() == 0; }, 30000)) << PlayerThreads() << " left";
    EXPECT_EQ(action.calls_after, 0);
    host.Stop();
  }
}

// A release asked on another thread while the player presents (the host's
// ReleaseWithoutWait, or a delete from another player's decode callback):
// once the call has returned, no callback of the released player starts, so
// the host may free what the callbacks use.
TEST_F(Reentry, NoCallbackStartsOnceAReleaseFromAnotherThreadReturned) {
  const zq_test::Clip clip = zq_test::H264Clip(40, zq_test::DrawQrFrame);
  struct Watch {
    std::atomic<int> calls{0};
    std::atomic<bool> released{false};
    std::atomic<int> after{0};
    void Enter() {
      if (released) ++after;
      ++calls;
    }
  };
  auto on_picture = [](LONG, char*, LONG, FRAME_INFO*, void* user, LONG) {
    static_cast<Watch*>(user)->Enter();
    return 0;
  };
  auto on_qr = [](LONG, const char*, void* user) {
    static_cast<Watch*>(user)->Enter();
    return 0;
  };
  // The other player's callback deletes the watched player once.
  struct Deleter {
    LONG target = 0;
    Watch* watch = nullptr;
    std::atomic<bool> done{false};
    std::atomic<int> result{1};
  };
  auto delete_target = [](LONG, char*, LONG, FRAME_INFO*, void* user, LONG) {
    auto* d = static_cast<Deleter*>(user);
    if (d->done) return 0;
    d->result = ZQ_PLAYER_DeletePlayer(d->target);
    d->watch->released = true;
    d->done = true;
    return 0;
  };
  for (const bool from_other_player : {false, true}) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(std::string(from_other_player ? "delete from another player's callback" : "ReleaseWithoutWait") +
                   ", round " + std::to_string(round));
      Watch watch;
      Host target;
      ASSERT_TRUE(target.Start(clip.frames));
      ASSERT_EQ(ZQ_PLAYER_SetQRcodeScan(target.id, 1, on_qr, &watch), 0);
      ASSERT_EQ(ZQ_PLAYER_SetDecCallBack(target.id, on_picture, &watch), 0);
      // Pictures with and without the code, so that both callbacks run.
      ASSERT_TRUE(zq_test::WaitFor([&] { return watch.calls >= 18 + 3 * round; }, 60000));
      if (from_other_player) {
        Deleter deleter{target.id, &watch};
        Host other;
        ASSERT_TRUE(other.Start(clip.frames));
        ASSERT_EQ(ZQ_PLAYER_SetDecCallBack(other.id, delete_target, &deleter), 0);
        ASSERT_TRUE(zq_test::WaitFor([&] { return deleter.done.load(); }, 60000));
        EXPECT_EQ(deleter.result, 0);
        other.Stop();
      } else {
        EXPECT_EQ(ZQ_PLAYER_ReleaseWithoutWait(target.id), 0);
        watch.released = true;
      }
      target.Stop();
      target.id = 0;  // released: nothing left to delete
      zq_test::SleepMs(300);
      EXPECT_EQ(watch.after, 0);
    }
  }
}

// Two players, each fed a stream, whose decode callbacks set each other up on
// their fifth picture, one after the other as they come or both from inside
// their callbacks at once: each set-up may stop the other's render thread,
// which may be inside its callback waiting for the first. Neither waits for
// ever, and whether a set-up is taken or refused, both players go on
// presenting their streams. Run again and again: the two calls meet in
// different ways each time.
TEST_F(Reentry, TwoPlayersSetEachOtherUpFromTheirCallbacksAndPlayOn) {
  zq_test::VideoClipSpec spec;
  spec.width = kW;
  spec.height = kH;
  spec.frames = 50;
  spec.gop = 10;  // a taken set-up waits for the next key picture
  spec.draw = zq_test::DrawMovingPattern;
  const zq_test::Clip clip = zq_test::EncodeVideo(spec);
  struct Side {
    LONG other = 0;
    bool together = false;  // both callbacks call once both are inside
    Side* peer = nullptr;
    std::atomic<int> pictures{0};
    std::atomic<bool> entered{false};
    std::atomic<bool> returned{false};
    std::atomic<int> result{1};
  };
  auto on_picture = [](LONG, char*, LONG, FRAME_INFO*, void* user, LONG) {
    auto* s = static_cast<Side*>(user);
    if (++s->pictures != 5) return 0;
    s->entered = true;
    if (s->together) zq_test::WaitFor([&] { return s->peer->entered.load(); }, 20000);
    VIDEO_MEDIA_INFO video = H264Info(kW, kH);
    s->result = ZQ_PLAYER_SetupDecoder(s->other, 1, &video, sizeof video);
    s->returned = true;
    return 0;
  };
  for (int run = 0; run < 10; ++run) {
    const bool together = run % 2 == 1;
    SCOPED_TRACE(std::to_string(run) + (together ? ", together" : ", as they come"));
    Side a, b;
    a.peer = &b;
    b.peer = &a;
    a.together = b.together = together;
    {
      Host host_a, host_b;
      // At about the stream's pace: a set-up drops what waits in the decoder's ring.
      ASSERT_TRUE(host_a.Start(clip.frames, 20));
      ASSERT_TRUE(host_b.Start(clip.frames, 20));
      a.other = host_b.id;
      b.other = host_a.id;
      ASSERT_EQ(ZQ_PLAYER_SetDecCallBack(host_a.id, on_picture, &a), 0);
      ASSERT_EQ(ZQ_PLAYER_SetDecCallBack(host_b.id, on_picture, &b), 0);
      if (!zq_test::WaitFor([&] { return a.returned && b.returned; }, 60000)) {
        // The two render threads wait for each other for ever: so would every release.
        ADD_FAILURE() << "the set-ups from the two callbacks never returned";
        std::fflush(nullptr);
        std::_Exit(1);
      }
      for (const Side* s : {&a, &b}) EXPECT_TRUE(s->result == 0 || s->result == PLAYER_ERR_FAILED) << s->result;
      // A stopped player shows nothing more; a playing one shows a picture
      // every 40 ms, or fewer while a taken set-up waits for a key picture.
      const int shown_a = a.pictures, shown_b = b.pictures;
      EXPECT_TRUE(zq_test::WaitFor([&] { return a.pictures >= shown_a + 25 && b.pictures >= shown_b + 25; }, 30000))
          << a.pictures - shown_a << " and " << b.pictures - shown_b << " pictures after the set-ups, which gave "
          << a.result << " and " << b.result;
      host_a.Stop();
      host_b.Stop();
      for (Host* host : {&host_a, &host_b}) {
        EXPECT_EQ(ZQ_PLAYER_DeletePlayer(host->id), 0);
        host->id = 0;
      }
    }
    EXPECT_TRUE(zq_test::WaitFor([] { return PlayerThreads() == 0; }, 30000)) << PlayerThreads() << " left";
  }
}

// A video set-up from inside the decode callback, again and again while the QR
// scan reads each picture after the callback: the picture and the decoder
// being presented outlive the callback, and pictures of the new decoder follow.
TEST_F(Reentry, VideoSetupFromInsideTheDecodeCallback) {
  const zq_test::Clip clip = zq_test::H264Clip(50, zq_test::DrawQrFrame);
  struct Repeating {
    std::atomic<int> calls{0};
    std::atomic<int> setups{0};
    std::atomic<int> failures{0};
  } seen;
  auto on_picture = [](LONG id, char* data, LONG length, FRAME_INFO*, void* user, LONG) {
    auto* s = static_cast<Repeating*>(user);
    if (!data || length != kW * kH) ++s->failures;
    if (++s->calls % 8 != 0 || s->setups >= 6) return 0;
    VIDEO_MEDIA_INFO video = H264Info(kW, kH);
    if (ZQ_PLAYER_SetupDecoder(id, 1, &video, sizeof video) != 0) ++s->failures;
    ++s->setups;
    return 0;
  };
  Host host;
  ASSERT_TRUE(host.Start(clip.frames));
  ASSERT_EQ(ZQ_PLAYER_SetQRcodeScan(host.id, 1, IgnoreQr, nullptr), 0);
  ASSERT_EQ(ZQ_PLAYER_SetDecCallBack(host.id, on_picture, &seen), 0);
  ASSERT_TRUE(zq_test::WaitFor([&] { return seen.setups >= 6; }, 120000)) << seen.setups << " set-ups";
  const int after_setups = seen.calls;
  EXPECT_TRUE(zq_test::WaitFor([&] { return seen.calls >= after_setups + 8; }, 60000))
      << "no pictures after the last set-up";
  EXPECT_EQ(seen.failures, 0);
  host.Stop();
}

// One host thread copies the picture while another sets the video up again,
// and the decode callback copies it too: every copy is of a whole picture.
TEST_F(Reentry, ReadOneFrameWhileAnotherThreadSetsUp) {
  const zq_test::Clip clip = zq_test::H264Clip(50, zq_test::DrawMovingPattern);
  struct Reads {
    std::atomic<int> whole{0};
    std::atomic<int> bad{0};
    void Take(LONG id) {
      std::vector<char> buf(1 << 20);  // rows may be padded
      int size = static_cast<int>(buf.size());
      const int r = ZQ_PLAYER_ReadOneFrame(id, buf.data(), &size);
      if (r == 0 && size >= kRecord) ++whole;
      if (r == 0 && size < kRecord) ++bad;
      if (r != 0 && r != -1 && r != -2) ++bad;
    }
  } reads;
  auto on_picture = [](LONG id, char*, LONG, FRAME_INFO*, void* user, LONG) {
    static_cast<Reads*>(user)->Take(id);
    return 0;
  };
  Host host;
  ASSERT_TRUE(host.Start(clip.frames));
  ASSERT_EQ(ZQ_PLAYER_SetDecCallBack(host.id, on_picture, &reads), 0);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) reads.Take(host.id);
  });
  for (int i = 0; i < 15; ++i) {
    VIDEO_MEDIA_INFO video = H264Info(kW, kH);
    EXPECT_EQ(ZQ_PLAYER_SetupDecoder(host.id, 1, &video, sizeof video), 0);
    const int before = reads.whole;
    zq_test::WaitFor([&] { return reads.whole > before + 2; }, 10000);
  }
  done = true;
  reader.join();
  EXPECT_GT(reads.whole, 15);
  EXPECT_EQ(reads.bad, 0);
  host.Stop();
}

}  // namespace
