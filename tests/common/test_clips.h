// Clips made at test time with libavcodec's encoders, and a bare libavcodec
// decode of them to compare the players' decoders against.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zq_test {

struct EncodedFrame {
  std::vector<uint8_t> data;  // one access unit; H.264/H.265 in Annex B
  bool key = false;
  int64_t pts = 0;  // the source picture's index: frames with B-frames come out of display order
};

// An 8-bit 4:2:0 picture with packed planes (strides w, w/2, w/2); sizes are even.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> y, u, v;
  bool interlaced = false;    // as the decoder marked it
  uint64_t Checksum() const;  // over Y, then U, then V
};

// Fills source picture `index` of a clip before it is encoded.
using DrawFn = std::function<void(int index, Picture&)>;

// A moving gradient with a bright 64x64 square, different in every frame.
void DrawMovingPattern(int index, Picture& p);
// Moving checker blocks over a ramp with grain, so every frame carries detail.
void DrawTexturedPattern(int index, Picture& p);

struct VideoClipSpec {
  std::string encoder = "libx264";  // "libx264", "libx265", "mpeg4"
  int width = 352, height = 288;
  int frames = 25;
  int gop = 25;
  std::string pixFmt = "yuv420p";    // the encoder's AVPixelFormat; pictures are converted to it
  std::string preset = "ultrafast";  // x264/x265 speed preset
  std::string crf;                   // x264/x265 constant quality; when empty the clip is coded at bitRate
  int bitRate = 400000;
  bool fixedGop = true;       // a key frame exactly every gop frames, never at a scene cut
  bool globalHeader = false;  // parameter sets (MPEG-4 VOL) in the clip's extradata instead of in band
  bool interlaced = false;    // coded as interlaced pictures (field DCT and motion)
  int bframes = 0;            // B-frames between references (x264, x265, mpeg4); 0: none, and low latency
  DrawFn draw = DrawTexturedPattern;
};

struct Clip {
  std::vector<EncodedFrame> frames;  // without a global header, parameter sets precede each key frame
  std::vector<uint8_t> extradata;    // global header, when asked for
  int width = 0, height = 0;
};

Clip EncodeVideo(const VideoClipSpec& spec);
// `count` frames of the textured pattern at a fixed GOP, 400 kbit/s.
Clip EncodeVideo(const std::string& encoder, int width, int height, int count, int gop,
                 const std::string& pixFmt = "yuv420p", bool globalHeader = false);

// Decodes the whole clip with libavcodec directly (draining at the end),
// converting other formats to 8-bit 4:2:0 with libswscale.
std::vector<Picture> DecodeDirect(const std::string& decoder, const Clip& clip);

// Copies 4:2:0 planes of any stride into a Picture of w x h.
Picture CropPicture(const uint8_t* const planes[3], const int strides[3], int w, int h);
// The picture of a decoded-picture record (common/decoded_picture.h) of w x h;
// throws when the record is too short for its strides.
Picture PictureFromRecord(const uint8_t* record, int64_t length, int w, int h);

// AAC: raw access units of a two-tone signal.
struct AudioClip {
  std::vector<std::vector<uint8_t>> frames;
  int sampleRate = 0, channels = 0;
  int frameSamples = 0;  // per channel
};
AudioClip EncodeAac(int sampleRate, int channels, int frames);
// Adds a 7-byte ADTS header (AAC-LC) in front of a raw unit.
std::vector<uint8_t> WithAdts(const std::vector<uint8_t>& raw, int sampleRate, int channels);

}  // namespace zq_test
