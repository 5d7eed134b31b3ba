// Clips the simulator serves, encoded once at start-up with libavcodec and looped.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace devsim {

enum class VideoCodecKind { kH264, kH265, kMpeg4 };
enum class AudioCodecKind { kNone, kPcma, kPcmu, kAac };

struct EncodedFrame {
  std::vector<uint8_t> data;  // Annex-B with 4-byte start codes
  bool key = false;
};

struct VideoClipOptions {
  VideoCodecKind codec = VideoCodecKind::kH264;
  int width = 640;
  int height = 360;
  int fps = 25;
  int frames = 50;
  int gop = 25;
  int slices = 1;
  // Parameter sets only out of band (SDP), never in the stream.
  bool headers_out_of_band = false;
};

struct VideoClip {
  VideoClipOptions options;
  std::vector<EncodedFrame> frames;                  // MPEG-4 Part 2: the plain bitstream of each frame
  std::vector<std::vector<uint8_t>> parameter_sets;  // VPS, SPS, PPS without start codes; MPEG-4: the VOL header
};

struct AudioClip {
  AudioCodecKind codec = AudioCodecKind::kNone;
  int sample_rate = 8000;
  int channels = 1;
  int samples_per_frame = 0;
  std::vector<std::vector<uint8_t>> frames;  // raw frames (no ADTS header)
  std::vector<uint8_t> config;               // AAC AudioSpecificConfig
};

std::optional<VideoClip> EncodeVideoClip(const VideoClipOptions& options);
// ms of a tone; G.711 at 8000 Hz in 40 ms frames, AAC at sample_rate.
std::optional<AudioClip> EncodeAudioClip(AudioCodecKind codec, int sample_rate, int ms);

// Splits an Annex-B buffer into NAL units (start codes of 3 or 4 bytes).
std::vector<std::pair<const uint8_t*, size_t>> SplitAnnexB(const uint8_t* data, size_t size);

}  // namespace devsim
