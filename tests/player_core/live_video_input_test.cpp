// What a player's input does with each frame a host pushes, for the hosts
// that offer a refused frame again and those that drop it.
#include "common/live_video_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zqcommon::CLiveVideoInput;

struct Push {
  int frame;     // which frame of the stream (frames whose number is a multiple of 10 are key frames)
  bool full;     // the input has no room
  bool backlog;  // what waits lies further behind than a live view may
  CLiveVideoInput::Verdict want;
};
struct Host {
  const char* name;
  std::vector<Push> pushes;
};

TEST(LiveVideoInput, EachHostsFrames) {
  using V = CLiveVideoInput;
  const Host hosts[] = {
      {"keeps up", {{0, false, false, V::kTake}, {1, false, false, V::kTake}, {10, false, true, V::kTake}}},
      {"offers a refused frame again: nothing is lost, no skip",
       {{0, false, false, V::kTake},
        {1, true, true, V::kRefuse},
        {1, true, true, V::kRefuse},
        {1, false, true, V::kTake},
        {2, false, true, V::kTake},
        {10, false, true, V::kTake}}},
      {"drops a refused frame: the rest up to a key frame refused, the backlog skipped at later key frames",
       {{0, false, false, V::kTake},
        {1, true, true, V::kRefuse},
        {2, false, false, V::kRefuse},
        {3, false, false, V::kRefuse},
        {10, false, false, V::kTake},
        {11, false, false, V::kTake},
        {20, false, true, V::kTakeAfterSkip},
        {21, false, true, V::kTake},
        {30, true, true, V::kTakeAfterSkip}}},
      {"drops a refused key frame",
       {{0, true, true, V::kRefuse}, {1, false, false, V::kRefuse}, {10, false, false, V::kTake}}},
  };
  for (const Host& h : hosts) {
    SCOPED_TRACE(h.name);
    CLiveVideoInput input;
    for (size_t i = 0; i < h.pushes.size(); ++i) {
      const Push& p = h.pushes[i];
      const std::string data = "frame " + std::to_string(p.frame);
      EXPECT_EQ(input.Offer(data.data(), int(data.size()), p.frame % 10 == 0, 40.0 * p.frame, p.full, p.backlog),
                p.want)
          << "push " << i << " (frame " << p.frame << ")";
    }
  }
}

// A new stream forgets what its host did before.
TEST(LiveVideoInput, ResetForgetsTheHost) {
  CLiveVideoInput input;
  EXPECT_EQ(input.Offer("a", 1, false, 0, true, true), CLiveVideoInput::kRefuse);
  EXPECT_EQ(input.Offer("b", 1, false, 40, false, false), CLiveVideoInput::kRefuse);
  EXPECT_TRUE(input.Live());
  input.Reset();
  EXPECT_FALSE(input.Live());
  EXPECT_EQ(input.Offer("c", 1, false, 80, false, true), CLiveVideoInput::kTake);
}

}  // namespace
