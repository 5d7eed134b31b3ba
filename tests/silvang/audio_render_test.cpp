// The control's sound output over SDL's dummy driver (SDL_AUDIODRIVER=dummy).
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "silvang/render/audio_render.h"

using namespace silvang;

namespace {

// Takes one output through its life on a single 8 kHz 16-bit mono buffer: refusals before
// allocation, ring writes up to and across the end, volume steps, then reset and close.
TEST(SilvangAudioRender, WritesChecksAndVolume) {
  // The final 0 keeps a driver already set in the environment; SDL reads the variable when audio
  // starts, so this precedes the init.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  AudioRender out;
  ASSERT_TRUE(out.DirectXInitDSound(0));
  EXPECT_EQ(out.GetBufferedBytes(), -1);
  EXPECT_EQ(out.CheckBufferedBytes(1), -1);
  EXPECT_FALSE(out.WriteSoundBuffer(nullptr, "x", 1));
  const WAVEFORMATEX f = zqplayer::SoundFormat(8000, 16, 1);
  SoundBuffer* b = out.AllocDSoundBuffer(&f, 4001);  // rounded down to whole blocks
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Ring().Size(), 4000);
  std::vector<uint8_t> pcm(4001, 0);
  EXPECT_FALSE(out.WriteSoundBuffer(b, pcm.data(), 4001));  // one byte too long
  EXPECT_TRUE(out.WriteSoundBuffer(b, pcm.data(), 4000));   // exactly the buffer
  EXPECT_EQ(b->Ring().WritePosition(), 0);                   // wrapped
  EXPECT_TRUE(out.WriteSoundBuffer(b, pcm.data(), 3000));
  // From 3000, 1000 bytes fill the ring and 1000 go to its start.
  EXPECT_TRUE(out.WriteSoundBuffer(b, pcm.data(), 2000));  // crosses the end
  EXPECT_EQ(b->Ring().WritePosition(), 1000);
  EXPECT_GE(out.GetBufferedBytes(), 0);
  // Far from linear: 100 to 80 costs 105 millibels, 50 to 0 costs 6300.
  struct Case {
    int volume, millibels;
  } cases[] = {{100, -70}, {80, -175}, {50, -700}, {0, -7000}};
  for (const auto& c : cases) {
    out.SetVolume(b, c.volume);
    EXPECT_EQ(b->Millibels(), c.millibels) << c.volume;
  }
  EXPECT_EQ(out.ResetSoundBuffer(), 0);
  out.DirectXCloseDSound();
  EXPECT_EQ(out.ResetSoundBuffer(), -1);
}

}  // namespace
