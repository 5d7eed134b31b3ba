// A host's SIGTERM and SIGINT stay its own once the sound system has started:
// their default action (the process ends) or the host's handler, not SDL's,
// which would swallow them.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <thread>
#include <vector>

#include "platform/sound_device.h"
#include "platform/sound_system.h"
#include "tests/common/wait_for.h"

namespace zq {
namespace {

void HostHandler(int) {}

using Handler = void (*)(int);

Handler HandlerOf(int sig) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return now.sa_handler;
}

TEST(SoundSystem, LeavesTheHostsQuitSignalsAlone) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  for (Handler host : {SIG_DFL, &HostHandler}) {
    for (int sig : {SIGTERM, SIGINT}) signal(sig, host);
    ASSERT_TRUE(StartSoundSystem());
    for (int sig : {SIGTERM, SIGINT}) EXPECT_EQ(HandlerOf(sig), host) << "signal " << sig;
    StopSoundSystem();
    for (int sig : {SIGTERM, SIGINT}) EXPECT_EQ(HandlerOf(sig), host) << "signal " << sig << " after the stop";
  }
  for (int sig : {SIGTERM, SIGINT}) signal(sig, SIG_DFL);
}

// SDL's start can hang for good (a session bus launched through the display
// that never answers): the caller, maybe holding a lock the page's thread
// needs, waits a bounded time and gets no sound; later callers do not wait
// while it still hangs; once it ends, the sound comes.
TEST(SoundSystem, AStartThatHangsMeansNoSoundNotAHang) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> starts{0};
  SetSoundSystemForTest(
      [&] {
        ++starts;
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return release; });
        return true;
      },
      [] {});
  EXPECT_FALSE(StartSoundSystem());
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(StartSoundSystem());
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(kSoundSystemStartMs / 2))
      << "a later caller waited for the hung start too";
  {
    std::lock_guard<std::mutex> g(m);
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(zq_test::WaitFor([] { return StartSoundSystem(); }, 20000));
  EXPECT_EQ(starts.load(), 1);
  StopSoundSystem();
  SetSoundSystemForTest(nullptr, nullptr);
}

// Without a sound device (SDL's silent driver, which opens one device at a
// time) every output opens and plays its ring at its own pace, as each would
// on a sound card; a stopped one holds its place, a closed one ends.
TEST(SoundSystem, EveryOutputOpensAndPlaysWithoutASoundDevice) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_TRUE(StartSoundSystem());
  std::vector<std::unique_ptr<SoundDevice>> outputs;
  for (int i = 0; i < 4; ++i) {
    outputs.push_back(SoundDevice::Open(8000, 16, 1, 16000));
    ASSERT_NE(outputs.back(), nullptr) << "output " << i;
  }
  const std::vector<uint8_t> second(16000, 0x11);  // one second of sound, the whole ring
  for (auto& out : outputs) {
    out->Ring().Start();
    ASSERT_TRUE(out->Ring().Write(second.data(), 8000));
    out->StartDevice();
  }
  auto all_moved = [&] {
    for (auto& out : outputs)
      if (out->Ring().PlayCursor() == 0) return false;
    return true;
  };
  for (int i = 0; i < 2000 && !all_moved(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(all_moved());
  outputs[1]->StopDevice();
  const int held = outputs[1]->Ring().PlayCursor();
  const int other = outputs[2]->Ring().PlayCursor();
  for (int i = 0; i < 2000 && outputs[2]->Ring().PlayCursor() == other; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_NE(outputs[2]->Ring().PlayCursor(), other);
  EXPECT_EQ(outputs[1]->Ring().PlayCursor(), held);
  outputs.clear();
  StopSoundSystem();
}

// Players start and stop the sound system from their set-up and sound threads
// at once: no start or stop is lost, so an output that holds it keeps playing
// through the others' turns, and the last stop shuts it down.
TEST(SoundSystem, StartsAndStopsFromManyThreadsWithoutLosingACount) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_TRUE(StartSoundSystem());
  std::unique_ptr<SoundDevice> held = SoundDevice::Open(8000, 16, 1, 16000);
  ASSERT_NE(held, nullptr);
  std::atomic<int> failed{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> players;
  for (int t = 0; t < 8; ++t) {
    players.emplace_back([&] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 300; ++i) {
        if (!StartSoundSystem()) {
          ++failed;
          continue;
        }
        StopSoundSystem();
      }
    });
  }
  go = true;
  for (auto& p : players) p.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "the sound system went down under a held output";
  held.reset();
  StopSoundSystem();
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "the last stop left the sound system up";
}

}  // namespace
}  // namespace zq
