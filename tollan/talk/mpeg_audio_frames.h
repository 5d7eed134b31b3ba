// MPEG-audio frames of an MP3 file, as stored: where each frame lies, its
// size, samples per frame and sample rate. A pure reader of file bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tollan {

struct MpegAudioFrame {
  size_t offset = 0;
  size_t size = 0;
  int samples = 0;      // per frame
  int sample_rate = 0;  // Hz
  int bitrate = 0;      // kbit/s
  int channels = 0;
};

// The frame whose 4-byte header is at p; false for no header (free-format
// and reserved values included).
bool ParseMpegAudioHeader(const uint8_t* p, size_t length, MpegAudioFrame* out);

// Every frame after an ID3v2 tag, up to the end or an ID3v1 tag. Junk between
// frames is skipped; a header is believed only when the next frame (or the end) follows it.
std::vector<MpegAudioFrame> IndexMpegAudio(const uint8_t* data, size_t length);

}  // namespace tollan
