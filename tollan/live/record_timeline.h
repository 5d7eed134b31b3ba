// The time line of one recording: the time in the file of each frame. While a
// connection runs, the stream's own time stamps place its frames (they carry
// the sender's pacing, free of the network's jitter). Across a break the real
// time that passed does, as the frames' arrival ticks tell it: a new
// connection, whose time stamps may begin anywhere, or a time stamp that leaps
// more than kMaxLeapMs back from its media's previous one or ahead of the time
// that passed (a clock set, a sender restarted without a word). So a gap in
// the file is the time the stream was away, nothing is squeezed and nothing
// comes early. A break met on one media moves the other at its next frame too,
// so picture and sound go on in step; each keeps its own place otherwise.
//
// Threads: any (the RTSP session thread places frames, Start tells of a new
// connection); one lock inside.
#pragma once
#include <cstdint>
#include <mutex>

namespace tollan {

class RecordTimeline {
 public:
  static constexpr double kMaxLeapMs = 1000;

  // media 0 video, 1 audio; stamp_ms as the stream gives it; tick: the
  // millisecond tick of its arrival. The frame's time in the file's time line.
  double Place(int media, double stamp_ms, uint32_t tick);
  // The frames that follow come over a new connection.
  void NewConnection();

 private:
  struct Track {
    bool seen = false;
    bool rebase = false;  // its next frame goes by the time that passed
    double offset = 0;    // place - stamp
    double stamp = 0, placed = 0;
    double step = 1;  // the last forward step between two of its frames (ms)
    uint32_t tick = 0;
  };
  std::mutex lock_;
  Track tracks_[2];
};

}  // namespace tollan
