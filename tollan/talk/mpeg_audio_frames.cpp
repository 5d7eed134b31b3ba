/*
 * Locates the frames of an MP3 file from their headers alone, without decoding audio.
 * IndexMpegAudio walks the bytes and has ParseMpegAudioHeader compute each frame's size, which
 * gives the position where the next header is expected.
 */
#include "tollan/talk/mpeg_audio_frames.h"

#include <cstring>

#include "tollan/talk/audio_decode.h"

namespace tollan {
namespace {

// kbit/s by [MPEG-1 ? 0 : 1][layer 1..3 - 1][index 1..14]
constexpr int kBitrates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};
constexpr int kRates[3] = {44100, 48000, 32000};  // MPEG-1; halved for MPEG-2, quartered for 2.5

}  // namespace

bool ParseMpegAudioHeader(const uint8_t* p, size_t length, MpegAudioFrame* out) {
  if (length < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
  int version = (p[1] >> 3) & 3;  // 0: 2.5, 1: reserved, 2: 2, 3: 1
  int layer_bits = (p[1] >> 1) & 3;
  int bitrate_index = p[2] >> 4;
  int rate_index = (p[2] >> 2) & 3;
  // Besides invalid streams, this keeps the table lookups in bounds: kBitrates has columns 0 to 14
  // and kRates has three entries. Index 0 is refused because it gives no bitrate to compute a size
  // from.
  if (version == 1 || layer_bits == 0 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3) return false;
  int layer = 4 - layer_bits;
  bool mpeg1 = version == 3;
  int rate = kRates[rate_index] / (mpeg1 ? 1 : version == 2 ? 2 : 4);
  int bitrate = kBitrates[mpeg1 ? 0 : 1][layer - 1][bitrate_index];
  int padding = (p[2] >> 1) & 1;
  MpegAudioFrame f;
  f.sample_rate = rate;
  f.bitrate = bitrate;
  f.channels = (p[3] >> 6) == 3 ? 1 : 2;
  if (layer == 1) {
    f.samples = 384;
    f.size = static_cast<size_t>((12 * bitrate * 1000 / rate + padding) * 4);
  } else {
    f.samples = (layer == 3 && !mpeg1) ? 576 : 1152;
    // For MPEG-1 layer III at 128 kbit/s and 44100 Hz: 144 * 128000 / 44100 = 417 bytes, 418 with
    // padding.
    f.size = static_cast<size_t>(f.samples / 8 * bitrate * 1000 / rate + padding);
  }
  *out = f;
  return true;
}

std::vector<MpegAudioFrame> IndexMpegAudio(const uint8_t* data, size_t length) {
  std::vector<MpegAudioFrame> frames;
  size_t at = Id3v2Skip(data, length);
  while (at + 4 <= length) {
    if (length - at >= 3 && std::memcmp(data + at, "TAG", 3) == 0 && length - at == 128) break;  // ID3v1
    MpegAudioFrame f;
    if (ParseMpegAudioHeader(data + at, length - at, &f)) {
      size_t next = at + f.size;
      MpegAudioFrame following;
      bool confirmed =
          next >= length || length - next == 128 || ParseMpegAudioHeader(data + next, length - next, &following);
      // A last frame cut short passes as confirmed but is not recorded, so every indexed frame
      // lies wholly inside data.
      if (confirmed && next <= length) {
        f.offset = at;
        frames.push_back(f);
        at = next;
        continue;
      }
    }
    ++at;  // junk: look for the next header
  }
  return frames;
}

}  // namespace tollan
