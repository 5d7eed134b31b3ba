// A Korvane port fed, as a host does, a key frame whose parameter sets never
// came: libavcodec complains about every one of them. For the tests of where
// FFmpeg's own messages go.
#pragma once

#include <functional>
#include <vector>

#include "common/media_info.h"
#include "korvane/Korvane.h"
#include "tests/common/codec_log_capture.h"
#include "tests/common/media_records.h"
#include "tests/common/wait_for.h"

namespace zq_test {

inline int IgnoreKvwPicture(LONG, char*, LONG, FRAME_INFO*, void*, LONG) { return 0; }

// Offers the frame on a new port (the library started) until heard() or a
// while has passed, then stops the port; heard()'s last answer.
inline bool OfferBrokenKeyFrameUntil(long port, const std::function<bool()>& heard) {
  const std::vector<uint8_t> key = KeyFrameWithoutParameterSets(176, 144);
  EXPECT_FALSE(key.empty());
  VIDEO_MEDIA_INFO info = VideoRecord("H264", 176, 144);
  EXPECT_EQ(IP_KVW_OpenStream(port, 0, reinterpret_cast<unsigned char*>(&info), sizeof info, 0, 0), 0);
  EXPECT_EQ(IP_KVW_SetDecCallBack(port, &IgnoreKvwPicture, nullptr), 0);
  EXPECT_EQ(IP_KVW_Play(port, 0), 0);
  EXPECT_EQ(IP_KVW_SetPlayMode(port, 0), 0);
  // Offered again while the decoder opens, is full or reopens after the broken frame.
  const bool got = WaitFor(
      [&] {
        std::vector<uint8_t> frame(key);
        IP_KVW_InputVideoData(port, frame.data(), frame.size(), 1, 0);
        SleepMs(20);
        return heard();
      },
      30000);
  IP_KVW_Stop(port);
  return got;
}

}  // namespace zq_test
