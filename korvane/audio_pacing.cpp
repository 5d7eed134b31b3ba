#include "korvane/audio_pacing.h"

namespace korvane {

namespace {
constexpr int kBacklogSlackMs = 300;
constexpr double kStaleMs = 800;
}  // namespace

AudioPacing AudioPacingFor(bool aac) {
  return aac ? AudioPacing{4, 32} : AudioPacing{3, 16};
}

int BacklogCutBytes(bool aac, int bufferedBytes, uint32_t lastAudioMs, uint32_t lastShownTick) {
  const AudioPacing p = AudioPacingFor(aac);
  const int64_t bufferedMs = bufferedBytes / p.bytesPerMs;
  const int64_t gap = int64_t(int32_t(lastAudioMs - lastShownTick));
  if (bufferedMs - gap <= kBacklogSlackMs) return 0;
  const int64_t bytes = gap * p.bytesPerMs;
  return bytes < 1 ? (aac ? 512 : 256) : static_cast<int>(bytes);
}

bool IsStaleSound(double timestampMs, uint32_t lastShownTick) {
  return timestampMs > 0 && timestampMs + kStaleMs < double(lastShownTick);
}

}  // namespace korvane
