// Pure parsing pieces of the platform's AVI recordings, shared by the readers
// of Korvane and Silvang: the stream descriptions of the fixed header, the
// "idx1" index summary, the per-second key-frame table, the codec
// configuration at the first video chunk and the key-frame tests of a chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zq {

constexpr size_t kMarvexProbeBytes = 88;
constexpr size_t kMarvexVideoHeader = 5672, kMarvexAvHeader = 9896;
constexpr int64_t kMarvexVideoMovi = 5668, kMarvexAvMovi = 9892;
constexpr size_t kMarvexIndexEntry = 16;
constexpr uint32_t kMarvexKeyFlag = 16;
// The longest chunk of a recording, the same on both sides: the recorder
// writes none longer (the packet sorter's frame limit, which the decoders
// take too) and the readers take every chunk up to it; a longer one is
// damage, passed over.
constexpr uint32_t kMarvexMaxChunk = 0x200000;
// The fastest frame rate a recording declares, the same on both sides: the
// recorder writes no faster one and Silvang's reader plays every rate up to
// it (its pacing of 900 / rate ms a frame keeps no faster one).
constexpr uint32_t kMarvexMaxFrameRate = 900;

uint32_t MarvexFourCC(const char* s);
// A little-endian 32-bit field of the header at that offset.
uint32_t MarvexU32(const uint8_t* bytes, size_t at);
extern const uint32_t kMarvexVideoChunk, kMarvexAudioChunk;

// What the fixed header (the full 5672 or 9896 bytes) says.
struct MarvexAviDescription {
  char video[8] = {};  // "MP4V" (handler "XVID") or "H264"
  int width = 0, height = 0;
  uint32_t frameRateField = 0;  // as stored; each reader decides what it accepts
  int bitRate = 0;
  char audio[8] = {};  // "G711", "AAC" or empty
  int sampleRate = 0, bits = 0, channels = 0, audioBitRate = 0;
};
MarvexAviDescription ParseMarvexAviHeader(const uint8_t* header, bool withAudio);
// Bits per sample of the PCM the recording's sound decodes to, what a sound
// output is opened with: 16 for G.711 and AAC alike (the header's AAC figure,
// channels x 8, would play a mono recording as noise at twice its length); 0
// without sound.
int MarvexPcmBits(const MarvexAviDescription& d);

// One entry of "idx1" as stored: chunk id, flags, offset from "movi", size.
struct MarvexIndexEntry {
  uint32_t id, flags, offset, size;
};
static_assert(sizeof(MarvexIndexEntry) == kMarvexIndexEntry);

struct MarvexIndexSummary {
  int videoChunks = 0, audioChunks = 0;
  int64_t firstVideo = -1;  // offset from "movi" of the first video chunk's id
  uint32_t firstVideoSize = 0;
  uint32_t lastOffset = 0;  // of the last video or audio entry
};
MarvexIndexSummary SummariseMarvexIndex(const MarvexIndexEntry* entries, size_t count);

// table[s]: the file position of the latest key frame as of video entry
// s x frameRate; before any key frame, firstPosition. slots entries.
std::vector<uint32_t> BuildMarvexKeyTable(const MarvexIndexEntry* entries, size_t count, int64_t dataStart,
                                          int frameRate, size_t slots, uint32_t firstPosition);

// The configuration length in the first video chunk's leading bytes. H.264:
// up to and with the picture parameter set 00 00 00 01 28 CE (+ 4 bytes); for
// other parameter sets, the whole SPS, PPS, SEI and delimiter units in front of
// the first other unit (0 when that is under 18 bytes); data that does not
// begin with a start code: 114 for widths above 703, 86 otherwise (never more
// than n). MPEG-4: 18 or 29 bytes by where the video object 00 00 01 01
// starts; else the whole header units (sequence, object, layer, user data) in
// front of the first group of VOPs or VOP; 0 when there are none.
int MarvexH264ConfigLength(const uint8_t* b, size_t n, int width, int* ppsOffset);
int MarvexMp4vConfigLength(const uint8_t* b, size_t n);

bool IsMarvexH264Key(const uint8_t* data, size_t len);
// An intra VOP at the start, or behind header units or a group of VOPs.
bool IsMarvexMp4vKey(const uint8_t* data, size_t len);

}  // namespace zq
