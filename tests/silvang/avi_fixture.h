// Recordings made at test time by the control's own recorder: H.264-like
// chunks (a key frame every keyEvery frames), optionally sound (G.711 or AAC
// as the header says; the sound chunks carry no real samples).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "silvang/record_task.h"

namespace silvang_test {

struct TempFolder {
  std::string path;
  TempFolder() {
    char t[] = "/tmp/silvang_play_XXXXXX";
    path = mkdtemp(t);
  }
  ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

// Parameter sets with a picture parameter set at offset 12: configuration 20 bytes.
inline std::vector<uint8_t> H264Config() {
  return {0, 0, 0, 1, 0x67, 0x42, 0, 0x1E, 0xAB, 0x40, 0x50, 0x1E, 0, 0, 0, 1, 0x28, 0xCE, 0x3C, 0x80};
}

// Frame n: a key frame (NAL 5) or not (NAL 1), its number in bytes 5 and 6.
inline std::vector<uint8_t> H264Frame(int n, bool key, size_t size = 64) {
  std::vector<uint8_t> f(size, 0x55);
  f[0] = f[1] = f[2] = 0;
  f[3] = 1;
  f[4] = key ? 0x65 : 0x41;
  f[5] = uint8_t(n >> 8);
  f[6] = uint8_t(n);
  return f;
}

struct ClipSpec {
  int seconds = 10, rate = 25, keyEvery = 50, width = 352;
  size_t frameSize = 64;
  bool audio = false;
  bool config = true;
  int audioType = 0, sampleRate = 8000, channels = 1;  // 0 G.711, 1 AAC
};

// Writes the recording to path; false when the recorder refused.
inline bool WriteClip(const std::string& path, const ClipSpec& c) {
  silvang::RECORD_TASK_PARAM p{};
  p.video_type = 1;
  p.width = c.width;
  p.height = 288;
  p.bitrate = 1000000;
  p.framerate = c.rate;
  p.audio_enable = c.audio;
  p.audio_type = c.audioType;
  p.samplerate = c.sampleRate;
  p.bitspersample = 16;
  p.channels = c.channels;
  p.duration = 3600;
  p.max_file_seconds = 3600;
  silvang::CRecordTask task(p);
  if (!task.SetStorageBase(path.c_str())) return false;
  if (c.config) {
    const std::vector<uint8_t> cfg = H264Config();
    task.SetVolData(cfg.data(), int(cfg.size()));
  }
  if (task.RecordBegin() != 0) return false;
  const std::vector<uint8_t> sound(320, 0xD5);
  for (int n = 0; n < c.seconds * c.rate; ++n) {
    const std::vector<uint8_t> f = H264Frame(n, n % c.keyEvery == 0, c.frameSize);
    if (task.RecordOneVideoFrame(n % c.keyEvery == 0, f.data(), int(f.size())) != 0) return false;
    if (c.audio && n % 2 == 0 && task.RecordOneAudioFrame(sound.data(), int(sound.size())) != 0) return false;
  }
  return task.RecordEnd() == 0;
}

// The frame number a chunk carries (the first chunk has the configuration in front).
inline int FrameNumber(const uint8_t* data, int len, size_t configLen) {
  const size_t at = len > 7 && data[4] == 0x67 ? configLen : 0;
  return len > int(at + 6) ? (data[at + 5] << 8) | data[at + 6] : -1;
}

}  // namespace silvang_test
