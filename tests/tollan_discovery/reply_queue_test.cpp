// The bounded queue between the receiving thread and the search thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tollan/discovery/reply_queue.h"

namespace tollan {
namespace {

ReceivedReply Reply(size_t bytes, char fill = 'x') { return {std::string(bytes, fill), 0, 0}; }

TEST(ReplyQueue, HoldsNoMoreThanEitherBoundAndRefusesTooLongReplies) {
  struct Case {
    const char* what;
    size_t max_replies, max_bytes, max_reply, reply_size;
    size_t taken;  // replies pushed before the queue refuses
  };
  const Case cases[] = {
      {"count bound", 3, 1 << 20, 100, 10, 3},
      {"byte bound", 100, 250, 100, 100, 2},
      // Room is counted in the longest reply allowed: short ones fill up to the byte bound less one.
      {"byte bound, short replies", 100, 250, 100, 10, 16},
      {"reply longer than allowed", 100, 1 << 20, 100, 101, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CReplyQueue queue(c.max_replies, c.max_bytes, c.max_reply);
    size_t taken = 0;
    for (int i = 0; i < 1000 && queue.Push(Reply(c.reply_size)); ++i) ++taken;
    EXPECT_EQ(taken, c.taken);
    if (c.taken > 0) {
      EXPECT_EQ(queue.Room(), 0u);
      std::vector<ReceivedReply> out;
      queue.Take(0, 1, &out);
      EXPECT_EQ(out.size(), 1u);
      EXPECT_GT(queue.Room(), 0u);
      EXPECT_TRUE(queue.Push(Reply(c.reply_size)));
    }
  }
}

TEST(ReplyQueue, TakesTheOldestFirstInBatchesAndCloseDropsTheRest) {
  CReplyQueue queue(10, 1 << 20, 100);
  for (char c : std::string("abcde")) ASSERT_TRUE(queue.Push(Reply(1, c)));
  std::vector<ReceivedReply> out;
  queue.Take(0, 3, &out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].text + out[1].text + out[2].text, "abc");
  queue.Close();
  out.clear();
  queue.Take(0, 10, &out);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(queue.Push(Reply(1)));
  EXPECT_FALSE(queue.WaitForRoom(0));
}

TEST(ReplyQueue, WaitsEndOnAReplyANudgeOrClose) {
  // Each wait is far longer than the test: it can only end by the other thread's act.
  constexpr int kForever = 600000;
  {
    CReplyQueue queue(10, 1 << 20, 100);
    std::thread pusher([&] { queue.Push(Reply(1, 'p')); });
    std::vector<ReceivedReply> out;
    while (out.empty()) queue.Take(kForever, 10, &out);
    pusher.join();
    EXPECT_EQ(out[0].text, "p");
  }
  {
    CReplyQueue queue(10, 1 << 20, 100);
    std::thread nudger([&] { queue.Nudge(); });
    std::vector<ReceivedReply> out;
    queue.Take(kForever, 10, &out);
    nudger.join();
    EXPECT_TRUE(out.empty());
  }
  {
    CReplyQueue queue(1, 1 << 20, 100);
    ASSERT_TRUE(queue.Push(Reply(1)));
    std::thread closer([&] { queue.Close(); });
    EXPECT_FALSE(queue.WaitForRoom(kForever));
    closer.join();
  }
}

}  // namespace
}  // namespace tollan
