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

int MarvexPcmBits(const MarvexAviDescription& d) { return d.audio[0] ? 16 : 0; }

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

namespace {
// The next start code 00 00 01 at or after `from`: where it begins (with the
// zero in front of it for H.264's four-byte form) and, in *unit, where the unit
// behind it begins; n when there is none.
size_t NextStartCode(const uint8_t* b, size_t n, size_t from, bool fourByte, size_t* unit) {
  for (size_t i = from; i + 3 <= n; ++i) {
    if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1) continue;
    *unit = i + 3;
    return fourByte && i > from && b[i - 1] == 0 ? i - 1 : i;
  }
  *unit = n;
  return n;
}

// The smallest configuration a decoder set-up accepts; anything shorter is no
// configuration at all.
constexpr size_t kMinConfig = 18;

// The bytes in front of the first unit whose first byte `isHeader` refuses,
// when b begins with a start code; only whole units count, so a unit the
// window cuts is left out. -1 when b does not begin with a start code.
template <typename IsHeader>
int HeaderUnitsLength(const uint8_t* b, size_t n, bool fourByte, IsHeader isHeader) {
  size_t unit = 0;
  if (NextStartCode(b, n, 0, fourByte, &unit) != 0) return -1;
  size_t end = 0;
  while (unit < n && isHeader(b[unit])) {
    size_t next = 0;
    const size_t code = NextStartCode(b, n, unit + 1, fourByte, &next);
    if (code >= n) break;  // the window ends inside this unit
    end = code;
    unit = next;
  }
  return end < kMinConfig ? 0 : static_cast<int>(end);
}

bool IsH264HeaderUnit(uint8_t header) {
  const int type = header & 0x1F;
  return type == 6 || type == 7 || type == 8 || type == 9;  // SEI, SPS, PPS, delimiter
}

// Visual object sequence, visual object, user data, video object and video
// object layer start codes: what an MPEG-4 configuration is made of.
bool IsMp4vHeaderCode(uint8_t code) { return code <= 0x2F || code == 0xB0 || code == 0xB2 || code == 0xB5; }
}  // namespace

int MarvexH264ConfigLength(const uint8_t* b, size_t n, int width, int* ppsOffset) {
  static const uint8_t kPps[6] = {0, 0, 0, 1, 0x28, 0xCE};
  for (size_t o = 0; o + 6 <= n && o < 250; ++o)
    if (std::memcmp(b + o, kPps, 6) == 0) {
      if (ppsOffset) *ppsOffset = static_cast<int>(o);
      return static_cast<int>(std::min(o + 8, n));
    }
  if (ppsOffset) *ppsOffset = -1;
  // Other encoders' parameter sets have other lengths: a fixed length would cut
  // the key picture behind them, so they are taken unit by unit.
  const int units = HeaderUnitsLength(b, n, true, IsH264HeaderUnit);
  if (units >= 0) return units;
  return static_cast<int>(std::min<size_t>(width > 703 ? 114 : 86, n));
}

int MarvexMp4vConfigLength(const uint8_t* b, size_t n) {
  static const uint8_t kVo[4] = {0, 0, 1, 1};
  if (n >= 29 && std::memcmp(b, kVo, 4) == 0) return 18;
  if (n >= 29 && std::memcmp(b + 10, kVo, 4) == 0) return 29;
  // Other encoders: the sequence, object and layer headers up to the first
  // group of VOPs or VOP, when the chunk begins with one of them.
  if (n < 4 || !IsMp4vHeaderCode(b[3])) return 0;
  return std::max(0, HeaderUnitsLength(b, n, false, IsMp4vHeaderCode));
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
  if (!data) return false;
  if (intraVop(0) || (len > 3 && data[3] == 0x01 && intraVop(18))) return true;
  // Headers of other lengths, or a group of VOPs, in front of the VOP.
  size_t unit = 0;
  if (NextStartCode(data, len, 0, false, &unit) != 0) return false;
  while (unit < len && (IsMp4vHeaderCode(data[unit]) || data[unit] == 0xB3)) {
    const size_t code = NextStartCode(data, len, unit + 1, false, &unit);
    if (code >= len) return false;
  }
  return intraVop(unit - 3);
}

}  // namespace zq
