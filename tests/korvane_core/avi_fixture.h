// Writes AVI files in the platform's recording layout (the fixed 5672- or
// 9896-byte header, unpadded "00dc"/"01wb" chunks, 0xFF padding to 4, "idx1"),
// for the reader's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace korvane::test {

struct AviChunk {
  bool video = true;
  bool key = false;
  std::vector<uint8_t> data;
};

struct AviSpec {
  bool h264 = true;  // else MPEG-4 ("XVID")
  int width = 352, height = 288, rate = 25, bitRate = 512000;
  bool audio = false;
  bool aac = false;  // else G.711 u-law
  int sampleRate = 8000, channels = 1;
  int streams = 0;  // 0: 1 or 2 as the audio flag says
  std::vector<std::pair<size_t, std::vector<uint8_t>>> garbage;  // bytes put after chunk i
};

inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
inline void PutCode(std::vector<uint8_t>& b, size_t at, const char* code) { std::memcpy(b.data() + at, code, 4); }
inline void Append32(std::vector<uint8_t>& b, uint32_t v) {
  b.resize(b.size() + 4);
  Put32(b, b.size() - 4, v);
}
inline void AppendCode(std::vector<uint8_t>& b, const char* code) { b.insert(b.end(), code, code + 4); }

// Parameter sets of a recording's first chunk: the PPS start code 00 00 00 01 28 CE is at 9.
inline const std::vector<uint8_t> kRecordSpsPps = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1E, 0xAB,
                                                   0, 0, 0, 1, 0x28, 0xCE, 0x3C, 0x80, 0x11};

// frames H.264 frames, a key frame every `gop`; frame i carries i at byte 5
// (the first, behind the parameter sets, at 23). With audio, one 160-byte
// sound chunk after every video frame.
inline std::vector<AviChunk> H264RecordChunks(int frames, int gop, bool audio) {
  std::vector<AviChunk> chunks;
  for (int i = 0; i < frames; ++i) {
    AviChunk v;
    v.key = i % gop == 0;
    v.data = {0, 0, 0, 1, uint8_t(v.key ? 0x65 : 0x41), uint8_t(i), 1, 2, 3};
    if (i == 0) v.data.insert(v.data.begin(), kRecordSpsPps.begin(), kRecordSpsPps.end());
    chunks.push_back(v);
    if (audio) chunks.push_back(AviChunk{false, true, std::vector<uint8_t>(160, uint8_t(i))});
  }
  return chunks;
}

inline std::vector<uint8_t> WriteAvi(const AviSpec& s, const std::vector<AviChunk>& chunks) {
  const bool av = s.audio;
  const size_t h = av ? 9896 : 5672, movi = av ? 9892 : 5668;
  std::vector<uint8_t> f(h, 0);
  PutCode(f, 0, "RIFF");
  PutCode(f, 8, "AVI ");
  PutCode(f, 12, "LIST");
  Put32(f, 16, av ? 9864 : 4584);
  PutCode(f, 20, "hdrl");
  PutCode(f, 24, "avih");
  Put32(f, 28, 56);
  Put32(f, 32, s.rate > 0 ? 1000000 / uint32_t(s.rate) : 0);
  Put32(f, 36, uint32_t(s.bitRate / 8));
  Put32(f, 44, 0x910);
  Put32(f, 56, s.streams ? uint32_t(s.streams) : (av ? 2 : 1));
  Put32(f, 60, 0x100000);
  Put32(f, 64, uint32_t(s.width));
  Put32(f, 68, uint32_t(s.height));
  PutCode(f, 88, "LIST");
  Put32(f, 92, 4240);
  PutCode(f, 96, "strl");
  PutCode(f, 100, "strh");
  PutCode(f, 108, "vids");
  PutCode(f, 112, s.h264 ? "H264" : "XVID");
  Put32(f, 128, 1);
  Put32(f, 132, uint32_t(s.rate));
  if (av) {
    PutCode(f, 4336, "LIST");
    PutCode(f, 4356, "auds");
    if (s.aac)
      PutCode(f, 4360, "MP4A");
    else
      Put32(f, 4360, 1);
    Put16(f, 4420, s.aac ? 255 : 7);
    Put16(f, 4422, uint16_t(s.channels));
    Put32(f, 4424, uint32_t(s.sampleRate));
  }
  PutCode(f, movi - 8, "LIST");
  PutCode(f, movi, "movi");
  std::vector<uint8_t> index;
  uint32_t offset = 4, frames = 0;
  size_t dataBytes = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    const AviChunk& c = chunks[i];
    AppendCode(f, c.video ? "00dc" : "01wb");
    Append32(f, uint32_t(c.data.size()));
    f.insert(f.end(), c.data.begin(), c.data.end());
    dataBytes += c.data.size() + 8;
    AppendCode(index, c.video ? "00dc" : "01wb");
    Append32(index, c.video && !c.key ? 0 : 16);
    Append32(index, offset);
    Append32(index, uint32_t(c.data.size()));
    offset += uint32_t(c.data.size()) + 8;
    frames += c.video;
    for (const auto& [after, bytes] : s.garbage)
      if (after == i) {
        f.insert(f.end(), bytes.begin(), bytes.end());
        dataBytes += bytes.size();
      }
  }
  while (dataBytes % 4) {
    f.push_back(0xFF);
    ++dataBytes;
  }
  Put32(f, movi - 4, uint32_t(dataBytes + 4));
  Put32(f, 48, frames);
  Put32(f, 140, frames);
  AppendCode(f, "idx1");
  Append32(f, uint32_t(index.size()));
  f.insert(f.end(), index.begin(), index.end());
  Put32(f, 4, uint32_t(f.size() - 8));
  return f;
}

}  // namespace korvane::test
