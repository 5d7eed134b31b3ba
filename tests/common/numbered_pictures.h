// A live host's view of a numbered clip through a player's decode callback:
// every picture carries its number; the callback names each picture it is
// given and checks it against a bare libavcodec decode of the clip. Shared by
// the players' tests of a host too slow for its stream.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/decoded_picture.h"
#include "common/player_records.h"
#include "tests/common/index_clip.h"
#include "tests/common/test_clips.h"

namespace zq_test {

struct NumberedCodec {
  const char* name;     // as the stream describes it
  const char* encoder;  // makes the clip
  const char* decoder;  // decodes it directly, to compare
};

inline Clip NumberedClip(const NumberedCodec& c, int frames, int gop) {
  VideoClipSpec spec;
  spec.encoder = c.encoder;
  spec.width = kIndexWidth;
  spec.height = kIndexHeight;
  spec.frames = frames;
  spec.gop = gop;
  spec.crf = c.encoder == std::string("mpeg4") ? "" : "18";
  spec.draw = DrawPictureNumber;
  return EncodeVideo(spec);
}

// The pictures the decode callback was given: their numbers in order (a
// repeat of the last left out), how many frames the host had sent by then,
// and any that differ from the clip's own decode of that number.
struct NumberedPictures {
  std::vector<uint64_t> want;  // checksum of each picture of the clip
  int callbackMs = 0;          // the host's callback takes this long
  std::atomic<int> sent{0};

  std::mutex m;
  std::condition_variable cv;
  std::vector<int> order, lag, broken;

  // A picture's checksum but for the first sample of each plane, which a
  // player's status icons may mark in what the callback is given.
  static uint64_t Sum(Picture p) {
    for (std::vector<uint8_t>* plane : {&p.y, &p.u, &p.v})
      if (!plane->empty()) plane->front() = 0;
    return p.Checksum();
  }
  void Expect(const std::string& decoder, const Clip& clip) {
    for (const Picture& p : DecodeDirect(decoder, clip)) want.push_back(Sum(p));
  }
  static int OnPicture(LONG, char* data, LONG, FRAME_INFO* info, void* user, LONG) {
    auto* s = static_cast<NumberedPictures*>(user);
    DECODED_PICTURE_HEADER h;
    std::memcpy(&h, data, sizeof h);
    const int64_t length = DecodedPictureLength(h.nStrideY, h.nStrideU, h.nStrideV, info->nHeight);
    const Picture p = PictureFromRecord(reinterpret_cast<const uint8_t*>(data), length, info->nWidth, info->nHeight);
    const int number = ReadPictureNumber([&](int x) { return p.y[size_t(p.height / 2) * p.width + x]; });
    {
      std::lock_guard<std::mutex> g(s->m);
      if (s->order.empty() || s->order.back() != number) {
        s->order.push_back(number);
        s->lag.push_back(s->sent - number - 1);
        if (number < 0 || size_t(number) >= s->want.size() || Sum(p) != s->want[size_t(number)])
          s->broken.push_back(number);
      }
    }
    s->cv.notify_all();
    if (s->callbackMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(s->callbackMs));
    return 0;
  }
  bool WaitForCount(size_t n) {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, std::chrono::seconds(60), [&] { return order.size() >= n; });
  }
  bool WaitForAtLeast(int number) {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, std::chrono::seconds(60), [&] { return !order.empty() && order.back() >= number; });
  }

  // Under m: every picture whole and in order, and every skip ends at a key
  // frame of the clip. Returns the most frames sent after a picture shown
  // from picture `settledFrom` on (-1: none shown from there).
  int ExpectWholeSkipsToKeys(const Clip& clip, int settledFrom) {
    EXPECT_TRUE(broken.empty()) << testing::PrintToString(broken);
    for (size_t k = 1; k < order.size(); ++k) {
      const int was = order[k - 1], now = order[k];
      EXPECT_GT(now, was) << "out of order";
      if (now > was + 1 && size_t(now) < clip.frames.size()) {  // a number beyond the clip is broken
        EXPECT_TRUE(clip.frames[size_t(now)].key) << "a skip from " << was << " ended at " << now;
      }
    }
    int most = -1;
    for (size_t k = 0; k < order.size(); ++k)
      if (order[k] >= settledFrom) most = std::max(most, lag[k]);
    return most;
  }
};

}  // namespace zq_test
