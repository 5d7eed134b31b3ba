// Sound whose every frame can be named when heard: frame n of a stream is one
// G.711 code repeated (a constant sample value), and the codes are chosen so
// that no two frames' values meet at any volume the test plays at. Reading a
// capture of what a sound output played (16-bit mono PCM) back gives the
// frames heard, in order, each with how much of it was heard and at which
// volume.
#pragma once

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
      const int frame = static_cast<int>(codes_.size());
      codes_.push_back(static_cast<uint8_t>(code));
      for (size_t g = 0; g < gains.size(); ++g) {
        const size_t at = Index(Scaled(decode(static_cast<uint8_t>(code)), gains[g]));
        frameOf_[at] = frame;
        gainOf_[at] = static_cast<int>(g);
      }
    }
  }

  // How many frames can be told apart.
  int Frames() const { return static_cast<int>(codes_.size()); }
  // The encoded sound frame n (below Frames()): samplesPerFrame codes.
  std::vector<uint8_t> Frame(int n) const {
    return std::vector<uint8_t>(static_cast<size_t>(samplesPerFrame_), codes_.at(static_cast<size_t>(n)));
  }

  struct Heard {
    int frame = 0;
    size_t samples = 0;  // of it heard
    size_t end = 0;      // the sample of the capture after its last one
    int gain = 0;        // which of the gains its last sample played at
  };
  struct Reading {
    std::vector<Heard> heard;
    size_t unknown = 0;  // samples that are neither silence nor any frame's: sound muted or mixed
    size_t firstUnknown = 0;
    std::vector<int> Frames() const {
      std::vector<int> v;
      for (const Heard& h : heard) v.push_back(h.frame);
      return v;
    }
    std::string Text() const {
      std::string s;
      for (const Heard& h : heard) s += std::to_string(h.frame) + "/" + std::to_string(h.samples) + " ";
      return s + "(unknown " + std::to_string(unknown) + " from " + std::to_string(firstUnknown) + ")";
    }
  };

  // Names what a capture of little-endian 16-bit mono PCM holds. A frame's
  // samples in a row count as one hearing, whatever volume changes fell
  // inside it; silence never splits a frame that is written whole.
  Reading Read(const std::vector<uint8_t>& pcm) const {
    Reading r;
    bool inRun = false;
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
      int16_t s;
      std::memcpy(&s, &pcm[2 * i], 2);
      const int frame = s == 0 ? -1 : frameOf_[Index(s)];
      if (frame < 0) {
        if (s != 0 && r.unknown++ == 0) r.firstUnknown = i;
        inRun = false;
        continue;
      }
      if (!inRun || r.heard.back().frame != frame) r.heard.push_back(Heard{frame, 0, 0, 0});
      Heard& h = r.heard.back();
      ++h.samples;
      h.end = i + 1;
      h.gain = gainOf_[Index(s)];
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
  std::vector<int> frameOf_ = std::vector<int>(65536, -1);  // by sample value + 32768; -1: none
  std::vector<int> gainOf_ = std::vector<int>(65536, 0);
};

}  // namespace zq_test
