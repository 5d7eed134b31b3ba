/*
 * Looks for sound servers and cards through the environment, sockets and /proc, then turns the
 * findings into a driver list for SDL. ProbeSound gathers the facts; SoundDriverFor depends only
 * on the struct it is given.
 */
#include "platform/sound_driver.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/paths.h"

namespace zq {
namespace {

// A variable set to an empty string counts as unset.
bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

}  // namespace

SoundProbe ProbeSound() {
  SoundProbe p;
  p.user_choice = EnvSet("SDL_AUDIODRIVER");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string run = runtime && *runtime ? runtime : "/run/user/" + std::to_string(getuid());
  p.pulse_server = EnvSet("PULSE_SERVER") || PathExists(run + "/pulse/native");
  p.pipewire_server = PathExists(run + "/pipewire-0");
  std::ifstream cards("/proc/asound/cards");
  std::string first;
  // Without cards the file holds "--- no soundcards ---".
  p.alsa_card =
      cards && std::getline(cards, first) && first.find("no soundcards") == std::string::npos && !first.empty();
  return p;
}

std::string SoundDriverFor(const SoundProbe& p) {
  if (p.user_choice) return "";
  std::string list;
  // The order of the calls is the order of preference: a PulseAudio server and a card without
  // PipeWire give "pulseaudio,alsa".
  auto add = [&](const char* name) { list += (list.empty() ? "" : ",") + std::string(name); };
  if (p.pulse_server) add("pulseaudio");
  if (p.pipewire_server) add("pipewire");
  if (p.alsa_card) add("alsa");
  return list.empty() ? "dummy" : list;
}

}  // namespace zq
