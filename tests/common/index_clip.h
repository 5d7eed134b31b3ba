// A clip whose every picture carries its own number as black and white
// stripes, coded as intra pictures only (a frame a host leaves out spoils no
// other), and a window that tells which pictures it was shown, in order.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/surface.h"
#include "tests/common/test_clips.h"

namespace zq_test {

constexpr int kIndexBits = 11;    // numbers 0..2047
constexpr int kIndexStripe = 16;  // pixels a bit
constexpr int kIndexWidth = 176;  // wide enough for the stripes; above the display's smallest
constexpr int kIndexHeight = 144;

inline void DrawIndex(int index, Picture& p) {
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const int bit = x / kIndexStripe;
      const bool on = bit < kIndexBits && ((index >> (kIndexBits - 1 - bit)) & 1) != 0;
      p.y[size_t(y) * p.width + x] = on ? 235 : 16;
    }
  std::fill(p.u.begin(), p.u.end(), 128);
  std::fill(p.v.begin(), p.v.end(), 128);
}

// The number a row of pixels of a picture carries (`at` gives a pixel's brightness).
template <class At>
int ReadIndex(At at) {
  int index = 0;
  for (int bit = 0; bit < kIndexBits; ++bit) index = index << 1 | (at(bit * kIndexStripe + kIndexStripe / 2) > 128);
  return index;
}

// Picture i of a clip carries i + 1: an empty (black) window reads 0, which
// ReadPictureNumber tells as -1, not as the first picture.
inline void DrawPictureNumber(int index, Picture& p) { DrawIndex(index + 1, p); }
template <class At>
int ReadPictureNumber(At at) {
  return ReadIndex(at) - 1;
}

inline Clip MakeIndexClip(int frames, const std::string& encoder = "libx264") {
  VideoClipSpec spec;
  spec.encoder = encoder;
  spec.width = kIndexWidth;
  spec.height = kIndexHeight;
  spec.frames = frames;
  spec.gop = 1;
  spec.crf = "18";
  spec.draw = DrawPictureNumber;
  return EncodeVideo(spec);
}

// A window of the clip's size: the numbers of the pictures presented, each
// once (presenting the same picture again adds nothing; an empty window is no picture).
class IndexSurface : public zq::WindowSurface {
 public:
  SIZE ClientSize() override { return SIZE{kIndexWidth, kIndexHeight}; }
  void Present(const uint8_t* bgra, int width, int height, int stride) override {
    if (width < kIndexBits * kIndexStripe) return;
    const uint8_t* row = bgra + size_t(height / 2) * stride;
    const int index = ReadPictureNumber([&](int x) { return row[x * 4 + 1]; });
    if (index < 0) return;
    std::lock_guard<std::mutex> g(m_);
    ++presents_;
    if (shown_.empty() || shown_.back() != index) {
      shown_.push_back(index);
      shownAt_.push_back(std::chrono::steady_clock::now());
    }
  }
  void SetCursor(zq::SurfaceCursor) override {}

  std::vector<int> Shown() {
    std::lock_guard<std::mutex> g(m_);
    return shown_;
  }
  // When each of Shown() was shown.
  std::vector<std::chrono::steady_clock::time_point> ShownAt() {
    std::lock_guard<std::mutex> g(m_);
    return shownAt_;
  }
  size_t ShownCount() {
    std::lock_guard<std::mutex> g(m_);
    return shown_.size();
  }
  int Presents() {
    std::lock_guard<std::mutex> g(m_);
    return presents_;
  }

 private:
  std::mutex m_;
  std::vector<int> shown_;
  int presents_ = 0;
  std::vector<std::chrono::steady_clock::time_point> shownAt_;
};

}  // namespace zq_test
