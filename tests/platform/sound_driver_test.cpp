// The SDL audio driver asked for on this machine.
#include "platform/sound_driver.h"

#include <gtest/gtest.h>

namespace zq {
namespace {

TEST(SoundDriver, SoundServerFirstThenCardElseSilence) {
  struct Case {
    SoundProbe probe;
    const char* drivers;
  } cases[] = {
      {{true, true, true, true}, ""},  // the user's SDL_AUDIODRIVER stands
      {{false, true, false, true}, "pulseaudio,alsa"},
      {{false, true, true, false}, "pulseaudio,pipewire"},
      {{false, false, true, false}, "pipewire"},
      {{false, false, false, true}, "alsa"},
      {{false, false, false, false}, "dummy"},  // no server, no card: silence, no ALSA errors
  };
  for (const Case& c : cases) EXPECT_EQ(SoundDriverFor(c.probe), c.drivers);
}

TEST(SoundDriver, UsersChoiceIsSeen) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  EXPECT_TRUE(ProbeSound().user_choice);
  unsetenv("SDL_AUDIODRIVER");
  EXPECT_FALSE(ProbeSound().user_choice);
}

}  // namespace
}  // namespace zq
