// Which SDL audio driver to ask for, in place of SDL's own order (which tries
// ALSA on a machine without a sound card and fills the console with its
// errors): the desktop's sound server when there is one, ALSA when there is a
// card, else the silent driver. An SDL_AUDIODRIVER set by the user wins.
#pragma once
#include <string>

namespace zq {

struct SoundProbe {
  bool user_choice = false;      // SDL_AUDIODRIVER is set
  bool pulse_server = false;     // PULSE_SERVER, or the PulseAudio socket (PipeWire serves it too)
  bool pipewire_server = false;  // the PipeWire socket
  bool alsa_card = false;        // a card under /proc/asound
};

// What the machine offers, looked up now.
SoundProbe ProbeSound();
// SDL's driver list for that ("" when the user chose), e.g. "pulseaudio,pipewire,alsa".
std::string SoundDriverFor(const SoundProbe& probe);

}  // namespace zq
