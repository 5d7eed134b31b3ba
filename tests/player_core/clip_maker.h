// Test fixtures made at run time with libavcodec's encoders, and a bare
// libavcodec decode to compare the player's decoders against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zqplayer::test {

struct EncodedFrame {
  std::vector<uint8_t> data;
  bool key = false;
};

struct Clip {
  std::vector<EncodedFrame> frames;
  std::vector<uint8_t> extradata;  // global header (MPEG-4 VOL), when asked for
  int width = 0, height = 0;
};

// Encodes `count` frames of a moving pattern. encoder: "libx264", "libx265",
// "mpeg4"; pixFmt an AVPixelFormat name ("yuv420p", "yuv422p", "yuv420p10le").
Clip EncodeVideo(const std::string& encoder, int width, int height, int count, int gop,
                 const std::string& pixFmt = "yuv420p", bool globalHeader = false, int firstPattern = 0,
                 int bitRate = 400000);

// Pictures as 8-bit 4:2:0 planes cropped to the picture (w x h, then U and V
// (w/2) x (h/2)), so records of any stride compare.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> yuv;
  uint64_t Checksum() const;
};

// Decodes the whole clip with libavcodec directly (draining at the end),
// converting other formats to 8-bit 4:2:0 with libswscale.
std::vector<Picture> DecodeDirect(const std::string& decoder, const Clip& clip);

// Crops a decoded-picture record into a Picture.
Picture FromRecord(const uint8_t* record, int length, int width, int height);

// AAC: raw access units of `seconds` of a tone.
struct AudioClip {
  std::vector<std::vector<uint8_t>> frames;
  int sampleRate = 0, channels = 0;
  int frameSamples = 0;  // per channel
};
AudioClip EncodeAac(int sampleRate, int channels, int frames);
// Adds a 7-byte ADTS header (AAC-LC) in front of a raw unit.
std::vector<uint8_t> WithAdts(const std::vector<uint8_t>& raw, int sampleRate, int channels);

}  // namespace zqplayer::test
