// Drives the player's decoders the way the player does: frames pushed from
// one thread, pictures or PCM taken by a reader thread.
#pragma once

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

#include "common/decoded_picture.h"
#include "player/mpeg4_decoder_ctrl.h"
#include "tests/common/media_records.h"
#include "tests/common/test_clips.h"
#include "tests/common/wait_for.h"

namespace zqplayer::test {

using zq_test::AudioClip;
using zq_test::Clip;
using zq_test::DecodeDirect;
using zq_test::EncodeAac;
using zq_test::EncodedFrame;
using zq_test::EncodeVideo;
using zq_test::Picture;
using zq_test::WithAdts;

using zq_test::SleepMs;
using zq_test::WaitFor;

// Crops a decoded-picture record into a Picture.
inline Picture FromRecord(const uint8_t* record, int length, int width, int height) {
  return zq_test::PictureFromRecord(record, length, width, height);
}

class RecordingOwner : public CVideoDecoderOwner {
 public:
  int OnDecoderEvent(int code, void* data, int) override {
    auto* d = static_cast<DECODER_EVENT_DATA*>(data);
    std::lock_guard<std::mutex> g(m);
    if (code == WM_MPEG4_STATEEVENT_MSG && d && d->pMediaInfo) {
      events.emplace_back(d->pMediaInfo->nWidth, d->pMediaInfo->nHeight);
      depth = d->pMediaInfo->nColorFormat;
      eventId = d->lDecoderId;
    }
    return 0;
  }
  void ClearLastPicture() override {}
  bool GetDisplayedPictureSize(int*, int*) override { return false; }
  void SetStreamPictureSize(int w, int h) override {
    width = w;
    height = h;
  }
  std::vector<std::pair<int, int>> Events() {
    std::lock_guard<std::mutex> g(m);
    return events;
  }
  std::mutex m;
  std::vector<std::pair<int, int>> events;
  int depth = 0;
  long eventId = 0;
  std::atomic<int> width{0}, height{0};
};

// Takes every picture from the decoder's queue as the render loop would.
class PictureReader {
 public:
  static constexpr long kReader = 2;
  PictureReader(CMpeg4DecoderCtrl& dec, RecordingOwner& owner) : dec_(dec), owner_(owner) {
    int r = -9;
    dec_.RegisterReader(1, kReader, &r);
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
  size_t Count() {
    std::lock_guard<std::mutex> g(m_);
    return pictures_.size();
  }
  // The stamp and key flag each picture was read with.
  std::vector<std::pair<double, int>> Stamps() {
    std::lock_guard<std::mutex> g(m_);
    return stamps_;
  }
  DECODED_PICTURE_HEADER firstHeader{};
  int firstLength = 0;

 private:
  void Loop() {
    while (!stop_) {
      void* pic = nullptr;
      int len = 0, rs = 16, r = 0;
      PLAYER_FRAME_INFO rec{};
      dec_.LockReadOneFrame(1, kReader, &pic, &len, &rec, &rs, &r);
      if (r != 0) {
        SleepMs(1);
        continue;
      }
      Picture p = FromRecord(static_cast<uint8_t*>(pic), len, owner_.width, owner_.height);
      std::lock_guard<std::mutex> g(m_);
      if (pictures_.empty()) {
        std::memcpy(&firstHeader, pic, sizeof firstHeader);
        firstLength = len;
      }
      pictures_.push_back(std::move(p));
      stamps_.emplace_back(rec.dTimeStamp, rec.nFrameFlag);
    }
  }
  CMpeg4DecoderCtrl& dec_;
  RecordingOwner& owner_;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<Picture> pictures_;
  std::vector<std::pair<double, int>> stamps_;
  std::thread thread_;
};

using zq_test::VideoRecord;

// Pushes frames one by one, never letting the input ring run ahead. Until the
// reader has its first picture each frame waits a little for it, so that the
// reader's first read (which starts at the newest picture) misses none. A
// reader slowed by a loaded machine is waited for, so that the input ring never
// runs full.
// Frame i is stamped stamps[i] when given, else i x 40 ms.
inline void Push(CMpeg4DecoderCtrl& dec, const std::vector<std::vector<uint8_t>>& frames, const std::vector<int>& keys,
                 const std::function<size_t()>& pictures, const std::vector<double>* stamps = nullptr) {
  constexpr size_t kReaderSlack = 6;  // below the queue, above the decoder's own delay
  for (size_t i = 0; i < frames.size(); ++i) {
    WaitFor([&] { return dec.GetInputCount() < 2; });
    if (i > 0 && pictures() == 0) WaitFor([&] { return pictures() > 0; }, 200);
    WaitFor([&] { return pictures() + kReaderSlack >= i; }, 2000);
    dec.DecodeFrame(1, frames[i].data(), static_cast<int>(frames[i].size()), keys[i],
                    stamps ? (*stamps)[i] : double(i) * 40);
  }
}

// Waits until the decoder has taken all input and the reader holds at least
// `least` pictures (the fewest the test accepts: a slow decoder, as under a
// sanitizer, is waited for), then until no picture came for a while.
inline void Settle(CMpeg4DecoderCtrl& dec, PictureReader& reader, size_t least = 0) {
  WaitFor([&] { return dec.GetInputCount() == 0; }, 60000);
  WaitFor([&] { return reader.Count() >= least; }, 60000);
  size_t last = reader.Count();
  for (int quiet = 0; quiet < 300; quiet += 50) {
    SleepMs(50);
    size_t now = reader.Count();
    if (now != last) quiet = 0;
    last = now;
  }
}

}  // namespace zqplayer::test
