// Streams of other encoders than the platform's own, as the platform's
// recorder would store them, and a watch on what libavcodec logs at error
// level while they play.
#pragma once

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/common/test_clips.h"

namespace zq_test {

// What libavcodec logs at error level or worse while it lives.
class CodecErrorLog {
 public:
  CodecErrorLog() {
    std::lock_guard<std::mutex> g(Lock());
    Lines().clear();
    av_log_set_callback(&Take);
  }
  ~CodecErrorLog() { av_log_set_callback(&av_log_default_callback); }
  CodecErrorLog(const CodecErrorLog&) = delete;
  CodecErrorLog& operator=(const CodecErrorLog&) = delete;
  std::string Text() const {
    std::lock_guard<std::mutex> g(Lock());
    std::string all;
    for (const std::string& l : Lines()) all += l;
    return all;
  }

 private:
  static std::mutex& Lock() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void Take(void*, int level, const char* format, va_list args) {
    if (level > AV_LOG_ERROR) return;
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    std::lock_guard<std::mutex> g(Lock());
    Lines().emplace_back(line);
  }
};

// The units of an Annex B access unit, each with its start code (three or four bytes).
inline std::vector<std::vector<uint8_t>> AnnexBUnits(const std::vector<uint8_t>& au) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= au.size(); ++i)
    if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) starts.push_back(i > 0 && au[i - 1] == 0 ? i - 1 : i);
  starts.push_back(au.size());
  std::vector<std::vector<uint8_t>> units;
  for (size_t k = 0; k + 1 < starts.size(); ++k)
    units.emplace_back(au.begin() + long(starts[k]), au.begin() + long(starts[k + 1]));
  return units;
}

// The unit's header byte, behind its start code.
inline uint8_t& UnitHeader(std::vector<uint8_t>& unit) { return unit[unit[2] == 1 ? 3 : 4]; }

// One recording: the frames of `clip` from `from` on, behind the configuration
// the live decoder held when the recording began.
struct RecordingCase {
  const char* name;
  std::shared_ptr<const Clip> clip;
  std::shared_ptr<const std::vector<Picture>> ref;  // a direct decode of the whole clip
  size_t from;
  std::vector<uint8_t> config;
  bool mpeg4;
};

// An x264 stream joined at its second key frame (as a recording of the
// simulator's stream starts) and from its first (with x264's long SEI); the
// same stream with its picture parameter set written as 28 CE, the form of
// the platform's own encoder; FFmpeg's MPEG-4 with a configuration that begins
// with the video object. Pictures w x h, a key frame every 25.
inline std::vector<RecordingCase> OtherEncoderRecordings(int w, int h) {
  constexpr int kGop = 25;
  VideoClipSpec spec;
  spec.width = w;
  spec.height = h;
  spec.frames = 3 * kGop;
  spec.gop = kGop;
  auto x264 = std::make_shared<Clip>(EncodeVideo(spec));
  auto x264Ref = std::make_shared<std::vector<Picture>>(DecodeDirect("h264", *x264));
  std::vector<uint8_t> sets, sets28;
  for (std::vector<uint8_t> u : AnnexBUnits(x264->frames[kGop].data)) {
    const int type = UnitHeader(u) & 0x1F;
    if (type != 7 && type != 8) continue;
    sets.insert(sets.end(), u.begin(), u.end());
    if (type == 8) UnitHeader(u) = 0x28;
    sets28.insert(sets28.end(), u.begin(), u.end());
  }
  auto as28 = std::make_shared<Clip>(*x264);
  for (EncodedFrame& f : as28->frames) {
    std::vector<uint8_t> out;
    for (std::vector<uint8_t> u : AnnexBUnits(f.data)) {
      if (UnitHeader(u) == 0x68) {
        // 00 00 00 01 68 CE xx xx: the length the platform's rule takes; 28 is
        // a lower reference priority of the same set.
        if (u.size() != 8 || u[5] != 0xCE) throw std::runtime_error("x264's picture parameter set changed form");
        UnitHeader(u) = 0x28;
      }
      out.insert(out.end(), u.begin(), u.end());
    }
    f.data = out;
  }

  spec.encoder = "mpeg4";
  spec.frames = 2 * kGop;
  spec.globalHeader = true;
  auto mpeg4 = std::make_shared<Clip>(EncodeVideo(spec));
  auto mpeg4Ref = std::make_shared<std::vector<Picture>>(DecodeDirect("mpeg4", *mpeg4));
  // The configuration from the video object on, without the sequence header in front.
  std::vector<uint8_t> vo;
  const std::vector<uint8_t>& x = mpeg4->extradata;
  for (size_t i = 0; i + 4 <= x.size() && vo.empty(); ++i)
    if (x[i] == 0 && x[i + 1] == 0 && x[i + 2] == 1 && x[i + 3] <= 0x1F) vo.assign(x.begin() + long(i), x.end());
  if (sets.empty() || vo.empty()) throw std::runtime_error("no configuration in the clips");

  return {
      {"x264 joined at a later key frame", x264, x264Ref, kGop, sets, false},
      {"x264 from its first frame", x264, x264Ref, 0, {}, false},
      {"pps 28 ce", as28, x264Ref, kGop, sets28, false},
      {"mpeg4 from the video object", mpeg4, mpeg4Ref, 0, vo, true},
  };
}

}  // namespace zq_test
