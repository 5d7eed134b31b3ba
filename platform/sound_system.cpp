#include "platform/sound_system.h"

#include <SDL2/SDL.h>

#include <mutex>
#include <string>

#include "platform/sound_driver.h"

namespace zq {

namespace {
struct SoundSystemOwner {
  std::mutex m;
  int users = 0;
};
SoundSystemOwner& Owner() {
  static auto* owner = new SoundSystemOwner;  // never destroyed: an output may close during static destruction
  return *owner;
}
}  // namespace

bool StartSoundSystem() {
  SoundSystemOwner& owner = Owner();
  std::lock_guard<std::mutex> g(owner.m);
  if (owner.users == 0) {
    const std::string drivers = SoundDriverFor(ProbeSound());
    if (!drivers.empty()) SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, drivers.c_str(), SDL_HINT_DEFAULT);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  }
  ++owner.users;
  return true;
}

void StopSoundSystem() {
  SoundSystemOwner& owner = Owner();
  std::lock_guard<std::mutex> g(owner.m);
  if (owner.users == 0) return;
  if (--owner.users == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace zq
