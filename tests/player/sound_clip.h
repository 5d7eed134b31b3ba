// The pictures the player's sound tests send beside their sound: 50 frames
// of a moving pattern at QCIF, made once.
#pragma once

#include <vector>

#include "tests/common/test_clips.h"

constexpr int kSoundClipW = 176, kSoundClipH = 144;

inline const std::vector<zq_test::EncodedFrame>& SoundClipPictures() {
  static const std::vector<zq_test::EncodedFrame> clip = [] {
    zq_test::VideoClipSpec spec;
    spec.width = kSoundClipW;
    spec.height = kSoundClipH;
    spec.frames = 50;
    spec.draw = zq_test::DrawMovingPattern;
    return zq_test::EncodeVideo(spec).frames;
  }();
  return clip;
}
