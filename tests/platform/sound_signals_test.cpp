// A host's SIGTERM and SIGINT stay its own once the sound system has started:
// their default action (the process ends) or the host's handler, not SDL's,
// which would swallow them.
#include <gtest/gtest.h>
#include <signal.h>

#include "platform/sound_device.h"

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

}  // namespace
}  // namespace zq
