// Posting while the program exits: library threads (the device SDK's event
// thread) may still post after main() returned, while static objects are
// destroyed. The post must find no window and do nothing.
#include <gtest/gtest.h>
#include <wx/event.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/ui/message.h"

namespace zq::ui {
namespace {

std::atomic<long> g_posts{0};

// Registered before the window table exists, so it runs after anything the
// table registered for exit: the thread then posts a while longer.
void LetTheThreadPostAtExit() {
  const long seen = g_posts.load();
  while (g_posts.load() < seen + 1000) std::this_thread::yield();
}

class Window : public MessageTarget {
 public:
  explicit Window(wxEvtHandler* events) { AttachEventHandler(events); }
};

// A use of a destroyed window table shows as a sanitizer report (exit code 1)
// or a crash in the child.
TEST(PostedMessages, PostsDuringExitDoNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(LetTheThreadPostAtExit);
        wxEvtHandler events;
        Window window(&events);  // the table holds one window; the thread posts to another
        std::thread([handle = window.Handle() + 1] {
          for (;;) {
            PostMessage(handle, WM_USER + 1);
            ++g_posts;
          }
        }).detach();
        while (g_posts.load() == 0) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zq::ui
