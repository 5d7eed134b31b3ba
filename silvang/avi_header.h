// The header block of the platform's AVI recordings: 5672 bytes for video
// only, 9896 with sound; built with placeholders when a recording begins and
// patched when it ends. Pure: bytes in memory, no file.
#pragma once

#include <cstdint>
#include <vector>

namespace silvang {

struct RECORD_TASK_PARAM {
  int32_t video_type;  // 1 H.264, 0 MPEG-4 Part 2
  int32_t width;
  int32_t height;
  int32_t bitrate;
  int32_t framerate;
  int32_t audio_enable;
  int32_t audio_type;  // 1 AAC, 0 G.711 mu-law
  int32_t samplerate;
  int32_t bitspersample;
  int32_t channels;
  int32_t duration;          // seconds
  int32_t max_file_seconds;  // kept, not used
};

constexpr int kAviHeaderVideo = 5672;
constexpr int kAviHeaderAV = 9896;

// The header as written at the start (width 704, height 576, bit rate
// 0x200000, frame rate 25 stand in for values not above 0).
std::vector<uint8_t> BuildAviHeader(const RECORD_TASK_PARAM& param);

// The end patch: dataBytes is the padded size of the chunks, indexBytes what
// the index took in the file ("idx1", its size and entries; 0 when none).
void PatchAviHeader(std::vector<uint8_t>& header, const RECORD_TASK_PARAM& param, uint32_t dataBytes,
                    uint32_t indexBytes, uint32_t videoChunks, uint32_t audioChunks);

}  // namespace silvang
