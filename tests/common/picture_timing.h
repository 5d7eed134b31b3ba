// When a player shows the pictures of a live stream, and with which stamps:
// the cases every player is tried with (codec, B-frames, the camera's rate),
// a recorder of the numbered pictures shown (by a decode callback or a
// window), and the camera that sends them. Shared by the three players' tests.
//
// A stream without B-frames: the camera sends a frame and waits until its
// picture shows, sending nothing more meanwhile; so each picture, the last
// included, must show on its own frame. A stream with B-frames: the camera
// sends at its rate, and every picture shows in order, whole, with the stamp
// of its own frame, but for the last few the codec holds for reordering.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/decoded_picture.h"
#include "common/player_records.h"
#include "platform/surface.h"
#include "tests/common/index_clip.h"
#include "tests/common/numbered_pictures.h"
#include "tests/common/test_clips.h"

namespace zq_test {

struct TimingCase {
  NumberedCodec codec;
  int bframes;  // 0: none
  int rate;     // pictures a second the camera sends
};

inline std::string TimingCaseName(const TimingCase& c) {
  std::string encoder = c.codec.encoder;
  encoder = encoder.substr(encoder.find_first_not_of("lib"));
  return encoder + (c.bframes ? "_BFrames" : "") + "_At" + std::to_string(c.rate);
}
inline void PrintTo(const TimingCase& c, std::ostream* os) { *os << TimingCaseName(c); }

inline std::vector<TimingCase> TimingCases() {
  const NumberedCodec h264{"H264", "libx264", "h264"}, h265{"H265", "libx265", "hevc"},
      mpeg4{"MP4V-ES", "mpeg4", "mpeg4"};
  std::vector<TimingCase> cases;
  for (const NumberedCodec& c : {h264, h265, mpeg4}) {
    cases.push_back({c, 0, 1});
    cases.push_back({c, 0, 25});
    cases.push_back({c, c.encoder == std::string("mpeg4") ? 2 : 3, 25});
  }
  return cases;
}

// Frames a case sends: a few at one a second, two seconds' worth at 25.
inline int TimingFrames(const TimingCase& c) { return c.rate < 5 ? 3 : 50; }
inline double TimingPeriodMs(const TimingCase& c) { return 1000.0 / c.rate; }

inline Clip TimingClip(const TimingCase& c) {
  VideoClipSpec spec;
  spec.encoder = c.codec.encoder;
  spec.width = kIndexWidth;
  spec.height = kIndexHeight;
  spec.frames = TimingFrames(c);
  spec.gop = 25;
  spec.bframes = c.bframes;
  spec.crf = c.codec.encoder == std::string("mpeg4") ? "" : "18";
  spec.draw = DrawPictureNumber;
  return EncodeVideo(spec);
}

// The numbered pictures a player showed, each once, in the order shown.
class ShownTimes {
 public:
  struct Shown {
    int number;
    double stamp;  // as the player gave it; -1: it gives none
    int key;
    std::chrono::steady_clock::time_point at;
  };
  // Every picture is checked against a bare libavcodec decode of the clip.
  void Expect(const std::string& decoder, const Clip& clip) {
    for (const Picture& p : DecodeDirect(decoder, clip)) want_.push_back(NumberedPictures::Sum(p));
  }
  // A picture read by its number (a window) or whole (a decode callback).
  void Add(int number, double stamp, int key) {
    {
      std::lock_guard<std::mutex> g(m_);
      if (number < 0 || (!shown_.empty() && shown_.back().number == number)) return;
      shown_.push_back({number, stamp, key, std::chrono::steady_clock::now()});
    }
    cv_.notify_all();
  }
  void AddWhole(const Picture& p, double stamp, int key) {
    const int number = ReadPictureNumber([&](int x) { return p.y[size_t(p.height / 2) * p.width + x]; });
    {
      std::lock_guard<std::mutex> g(m_);
      if (number < 0 || size_t(number) >= want_.size() || NumberedPictures::Sum(p) != want_[size_t(number)])
        broken_.push_back(number);
    }
    Add(number, stamp, key);
  }
  // A DecCallBack whose user is this object; the stamp is FRAME_INFO's.
  static int OnPicture(LONG, char* data, LONG, FRAME_INFO* info, void* user, LONG) {
    DECODED_PICTURE_HEADER h;
    std::memcpy(&h, data, sizeof h);
    const int64_t length = DecodedPictureLength(h.nStrideY, h.nStrideU, h.nStrideV, info->nHeight);
    const Picture p = PictureFromRecord(reinterpret_cast<const uint8_t*>(data), length, info->nWidth, info->nHeight);
    static_cast<ShownTimes*>(user)->AddWhole(p, static_cast<uint32_t>(info->nStamp), info->nKeyFlag);
    return 0;
  }
  // pump: called every 10 ms meanwhile (a page's events), when given.
  bool WaitForNumber(int number, const std::function<void()>& pump = {}, int seconds = 10) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::unique_lock<std::mutex> g(m_);
    auto shownNow = [&] {
      return std::any_of(shown_.begin(), shown_.end(), [&](const Shown& s) { return s.number >= number; });
    };
    while (!shownNow()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      if (pump) {
        g.unlock();
        pump();
        g.lock();
      }
      cv_.wait_for(g, std::chrono::milliseconds(10));
    }
    return true;
  }
  std::vector<Shown> Pictures() {
    std::lock_guard<std::mutex> g(m_);
    return shown_;
  }
  std::vector<int> Broken() {
    std::lock_guard<std::mutex> g(m_);
    return broken_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<uint64_t> want_;
  std::vector<Shown> shown_;
  std::vector<int> broken_;
};

// A window that records the numbered pictures presented into `shown`.
class TimingSurface : public IndexSurface {
 public:
  explicit TimingSurface(ShownTimes& shown) : shown_(shown) {}
  void Present(const uint8_t* bgra, int width, int height, int stride) override {
    IndexSurface::Present(bgra, width, height, stride);
    if (width < kIndexBits * kIndexStripe) return;
    const uint8_t* row = bgra + size_t(height / 2) * stride;
    shown_.Add(ReadPictureNumber([&](int x) { return row[x * 4 + 1]; }), -1, -1);
  }

 private:
  ShownTimes& shown_;
};

// What a host is shown: by its decode callback, and in a registered window
// (hwnd). A test releases its player before this goes.
struct TimingWindow {
  ShownTimes byCallback, inWindow;
  std::shared_ptr<TimingSurface> surface = std::make_shared<TimingSurface>(inWindow);
  HWND hwnd = zq::RegisterSurface(surface);
  TimingWindow() = default;
  TimingWindow(const TimingWindow&) = delete;
  TimingWindow& operator=(const TimingWindow&) = delete;
  ~TimingWindow() { zq::UnregisterSurface(hwnd); }
};

// Sends the case's clip as its camera: push(frame, stamp ms, key) gives the
// player a frame and answers 0 when it was taken. Checks what `shown`
// recorded; stampsGiven: the entry tells each picture's stamp and key flag;
// pump: called while a picture is waited for; eachOnItsFrame: a stream
// without B-frames is sent a frame at a time, each once its picture showed
// (else at the camera's rate, for a player that holds a few pictures in hand).
inline void SendAndExpectShown(const TimingCase& c, const Clip& clip, ShownTimes& shown,
                               const std::function<int(const EncodedFrame&, double, int)>& push, bool stampsGiven,
                               const std::function<void()>& pump = {}, bool eachOnItsFrame = true) {
  const double period = TimingPeriodMs(c);
  const int frames = int(clip.frames.size());
  ASSERT_EQ(frames, TimingFrames(c));
  std::vector<std::chrono::steady_clock::time_point> sentAt(static_cast<size_t>(frames));
  std::vector<int> keyOf(static_cast<size_t>(frames), 0);
  for (const EncodedFrame& f : clip.frames) keyOf[size_t(f.pts)] = f.key ? 1 : 0;
  auto next = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    while (pump && std::chrono::steady_clock::now() < next) {  // the camera's clock
      pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_until(next);
    next += std::chrono::microseconds(int64_t(period * 1000));
    const EncodedFrame& f = clip.frames[size_t(i)];
    sentAt[size_t(f.pts)] = std::chrono::steady_clock::now();
    // A player still opening its codec may refuse the first frame: it is offered again.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int r;
    while ((r = push(f, double(f.pts) * period, f.key ? 1 : 0)) != 0 && i == 0 &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(r, 0) << "frame " << i << " refused";
    if (c.bframes == 0 && eachOnItsFrame) {  // nothing more is sent until this frame's picture shows
      ASSERT_TRUE(shown.WaitForNumber(i, pump)) << "picture " << i << " not shown on its own frame";
    }
  }
  // A codec holds the last pictures of a stream with B-frames for reordering: two at most here.
  const int lastShown = c.bframes ? frames - 3 : frames - 1;
  ASSERT_TRUE(shown.WaitForNumber(lastShown, pump)) << "picture " << lastShown << " not shown";
  const std::vector<ShownTimes::Shown> pictures = shown.Pictures();
  EXPECT_TRUE(shown.Broken().empty()) << testing::PrintToString(shown.Broken());
  std::vector<int> order, want;
  std::vector<long> lagMs;
  for (size_t k = 0; k < pictures.size(); ++k) {
    const ShownTimes::Shown& s = pictures[k];
    order.push_back(s.number);
    want.push_back(int(k));
    if (s.number < 0 || s.number >= frames) continue;
    lagMs.push_back(
        long(std::chrono::duration_cast<std::chrono::milliseconds>(s.at - sentAt[size_t(s.number)]).count()));
    if (stampsGiven) {
      EXPECT_EQ(s.stamp, double(s.number) * period) << "the stamp of picture " << s.number;
      EXPECT_EQ(s.key, keyOf[size_t(s.number)]) << "the key flag of picture " << s.number;
    }
  }
  EXPECT_EQ(order, want) << "every picture, in order";
  std::ostringstream lags;
  for (long l : lagMs) lags << l << ' ';
  std::cout << TimingCaseName(c) << ": " << pictures.size() << " of " << frames
            << " pictures shown; ms from sending each frame to showing its picture: " << lags.str() << std::endl;
}

}  // namespace zq_test
