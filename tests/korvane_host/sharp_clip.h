// An H.264 clip coded at high quality for the host tests, with an
// independent decode of it to compare shown pictures against.
#pragma once

#include <vector>

#include "tests/common/test_clips.h"

namespace zq_test {

struct SharpClip {
  Clip clip;
  std::vector<Picture> ref;  // one picture per frame
};

inline SharpClip MakeSharpClip(int width, int height, int frames, int gop = 25) {
  VideoClipSpec spec;
  spec.width = width;
  spec.height = height;
  spec.frames = frames;
  spec.gop = gop;
  spec.crf = "16";
  SharpClip s;
  s.clip = EncodeVideo(spec);
  s.ref = DecodeDirect("h264", s.clip);
  return s;
}

}  // namespace zq_test
