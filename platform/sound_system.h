// SDL's audio subsystem, owned once per process (in the shared platform
// library): the players' outputs start and stop it on any thread, and SDL
// counts its own starts in a plain int, so a count lost between two threads
// would shut the sound down under the other players.
#pragma once

namespace zq {

// Starts SDL's audio subsystem with the machine's driver (sound_driver.h);
// counted, so every successful start needs one stop. SDL takes no signal: the
// host's SIGTERM and SIGINT stay its own.
bool StartSoundSystem();
void StopSoundSystem();

}  // namespace zq
