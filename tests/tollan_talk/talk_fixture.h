// What the talk tests share: MP3 fixtures encoded with LAME at test time, a
// private file, and a recorder of what a source hands to the talk.
#pragma once
#include <gtest/gtest.h>
#include <lame.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "platform/paths.h"

namespace tollan::testing {

// seconds of a 440 Hz tone as MP3 (no Xing frame), made by LAME.
inline std::string EncodeTestMp3(int rate, int channels, double seconds, int kbps = 64) {
  lame_t lame = lame_init();
  lame_set_in_samplerate(lame, rate);
  lame_set_out_samplerate(lame, rate);
  lame_set_num_channels(lame, channels);
  lame_set_mode(lame, channels == 2 ? JOINT_STEREO : MONO);
  lame_set_brate(lame, kbps);
  lame_set_bWriteVbrTag(lame, 0);
  lame_set_quality(lame, 7);
  EXPECT_GE(lame_init_params(lame), 0);
  int frames = static_cast<int>(rate * seconds);
  std::vector<short> pcm(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      pcm[static_cast<size_t>(i) * channels + c] = static_cast<short>(8000 * std::sin(i * 2 * M_PI * 440 / rate));
  std::vector<unsigned char> out(static_cast<size_t>(1.25 * frames + 7200 + 16384));
  int n = channels == 2
              ? lame_encode_buffer_interleaved(lame, pcm.data(), frames, out.data(), static_cast<int>(out.size()))
              : lame_encode_buffer(lame, pcm.data(), pcm.data(), frames, out.data(), static_cast<int>(out.size()));
  EXPECT_GE(n, 0);
  int tail = lame_encode_flush(lame, out.data() + n, static_cast<int>(out.size()) - n);
  lame_close(lame);
  return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n + std::max(tail, 0)));
}

// name may hold folders, made as needed.
inline std::string WriteTestFile(const std::string& name, const std::string& data) {
  std::string path = zq::PrivateTempFolder() + "/" + name;
  EXPECT_TRUE(zq::CreateFolders(path.substr(0, path.find_last_of('/'))));
  EXPECT_TRUE(zq::WriteFileAtomically(path, data));
  return path;
}

// What a source hands to the talk. The callback may run on a timer thread:
// read the fields once the source stopped, or Count() while it runs.
struct Received {
  std::vector<int> lengths;
  std::string bytes;
  std::mutex lock;
  static void CallBack(void* user, const void* data, int length) {
    auto* self = static_cast<Received*>(user);
    std::lock_guard<std::mutex> g(self->lock);
    self->lengths.push_back(length);
    self->bytes.append(static_cast<const char*>(data), static_cast<size_t>(length));
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(lock);
    return lengths.size();
  }
};

}  // namespace tollan::testing
