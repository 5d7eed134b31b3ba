// Stale sound blocks: too old for the picture to be played at all.
#include "korvane/audio_pacing.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(KorvaneAudioPacing, StaleBlocks) {
  EXPECT_TRUE(IsStaleSound(1000, 1801));
  EXPECT_FALSE(IsStaleSound(1000, 1800));
  EXPECT_FALSE(IsStaleSound(0, 5000));  // unstamped sound is never stale
}

}  // namespace
}  // namespace korvane
