/*
 * Keeps one counted start of SDL audio for the whole process. The first StartSoundSystem launches
 * a detached thread and waits for it on the condition variable with a time limit; the last
 * StopSoundSystem shuts audio down. State and count change under the owner's mutex, which is not
 * held while the start itself runs.
 */
#include "platform/sound_system.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/sound_driver.h"

namespace zq {

namespace {

bool StartSdlAudio() {
  const std::string drivers = SoundDriverFor(ProbeSound());
  // Default priority lets an SDL_AUDIODRIVER from the environment win. The hint must come before
  // the subsystem starts, which is when SDL picks the driver.
  if (!drivers.empty()) SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, drivers.c_str(), SDL_HINT_DEFAULT);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void StopSdlAudio() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

struct SoundSystemOwner {
  std::mutex m;
  std::condition_variable cv;
  int users = 0;
  enum class State { kDown, kStarting, kUp } state = State::kDown;
  bool gaveUp = false;  // a caller stopped waiting for the start under way
  std::function<bool()> start = StartSdlAudio;
  std::function<void()> stop = StopSdlAudio;
};

SoundSystemOwner& Owner() {
  static auto* owner = new SoundSystemOwner;  // never destroyed: an output may close during static destruction
  return *owner;
}

}  // namespace

bool StartSoundSystem() {
  SoundSystemOwner& owner = Owner();
  std::unique_lock<std::mutex> g(owner.m);
  if (owner.state == SoundSystemOwner::State::kDown) {
    owner.state = SoundSystemOwner::State::kStarting;
    owner.gaveUp = false;
    try {
      // The thread works on its own copy of start, without the lock, so a caller can time out
      // while it hangs.
      std::thread([&owner, start = owner.start] {
        const bool up = start();
        std::lock_guard<std::mutex> done(owner.m);
        owner.state = up ? SoundSystemOwner::State::kUp : SoundSystemOwner::State::kDown;
        owner.cv.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      owner.state = SoundSystemOwner::State::kDown;
      return false;
    }
  }
  if (owner.state == SoundSystemOwner::State::kStarting) {
    // One caller has already waited in full, so later ones fail at once. Should the start succeed
    // after all, the state becomes kUp and the next call counts as its first user.
    if (owner.gaveUp) return false;
    if (!owner.cv.wait_for(g, std::chrono::milliseconds(kSoundSystemStartMs),
                           [&] { return owner.state != SoundSystemOwner::State::kStarting; })) {
      owner.gaveUp = true;
      return false;
    }
  }
  if (owner.state != SoundSystemOwner::State::kUp) return false;
  ++owner.users;
  return true;
}

void StopSoundSystem() {
  SoundSystemOwner& owner = Owner();
  std::lock_guard<std::mutex> g(owner.m);
  if (owner.users == 0) return;
  if (--owner.users == 0) {
    // Runs under the lock, so no new start can begin until the shutdown is done.
    owner.stop();
    owner.state = SoundSystemOwner::State::kDown;
  }
}

void SetSoundSystemForTest(std::function<bool()> start, std::function<void()> stop) {
  SoundSystemOwner& owner = Owner();
  std::lock_guard<std::mutex> g(owner.m);
  owner.start = start ? std::move(start) : StartSdlAudio;
  owner.stop = stop ? std::move(stop) : StopSdlAudio;
}

}  // namespace zq
