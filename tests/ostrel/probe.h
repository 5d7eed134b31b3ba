// What ffprobe (Debian's ffmpeg package) reads in a media file: the independent
// judge of the MP4 files the recorder writes.
#pragma once
#include <string>
#include <vector>

namespace ostrel_test {

struct ProbedStream {
  std::string type;   // "video", "audio"
  std::string codec;  // "h264", "hevc", "aac"
  int width = 0, height = 0;
  int frames = -1;  // frames decoded (-count_frames)
};

struct Probe {
  bool ok = false;     // ffprobe ran and complained of nothing
  std::string errors;  // what it said on its error output
  double duration = 0;
  std::vector<ProbedStream> streams;
  const ProbedStream* Stream(const std::string& type) const;
};

Probe ProbeFile(const std::string& path);
// The sizes ("WxH") of the decoded video pictures in the order met, a run of
// one size written once: one entry for a file whose pictures all have one size.
std::vector<std::string> PictureSizes(const std::string& path);
// The key-frame flags of the video packets, in order ("K" or "_"), for split tests.
std::string VideoKeyFlags(const std::string& path);

// The time line of a file's first stream of a type ("video", "audio") as
// ffprobe reads its packets (seconds).
struct TrackTimes {
  int packets = 0;
  double start = 0, end = 0;  // the first packet's time; the last one's end (its time plus its duration)
  double widest_gap = 0;      // the most time from one packet's end to the next one's time
  double closest = 0;         // the least time between two packets in a row
};
TrackTimes PacketTimes(const std::string& path, const std::string& type);
// Seconds of sound FFmpeg's decode of the file's first audio stream gives; -1 when it failed.
double DecodedAudioSeconds(const std::string& path);

}  // namespace ostrel_test
