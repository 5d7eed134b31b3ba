// H.264 clips made at test time with libavcodec (libx264), and a plain
// libavcodec decode of them for reference.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace zqplayer_test {

struct EncodedFrame {
  std::vector<uint8_t> data;  // Annex B access unit, parameter sets before each key frame
  bool key = false;
};

// A 4:2:0 picture with packed planes (strides w, w/2, w/2).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> y, u, v;
};

// draw(index, picture) fills each source picture before it is encoded.
// preset: x264's speed preset ("ultrafast" gives a clip that is cheap to decode).
std::vector<EncodedFrame> EncodeH264(int width, int height, int frames, int gop,
                                     const std::function<void(int, Picture&)>& draw, const char* preset = "ultrafast",
                                     const char* crf = "16");
std::vector<Picture> DecodeH264(const std::vector<EncodedFrame>& clip);

// A moving gradient with a bright square, different in every frame.
void DrawMovingPattern(int index, Picture& p);

}  // namespace zqplayer_test
