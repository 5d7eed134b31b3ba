// The control while the user's session is locked (a screen saver stand-in on
// a private bus): pictures the page pushes are not shown, and showing starts
// again when the session is unlocked.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "silvang/decoder_common.h"
#include "silvang/kw_player_atl.h"
#include "tests/common/session_bus_standin.h"
#include "tests/common/test_clips.h"
#include "tests/silvang/dispatch_fixture.h"

using namespace silvang;
using namespace silvang_test;

namespace {

constexpr int W = 352, H = 288;

struct BusFirst {
  zq_test::SessionBusStandIn bus{false, true};
  BusFirst() { bus.Use(); }  // before the control starts watching
};

class LockedSession : public ::testing::Test {
 protected:
  // Pushes the clip's frames as a page does until cond holds; false after ms.
  bool PushUntil(const std::function<bool()>& cond, int ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
      if (std::chrono::steady_clock::now() > end) return false;
      c_.obj->PumpEvents();
      const zq_test::EncodedFrame& f = clip_.frames[next_ % clip_.frames.size()];
      const FRAME_EXTRA_INFO info{f.key ? 1 : 0, 0, 40.0 * next_++};
      c_.Call(6, {Variant::Bytes(f.data.data(), int32_t(f.data.size())), Variant::I4(int32_t(f.data.size())),
                  Variant::Bytes(&info, sizeof info), Variant::I4(sizeof info)});
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  bool Played() {
    Variant r;
    c_.obj->Invoke(36, DISPATCH_METHOD_, {Variant::Bstr("gethaveplayed")}, &r);
    return r.text == "1";
  }

  Env env_;
  BusFirst first_;
  Control c_;
  zq_test::Clip clip_ = zq_test::EncodeVideo("libx264", W, H, 20, 10);
  size_t next_ = 0;
};

TEST_F(LockedSession, PicturesAreDroppedWhileLocked) {
  ASSERT_TRUE(first_.bus.Ready());
  ASSERT_EQ(c_.Call(5, {Variant::Bstr(VideoRecordText("H264", W, H)), Variant::I4(312), Variant::I4(0)}).second, 0);
  c_.Call(9);  // Play
  ASSERT_TRUE(PushUntil([&] { return Played(); }));

  first_.bus.screenSaverActive = true;
  // The watch looks every half second: frames keep coming for a few of its looks, and
  // nothing has been shown for 500 ms at the end.
  const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  ASSERT_TRUE(PushUntil([&] { return std::chrono::steady_clock::now() > settled && !Played(); }));
  const int shown = c_.surface->PresentCount();
  int pushes = 0;
  PushUntil([&] { return ++pushes > 40; });
  EXPECT_EQ(c_.surface->PresentCount(), shown);
  EXPECT_FALSE(Played());

  first_.bus.screenSaverActive = false;
  EXPECT_TRUE(PushUntil([&] { return Played(); }));
  EXPECT_GT(c_.surface->PresentCount(), shown);
  c_.Call(17);
}

}  // namespace
