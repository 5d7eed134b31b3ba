// Sound whose every frame can be named when heard: frame n of a stream is one
// G.711 code repeated (a constant sample value), and the codes are chosen so
// that no two frames' values meet at any volume the test plays at. Reading a
// capture of what a sound output played (16-bit mono PCM) back gives the
// frames heard, in order, each with how many of its samples were heard.
//
// The codes go round after Names() frames: a stream longer than that is
// named by the order, each frame heard being the next one's name.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zq_test {

class NamedSound {
 public:
  // decode: a code's linear value; gains: every gain (linear) the sound is
  // played at. A value the output scales by a gain is truncated to 16 bits,
  // as the sound device does.
  NamedSound(const std::function<int(uint8_t)>& decode, const std::vector<double>& gains, int samplesPerFrame)
      : samplesPerFrame_(samplesPerFrame) {
    std::map<int16_t, std::set<int>> byValue;
    std::vector<int> candidates;
    for (int code = 0; code < 256; ++code) {
      const int v = decode(static_cast<uint8_t>(code));
      if (v > -kLeastMagnitude && v < kLeastMagnitude) continue;  // far from silence and from muted sound
      candidates.push_back(code);
      for (double g : gains) byValue[Scaled(v, g)].insert(code);
    }
    std::set<int> ambiguous;
    for (const auto& [value, codes] : byValue)
      if (codes.size() > 1 || value == 0) ambiguous.insert(codes.begin(), codes.end());
    for (int code : candidates) {
      if (ambiguous.count(code)) continue;
      const int name = static_cast<int>(codes_.size());
      codes_.push_back(static_cast<uint8_t>(code));
      for (double g : gains) nameOf_[Index(Scaled(decode(static_cast<uint8_t>(code)), g))] = name;
    }
  }

  int Names() const { return static_cast<int>(codes_.size()); }
  // The encoded sound frame n: samplesPerFrame codes of its name.
  std::vector<uint8_t> Frame(int n) const {
    return std::vector<uint8_t>(static_cast<size_t>(samplesPerFrame_), codes_[static_cast<size_t>(n % Names())]);
  }

  struct Heard {
    int frame = 0;        // its number in the stream
    size_t samples = 0;   // of it heard
    size_t end = 0;       // the sample of the capture after its last one
  };
  struct Reading {
    std::vector<Heard> frames;
    size_t unknown = 0;     // samples that are neither silence nor any frame's: sound muted or mixed
    size_t firstUnknown = 0;
    size_t samples = 0;     // in the capture
    // The frames followed one another (each the next one's name, the first frame 0).
    bool inOrder = true;
    std::string Text() const {
      std::string s;
      for (const Heard& h : frames)
        s += std::to_string(h.frame) + (h.samples == 0 ? "" : "/" + std::to_string(h.samples)) + " ";
      return s + "(unknown " + std::to_string(unknown) + " from " + std::to_string(firstUnknown) + ")";
    }
  };

  // Names what a capture of little-endian 16-bit mono PCM holds. A frame's
  // samples in a row (silence never splits one: a frame is written whole)
  // count as one hearing, whatever volume changes fell inside it.
  Reading Read(const std::vector<uint8_t>& pcm) const {
    Reading r;
    r.samples = pcm.size() / 2;
    int lastName = -1, lastFrame = -1;
    bool inRun = false;
    for (size_t i = 0; i < r.samples; ++i) {
      int16_t s;
      std::memcpy(&s, &pcm[2 * i], 2);
      if (s == 0) {
        inRun = false;
        continue;
      }
      const int name = nameOf_[Index(s)];
      if (name < 0) {
        if (r.unknown++ == 0) r.firstUnknown = i;
        inRun = false;
        continue;
      }
      if (!(inRun && name == lastName)) {
        const int expected = lastFrame + 1;
        if (name != expected % Names()) r.inOrder = false;
        lastFrame = name == expected % Names() ? expected : name;
        r.frames.push_back(Heard{lastFrame, 0, 0});
      }
      r.frames.back().samples += 1;
      r.frames.back().end = i + 1;
      lastName = name;
      inRun = true;
    }
    return r;
  }

 private:
  static constexpr int kLeastMagnitude = 1024;
  static int16_t Scaled(int v, double gain) { return static_cast<int16_t>(static_cast<int16_t>(v) * gain); }
  static size_t Index(int16_t s) { return static_cast<size_t>(static_cast<int>(s) + 32768); }

  int samplesPerFrame_;
  std::vector<uint8_t> codes_;
  std::vector<int> nameOf_ = std::vector<int>(65536, -1);  // by sample value + 32768; -1: none
};

}  // namespace zq_test
