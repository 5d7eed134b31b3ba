// Sound whose every frame can be named in what a sound card played: each 40 ms
// G.711 mu-law frame (320 codes at 8 kHz) is one constant code, loud, and
// played at any of the volumes in play it gives sample values no other frame
// gives. What the card played reads back as runs: a named frame, silence,
// muted sound (attenuated to a few steps), or anything else.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "tests/common/mulaw_oracle.h"

namespace zq_test {

// The gain a card plays a volume (0..100) at: -(70 x 10^((100 - v) / 50))
// hundredths of a decibel, truncated.
inline double VolumeGain(int volume) {
  const int millibels = -static_cast<int>(70.0 * std::pow(10.0, (100 - volume) / 50.0));
  return std::pow(10.0, millibels / 2000.0);
}

class NamedSoundFrames {
 public:
  static constexpr int kFrameCodes = 320;  // 40 ms at 8 kHz
  static constexpr int kMutedAtMost = 16;  // the loudest frame at -70 dB plays as 10

  struct Run {
    enum Kind { kFrame, kSilence, kMuted, kOther } kind;
    int name;  // kFrame: which of Names() it is; else -1
    size_t start, length;
  };

  // volumes: every volume (0..100) the card may play the frames at.
  explicit NamedSoundFrames(const std::vector<int>& volumes) {
    std::vector<double> gains;
    for (int v : volumes) gains.push_back(VolumeGain(v));
    for (int code = 0; code < 256; ++code) {
      const int16_t s = MuLawSample(static_cast<uint8_t>(code));
      // Loud enough that muted it is still not silence, and every played value well above muted.
      if (std::abs(s) < 4000) continue;
      std::vector<int> played;
      for (double g : gains) played.push_back(static_cast<int16_t>(s * g));
      bool apart = true;
      for (int p : played)
        for (int d = -2; d <= 2; ++d) apart = apart && name_of_.count(static_cast<int16_t>(p + d)) == 0;
      if (!apart) continue;
      const int name = static_cast<int>(codes_.size());
      codes_.push_back(static_cast<uint8_t>(code));
      for (int p : played) name_of_[static_cast<int16_t>(p)] = name;
    }
  }

  // Frames named apart before the names repeat.
  int Names() const { return static_cast<int>(codes_.size()); }
  int NameOf(int frame) const { return frame % Names(); }
  std::vector<uint8_t> Frame(int frame) const {
    return std::vector<uint8_t>(kFrameCodes, codes_[static_cast<size_t>(NameOf(frame))]);
  }

  // The played samples as runs; a frame heard twice in a row is one run of twice the length.
  std::vector<Run> Runs(const std::vector<int16_t>& samples) const {
    std::vector<Run> runs;
    for (size_t i = 0; i < samples.size(); ++i) {
      const int16_t s = samples[i];
      Run r{Run::kOther, -1, i, 1};
      if (s == 0) {
        r.kind = Run::kSilence;
      } else if (auto it = name_of_.find(s); it != name_of_.end()) {
        r.kind = Run::kFrame;
        r.name = it->second;
      } else if (std::abs(s) <= kMutedAtMost) {
        r.kind = Run::kMuted;
      }
      if (!runs.empty() && runs.back().kind == r.kind && runs.back().name == r.name)
        ++runs.back().length;
      else
        runs.push_back(r);
    }
    return runs;
  }

  // A frame heard, named as one of the first `sent` frames in the order they
  // were sent: frame -1 where no frame sent in order (after the one heard
  // before) carries its name, so a frame heard twice or out of order shows.
  struct Heard {
    int frame;
    size_t start, length;
  };
  std::vector<Heard> InSendingOrder(const std::vector<Run>& runs, int sent) const {
    std::vector<Heard> heard;
    int next = 0;
    for (const Run& r : runs) {
      if (r.kind != Run::kFrame) continue;
      int frame = next;
      while (frame < sent && NameOf(frame) != r.name) ++frame;
      if (frame >= sent) frame = -1;
      heard.push_back({frame, r.start, r.length});
      if (frame >= 0) next = frame + 1;
    }
    return heard;
  }

 private:
  std::vector<uint8_t> codes_;
  std::map<int16_t, int> name_of_;  // a played value to the frame name it stands for
};

}  // namespace zq_test
