/*
 * Forwards window messages to one process-wide, replaceable function.
 */
#include "platform/window_message.h"

#include <atomic>

namespace zq {

namespace {
std::atomic<WindowMessagePoster> g_poster{nullptr};
}  // namespace

void SetWindowMessagePoster(WindowMessagePoster poster) { g_poster = poster; }

bool PostWindowMessage(uint32_t window, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Loaded once: a change to null cannot fall between the test and the call.
  const WindowMessagePoster poster = g_poster.load();
  return poster && poster(window, msg, wParam, lParam);
}

}  // namespace zq
