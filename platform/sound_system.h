// SDL's audio subsystem, owned once per process (in the shared platform
// library): the players' outputs start and stop it on any thread, and SDL
// counts its own starts in a plain int, so a count lost between two threads
// would shut the sound down under the other players.
//
// SDL's start can hang for good: without a session bus address it has
// libdbus launch one through the X display and read its answer. It runs on a
// thread of its own, and a caller (an output set up under its control's lock,
// which the page's thread also takes) waits a bounded time for it: a start
// that hangs means no sound, never a frozen window.
#pragma once

#include <functional>

namespace zq {

// Starts SDL's audio subsystem with the machine's driver (sound_driver.h);
// counted, so every successful start needs one stop. SDL takes no signal: the
// host's SIGTERM and SIGINT stay its own. False when it failed, or when it
// had not come up within kSoundSystemStartMs (at once for every later call
// while that start still hangs).
constexpr int kSoundSystemStartMs = 5000;
bool StartSoundSystem();
void StopSoundSystem();

// Tests: what starts and stops the subsystem (null: SDL's).
void SetSoundSystemForTest(std::function<bool()> start, std::function<void()> stop);

}  // namespace zq
