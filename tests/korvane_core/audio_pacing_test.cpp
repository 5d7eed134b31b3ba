// Sound pacing arithmetic: per-codec pace, the cut of sound that ran ahead of
// the picture, and stale blocks.
#include <gtest/gtest.h>

#include "korvane/audio_pacing.h"

namespace korvane {
namespace {

TEST(KorvaneAudioPacing, PaceBacklogCutAndStaleBlocks) {
  const AudioPacing g711 = AudioPacingFor(false), aac = AudioPacingFor(true);
  EXPECT_EQ(g711.preBuffer, 3);
  EXPECT_EQ(aac.preBuffer, 4);
  struct Case {
    bool aac;
    int buffered;
    uint32_t lastAudio, lastShown;
    int cut;
  };
  const Case cases[] = {
      {false, 16000, 1400, 1000, 6400},  // 1000 ms held, 400 ms ahead: 600 over, cut to the gap
      {false, 11200, 1400, 1000, 0},     // 700 ms held: 300 over, kept
      {false, 4800, 900, 1000, 256},     // sound behind the picture: the smallest cut
      {true, 32000, 1200, 1000, 6400},   // AAC at 32 bytes a ms
      {true, 32000, 900, 1000, 512},
      {true, 9600, 1000, 1000, 0},       // 300 ms held, none ahead: kept
  };
  for (const Case& c : cases)
    EXPECT_EQ(BacklogCutBytes(c.aac, c.buffered, c.lastAudio, c.lastShown), c.cut)
        << c.aac << " " << c.buffered << " " << c.lastAudio;
  EXPECT_TRUE(IsStaleSound(1000, 1801));
  EXPECT_FALSE(IsStaleSound(1000, 1800));
  EXPECT_FALSE(IsStaleSound(0, 5000));  // unstamped sound is never stale
}

}  // namespace
}  // namespace korvane
