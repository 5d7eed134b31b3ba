// Drives Korvane's decoders the way its player does: frames pushed from one
// thread, pictures or PCM taken by a reader thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "korvane/decoder_class.h"
#include "tests/common/media_records.h"
#include "tests/common/test_clips.h"
#include "tests/common/wait_for.h"

namespace korvane::test {

using zq_test::Clip;
using zq_test::Picture;

using zq_test::SleepMs;

inline bool WaitFor(const std::function<bool()>& pred) { return zq_test::WaitFor(pred, 10000); }

// The player's side of the event interface: takes every size, counts what it hears.
class RecordingOwner : public CEventCallBackClass {
 public:
  int OnRenderVideoChange(int width, int height) override {
    std::lock_guard<std::mutex> g(m);
    sizes.emplace_back(width, height);
    this->width = width;
    this->height = height;
    return refuseVideo ? -1 : 0;
  }
  int OnRenderAudioChange(int rate, int bits, int channels, int isAAC) override {
    audioCalls = audioCalls + 1;
    lastAudio = {rate, bits, channels, isAAC};
    return refuseAudio;
  }
  int OnNotify(int, int, int, int) override { return 0; }
  int OnStatusEvent(int, const char*) override { return -1; }
  int OnInputEmpty(int) override {
    ++inputEmpty;
    return 0;
  }
  std::vector<std::pair<int, int>> Sizes() {
    std::lock_guard<std::mutex> g(m);
    return sizes;
  }
  std::mutex m;
  std::vector<std::pair<int, int>> sizes;
  std::atomic<int> width{0}, height{0}, inputEmpty{0}, audioCalls{0}, refuseAudio{0};
  std::array<int, 4> lastAudio{};
  bool refuseVideo = false;
};

inline Picture FromBlock(const uint8_t* block, int length, int width, int height) {
  return zq_test::PictureFromRecord(block, length, width, height);
}

// Takes every picture from the output ring as the video pacing thread does (peek, show, release).
class PictureReader {
 public:
  PictureReader(CDecoderClass& dec, RecordingOwner& owner) : dec_(dec), owner_(owner) {
    thread_ = std::thread([this] { Loop(); });
  }
  ~PictureReader() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<Picture> Pictures() {
    std::lock_guard<std::mutex> g(m_);
    return pictures_;
  }
  std::vector<int> Keys() {
    std::lock_guard<std::mutex> g(m_);
    return keys_;
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(m_);
    return pictures_.size();
  }

 private:
  void Loop() {
    while (!stop_) {
      CRingBuffer* ring = dec_.GetOutputRing();
      int size = 0, key = 0;
      double ts = 0;
      void* block = ring ? ring->Peek(&size, &key, &ts) : nullptr;
      if (!block) {
        SleepMs(1);
        continue;
      }
      Picture p = FromBlock(static_cast<uint8_t*>(block), size, owner_.width, owner_.height);
      dec_.ReleaseFrame(block);
      std::lock_guard<std::mutex> g(m_);
      pictures_.push_back(std::move(p));
      keys_.push_back(key);
    }
  }
  CDecoderClass& dec_;
  RecordingOwner& owner_;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<Picture> pictures_;
  std::vector<int> keys_;
  std::thread thread_;
};

using zq_test::VideoRecord;

struct Frames {
  std::vector<std::vector<uint8_t>> data;
  std::vector<int> keys;
};

inline Frames FromClip(const Clip& clip) {
  Frames f;
  for (const auto& e : clip.frames) {
    f.data.push_back(e.data);
    f.keys.push_back(e.key ? 1 : 0);
  }
  return f;
}

// Pushes frames one by one without letting the input ring overflow (a frame
// refused while the decoder reopens its codec is offered again), then waits
// until the decoder has taken everything and no picture came for a while.
inline void PushAndSettle(CDecoderClass& dec, const Frames& frames, const std::function<size_t()>& pictures) {
  for (size_t i = 0; i < frames.data.size(); ++i) {
    PLAYER_FRAME_INFO info{frames.keys[i], 0, double(i) * 40};
    WaitFor([&] {
      return dec.GetInputRing()->GetCount() < 3 &&
             dec.DecodeFrame(frames.data[i].data(), int(frames.data[i].size()), &info) != DECODER_ERR_CHANGING;
    });
  }
  WaitFor([&] { return dec.GetInputRing()->GetCount() == 0; });
  size_t last = pictures();
  for (int quiet = 0; quiet < 300; quiet += 50) {
    SleepMs(50);
    const size_t now = pictures();
    if (now != last) quiet = 0;
    last = now;
  }
}

inline std::vector<uint64_t> Sums(const std::vector<Picture>& pictures) {
  std::vector<uint64_t> s;
  for (const Picture& p : pictures) s.push_back(p.Checksum());
  return s;
}

}  // namespace korvane::test
