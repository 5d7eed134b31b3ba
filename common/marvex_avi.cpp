#include "common/marvex_avi.h"

#include <algorithm>
#include <cstring>

namespace zq {

namespace {
uint32_t U32(const uint8_t* h, size_t at) {
  uint32_t v;
  std::memcpy(&v, h + at, 4);
  return v;
}
uint16_t U16(const uint8_t* h, size_t at) {
  uint16_t v;
  std::memcpy(&v, h + at, 2);
  return v;
}
}  // namespace

uint32_t MarvexU32(const uint8_t* bytes, size_t at) { return U32(bytes, at); }

uint32_t MarvexFourCC(const char* s) {
  uint32_t v;
  std::memcpy(&v, s, 4);
  return v;
}
const uint32_t kMarvexVideoChunk = MarvexFourCC("00dc"), kMarvexAudioChunk = MarvexFourCC("01wb");

MarvexAviDescription ParseMarvexAviHeader(const uint8_t* h, bool withAudio) {
  MarvexAviDescription d;
  std::memcpy(d.video, U32(h, 112) == MarvexFourCC("XVID") ? "MP4V" : "H264", 5);
  d.width = static_cast<int>(U32(h, 64));
  d.height = static_cast<int>(U32(h, 68));
  d.bitRate = static_cast<int>(U32(h, 36) * 8);
  d.frameRateField = U32(h, 132);
  if (!withAudio) return d;
  if (U32(h, 4360) == 1) {
    std::memcpy(d.audio, "G711", 5);
    d.sampleRate = 8000;
    d.bits = 16;
    d.channels = 1;
    d.audioBitRate = 64000;
  } else {
    std::memcpy(d.audio, "AAC", 4);
    d.channels = U16(h, 4422);
    d.sampleRate = static_cast<int>(U32(h, 4424));
    d.bits = 8 * d.channels;
    // Both come from the file: the product is formed wide and kept within int.
    d.audioBitRate = static_cast<int>(std::clamp<int64_t>(int64_t{d.sampleRate} * d.channels, INT32_MIN, INT32_MAX));
  }
  return d;
}

MarvexIndexSummary SummariseMarvexIndex(const MarvexIndexEntry* entries, size_t count) {
  MarvexIndexSummary s;
  for (size_t i = 0; i < count; ++i) {
    const MarvexIndexEntry& e = entries[i];
    if (e.id == kMarvexVideoChunk) {
      if (s.firstVideo < 0) {
        s.firstVideo = e.offset;
        s.firstVideoSize = e.size;
      }
      ++s.videoChunks;
    } else if (e.id == kMarvexAudioChunk) {
      ++s.audioChunks;
    } else {
      continue;
    }
    s.lastOffset = e.offset;
  }
  return s;
}

std::vector<uint32_t> BuildMarvexKeyTable(const MarvexIndexEntry* entries, size_t count, int64_t dataStart,
                                          int frameRate, size_t slots, uint32_t firstPosition) {
  std::vector<uint32_t> table(slots, firstPosition);
  if (frameRate <= 0) return table;
  size_t slot = 0;
  uint32_t key = firstPosition;
  int n = 0;
  for (size_t i = 0; i < count; ++i) {
    const MarvexIndexEntry& e = entries[i];
    if (e.id != kMarvexVideoChunk) continue;
    if (e.flags & kMarvexKeyFlag) key = static_cast<uint32_t>(e.offset + dataStart);
    if (slot < table.size()) table[slot] = key;
    if (n % frameRate == 0) ++slot;
    ++n;
  }
  return table;
}

int MarvexH264ConfigLength(const uint8_t* b, size_t n, int width, int* ppsOffset) {
  static const uint8_t kPps[6] = {0, 0, 0, 1, 0x28, 0xCE};
  for (size_t o = 0; o + 6 <= n && o < 250; ++o)
    if (std::memcmp(b + o, kPps, 6) == 0) {
      if (ppsOffset) *ppsOffset = static_cast<int>(o);
      return static_cast<int>(std::min(o + 8, n));
    }
  if (ppsOffset) *ppsOffset = -1;
  return static_cast<int>(std::min<size_t>(width > 703 ? 114 : 86, n));
}

int MarvexMp4vConfigLength(const uint8_t* b, size_t n) {
  static const uint8_t kVo[4] = {0, 0, 1, 1};
  if (n < 29) return 0;
  if (std::memcmp(b, kVo, 4) == 0) return 18;
  if (std::memcmp(b + 10, kVo, 4) == 0) return 29;
  return 0;
}

bool IsMarvexH264Key(const uint8_t* data, size_t len) {
  if (!data || len < 7 || data[0] != 0 || data[1] != 0 || data[2] != 0 || data[3] != 1) return false;
  const int type = data[4] & 0x1F;
  return type >= 5 && type <= 8;
}

bool IsMarvexMp4vKey(const uint8_t* data, size_t len) {
  auto intraVop = [&](size_t at) {
    return len > at + 4 && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1 && data[at + 3] == 0xB6 &&
           data[at + 4] < 64;
  };
  return data && (intraVop(0) || (len > 3 && data[3] == 0x01 && intraVop(18)));
}

}  // namespace zq
