// Clean-up that must not run on the thread asking for it: a player closed
// from inside one of its own callbacks is still running on that thread, so it
// is stopped there and deleted here once the thread has left it.
//
// Threads: any thread hands work in; one thread of the library's own runs it
// in order. The queue is drained before the library is unloaded, except at an
// exit() called from inside a callback.
#pragma once

#include <functional>

namespace korvane {

// Runs work on the clean-up thread (started on first use).
void RunLater(std::function<void()> work);
// Builds the clean-up queue now, so that it outlives every static built after this call.
void KeepLaterAlive();

}  // namespace korvane
