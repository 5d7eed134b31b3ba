// What the control's two decoders share: the frame info record that travels
// with each frame, codec choice by name, and the process-wide lock around
// codec opening.
#pragma once

#include <cstdint>

namespace silvang {

// 16 bytes with every frame and picture: frame type (1 key), time stamp in ms.
struct FRAME_EXTRA_INFO {
  int32_t frame_type;
  int32_t reserved;
  double timestamp;
};
static_assert(sizeof(FRAME_EXTRA_INFO) == 16);

constexpr int WM_MPEG4_STATEEVENT_MSG = 2024;
constexpr char kDecoderLockName[] = "MARVEX_FFMPEG_DECODER";
constexpr uint32_t kDecoderLockWaitMs = 1000;

// 1 MPEG-4 Part 2 ("MP4V", "MPEG"), 2 H.264 ("H264", "H.264"), 0 other.
int VideoCodecKindOf(const char* name);
// 1 G.711 mu-law ("PCMU", "G711", "G.711"), 2 AAC ("MPEG4-GENERIC", "AACG4-GENERIC", "AAC", "MP4A"), 0 other.
int AudioCodecKindOf(const char* name);

}  // namespace silvang
