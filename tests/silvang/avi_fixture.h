// Recordings made at test time by the control's own recorder: H.264-like
// chunks (a key frame every keyEvery frames), optionally sound (G.711 or AAC
// as the header says; the sound chunks carry no real samples).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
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
  int bigFrame = -1;   // this frame, when set, is bigSize bytes long
  size_t bigSize = 0;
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
    const std::vector<uint8_t> f = H264Frame(n, n % c.keyEvery == 0, n == c.bigFrame ? c.bigSize : c.frameSize);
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

// Makes video chunk n (from 0) of a recording extra bytes longer (a multiple
// of 4; 0x55 appended to its data) and moves what follows, header sizes and
// index included: a chunk longer than the recorder writes. False when the
// file is not one of the recorder's.
inline bool GrowVideoChunk(const std::string& path, int n, uint32_t extra) {
  std::vector<uint8_t> b;
  {
    std::ifstream in(path, std::ios::binary);
    b.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
  };
  auto put = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  if (b.size() < 88 || extra % 4 != 0) return false;
  const size_t h = u32(56) == 2 ? 9896 : 5672, movi = h - 4;
  const size_t dataEnd = movi + u32(h - 8);
  size_t at = h, chunk = 0;
  for (int video = -1; at + 8 <= dataEnd; at += 8 + u32(at + 4)) {
    if (std::memcmp(&b[at], "00dc", 4) == 0 && ++video == n) {
      chunk = at;
      break;
    }
  }
  if (!chunk) return false;
  const uint32_t len = u32(chunk + 4), offset = uint32_t(chunk - movi);
  b.insert(b.begin() + long(chunk + 8 + len), extra, 0x55);
  put(chunk + 4, len + extra);
  put(h - 8, u32(h - 8) + extra);
  put(4, u32(4) + extra);
  const size_t index = dataEnd + extra;
  if (index + 8 > b.size() || std::memcmp(&b[index], "idx1", 4) != 0) return false;
  for (size_t e = index + 8; e + 16 <= b.size(); e += 16) {
    if (u32(e + 8) == offset) put(e + 12, u32(e + 12) + extra);
    if (u32(e + 8) > offset) put(e + 8, u32(e + 8) + extra);
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
  return true;
}

}  // namespace silvang_test
