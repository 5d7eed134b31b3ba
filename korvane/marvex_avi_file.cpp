/*
 * Opens a recording, checks its header and index, and then hands out its chunks one at a time.
 * Open() derives the data range, the descriptions, the key-frame table and the codec
 * configuration, and any failure there closes the file again. m_pos is the state that reading and
 * seeking share: ReadChunk() starts at it and moves it on, SeekTimeOffset() sets it from the
 * table, and GetKeyFrameIndex() looks it up there. m_guard judges each chunk head before its
 * length is used and holds back pictures that depend on a lost one. There is no lock here, so
 * callers must keep these calls apart.
 */
#include "korvane/marvex_avi_file.h"

#include <algorithm>
#include <cstring>

#include "korvane/debug_log.h"

namespace korvane {

namespace {
using namespace zq;
constexpr int kMaxRate = 100;  // frames a second; a field above that is damage
constexpr int kTableSlack = 100;

// Only the pointer is passed on, so the caller must make sure that four bytes from at lie inside
// h.
uint32_t U32(const std::vector<uint8_t>& h, size_t at) { return MarvexU32(h.data(), at); }

#define AVI_LOG(fn, ...) DebugLog(fn, "MarvexAviFile", __LINE__, nullptr, this, __VA_ARGS__)
}  // namespace

CMarvexAviFile::~CMarvexAviFile() { Close(); }

// Can be repeated, as m_fp is cleared. The zero duration makes later seeks and index lookups
// refuse; the media descriptions stay until the next Open().
int CMarvexAviFile::Close() {
  if (m_fp) std::fclose(m_fp);
  m_fp = nullptr;
  m_index.clear();
  m_keyOffsets.clear();
  m_nDuration = 0;
  m_guard = MarvexChunkGuard();
  return 1;
}

int CMarvexAviFile::Fail(const char* why) {
  AVI_LOG("CMarvexAviFile::Open", "%s", why);
  Close();
  return 0;
}

// Leaves the file position just behind the bytes read, which the index read in Open() relies on.
// On false, dst may be partly filled.
bool CMarvexAviFile::ReadAt(int64_t at, void* dst, size_t n) {
  return at >= 0 && std::fseek(m_fp, static_cast<long>(at), SEEK_SET) == 0 && std::fread(dst, 1, n, m_fp) == n;
}

int CMarvexAviFile::Open(const char* path) {
  Close();
  std::memset(m_video, 0, sizeof m_video);
  std::memset(m_audio, 0, sizeof m_audio);
  m_nVideoFrames = m_nAudioFrames = m_nConfigLen = 0;
  m_nSampleRate = m_nBits = m_nChannels = m_nAudioBitRate = 0;
  m_firstVideo = -1;
  m_firstVideoSize = 0;
  m_dataLength = 0;
  if (!path || !(m_fp = std::fopen(path, "rb"))) return Fail("open avi file failed.");
  std::fseek(m_fp, 0, SEEK_END);
  m_fileSize = std::ftell(m_fp);
  // A short read comes first because the stream count in it decides how long the full header is.
  std::vector<uint8_t> h(kMarvexProbeBytes);
  if (!ReadAt(0, h.data(), h.size())) return Fail("read avi file header failed. maybe bad avi file.");
  const uint32_t streams = U32(h, 56);
  if (streams != 1 && streams != 2) {
    AVI_LOG("CMarvexAviFile::Open", "avi_header.dwStreams = %u, maybe bad avi file.", streams);
    return Fail("bad stream count");
  }
  const bool av = streams == 2;
  m_kind = av ? kAviVideoAudioKind : kAviVideoOnlyKind;
  h.resize(av ? kMarvexAvHeader : kMarvexVideoHeader);
  if (!ReadAt(0, h.data(), h.size()))
    return Fail(av ? "read avi file av header failed. maybe bad avi file."
                   : "read avi file video header failed. maybe bad avi file."),
           0;
  // Where "movi" is: the header's figure when it is in bounds and really
  // points at "movi" (for a short one-stream file the figure, taken from the
  // file size, would land inside the data), else the fixed place.
  const int64_t movi = av ? kMarvexAvMovi : kMarvexVideoMovi;
  int64_t start = av ? int64_t(U32(h, 16)) + 16 : int64_t(U32(h, 4)) + 4;
  uint32_t code = 0;
  // The bounds are tested first, so a wild figure is never used for a read.
  if (start > 19792 || start < 9892 || !ReadAt(start, &code, 4) || code != MarvexFourCC("movi")) start = movi;
  m_dataStart = start;
  // The list size stands in the four bytes before "movi" and counts from that code, so adding it
  // to the start gives the place where the index should begin.
  m_dataEnd = m_dataStart + U32(h, size_t(movi - 4));
  m_pos = m_dataStart;

  const MarvexAviDescription d = ParseMarvexAviHeader(h.data(), av);
  std::memcpy(m_video, d.video, sizeof d.video);
  m_nWidth = d.width;
  m_nHeight = d.height;
  m_nBitRate = d.bitRate;
  // The result lies between 1 and 100 (0 becomes 25, 250 becomes 100), so dividing by it below
  // cannot fail.
  m_nFrameRate = d.frameRateField == 0 ? 25 : static_cast<int>(std::min<uint32_t>(d.frameRateField, kMaxRate));
  std::memcpy(m_audio, d.audio, sizeof d.audio);
  m_nSampleRate = d.sampleRate;
  m_nBits = MarvexPcmBits(d);
  m_nChannels = d.channels;
  m_nAudioBitRate = d.audioBitRate;

  // The index follows the data.
  uint32_t tag[2];
  if (!ReadAt(m_dataEnd, tag, sizeof tag) || tag[0] != MarvexFourCC("idx1")) {
    AVI_LOG("CMarvexAviFile::Open", "bad index flag: %x", tag[0]);
    return Fail("no index");
  }
  // An incomplete entry at the end is dropped by the division. The size is held against what is
  // left of the file before the resize, so a damaged figure cannot ask for a huge table.
  const uint64_t entries = tag[1] / kMarvexIndexEntry;
  if (int64_t(entries * kMarvexIndexEntry) > m_fileSize - m_dataEnd - 8) return Fail("read index failed.");
  m_index.resize(entries);
  // Reads on from where the tag ended, without a seek.
  if (entries && std::fread(m_index.data(), kMarvexIndexEntry, entries, m_fp) != entries)
    return Fail("read index failed.");
  const MarvexIndexSummary sum = SummariseMarvexIndex(m_index.data(), m_index.size());
  m_nVideoFrames = sum.videoChunks;
  m_nAudioFrames = sum.audioChunks;
  m_dataLength = sum.lastOffset;
  if (sum.firstVideo >= 0) {
    // The summary's offsets count from the "movi" code, so m_dataStart must still point at it
    // here.
    m_firstVideo = sum.firstVideo + m_dataStart;
    m_firstVideoSize = sum.firstVideoSize;
  }
  if (m_firstVideo < 0) return Fail("not find video frame in index table return false!");
  // 1049 frames at 25 a second give 41 s; 10 frames would give 0 and are raised to 1, so an open
  // file has at least second 0 to seek to.
  m_nDuration = std::max(1, m_nVideoFrames / m_nFrameRate);
  AVI_LOG("CMarvexAviFile::Open", "video frame: %d, audio frame: %d, framerate: %d, duration: %d s", m_nVideoFrames,
          m_nAudioFrames, m_nFrameRate, m_nDuration);
  BuildKeyTable();
  if (!ReadConfig()) return Fail("codec configuration not found");
  m_guard = MarvexChunkGuard(m_index.data(), m_index.size(), m_dataStart, m_dataEnd);
  // Steps over the "movi" code to the first chunk head. The key table and the guard are built
  // before this, since both are given the position of the code itself.
  m_dataStart += 4;
  m_pos = m_firstChunk = m_dataStart;
  std::fseek(m_fp, static_cast<long>(m_pos), SEEK_SET);
  return 1;
}

// Needs the duration and frame rate to be set already. For 40 s it asks for up to 140 entries.
// Lookups index the table by any second below m_nDuration, so unless empty it must not be shorter
// than that.
void CMarvexAviFile::BuildKeyTable() {
  m_keyOffsets = BuildMarvexKeyTable(m_index.data(), m_index.size(), m_dataStart, m_nFrameRate,
                                     size_t(m_nDuration) + kTableSlack, static_cast<uint32_t>(m_dataStart));
}

// The first video chunk's data starts 8 bytes on, behind its id and length. The two codecs differ
// on failure: H.264 without a PPS goes on with a default length, while MPEG-4 without its header
// makes Open() fail.
bool CMarvexAviFile::ReadConfig() {
  // Only the first chunk's own bytes are searched.
  const int64_t data = m_firstVideo + 8;
  uint8_t b[256] = {};
  const size_t n = std::min<uint32_t>(sizeof b, m_firstVideoSize);
  const bool h264 = std::strcmp(m_video, "H264") == 0;
  if (!ReadAt(data, b, n)) {
    AVI_LOG("CMarvexAviFile::Open", h264 ? "read sps and pps of H264 failed" : "read vol of MP4V failed");
    return false;
  }
  if (h264) {
    int pps = -1;
    m_nConfigLen = MarvexH264ConfigLength(b, n, m_nWidth, &pps);
    if (pps >= 0)
      AVI_LOG("CMarvexAviFile::Open", "found pps, offset = %d, config_len = %d", pps, m_nConfigLen);
    else
      AVI_LOG("CMarvexAviFile::Open", "pps not found, use default config len.");
  } else if ((m_nConfigLen = MarvexMp4vConfigLength(b, n)) == 0) {
    AVI_LOG("CMarvexAviFile::Open", "read vol of MP4V failed,not find flag 0x01010000");
    return false;
  }
  // The length must stay within the 256 bytes that b and m_config both have.
  std::memcpy(m_config, b, size_t(m_nConfigLen));
  return true;
}

// Each pointer may be null, and that part is then left out.
int CMarvexAviFile::GetMediaInfo(char* kind, VIDEO_MEDIA_INFO* video, AUDIO_MEDIA_INFO* audio) {
  if (kind) *kind = static_cast<char>(m_kind);
  if (video) {
    *video = VIDEO_MEDIA_INFO{};
    std::memcpy(video->szCodecName, m_video, sizeof m_video);
    video->nWidth = m_nWidth;
    video->nHeight = m_nHeight;
    video->nFrameRate = m_nFrameRate;
    video->nBitRate = m_nBitRate;
    video->nConfigLen = m_nConfigLen;
    // The whole array is copied, and Open() does not clear m_config, so only the first nConfigLen
    // bytes have meaning.
    if (m_nConfigLen >= 1 && m_nConfigLen <= 256) std::memcpy(video->byConfig, m_config, sizeof m_config);
  }
  if (audio) {
    *audio = AUDIO_MEDIA_INFO{};
    std::memcpy(audio->szCodecName, m_audio, sizeof m_audio);
    audio->nSampleRate = m_nSampleRate;
    audio->nBitsPerSample = m_nBits;
    audio->nChannels = m_nChannels;
    audio->nEncodeBits = 8;
    audio->nBitRate = m_nAudioBitRate;
  }
  return 0;
}

int CMarvexAviFile::SeekTimeOffset(unsigned second) {
  if (!m_fp) {
    AVI_LOG("CMarvexAviFile::SeekTimeOffset", "CMarvexAviFile::SeekTimeOffset() file not open!!!");
    return -1;
  }
  // A negative second cast to unsigned by the caller becomes a huge number and is refused here
  // too.
  if (second >= static_cast<unsigned>(m_nDuration)) {
    AVI_LOG("CMarvexAviFile::SeekTimeOffset", "CMarvexAviFile::SeekTimeOffset(): nTimeOffset=%u > m_nDuration = %d",
            second, m_nDuration);
    return -1;
  }
  if (m_keyOffsets.empty()) return -2;
  m_pos = m_keyOffsets[second];
  // The guard follows the sequence of chunks, so it has to be told of a jump.
  m_guard.Moved();
  std::fseek(m_fp, static_cast<long>(m_pos), SEEK_SET);
  return 0;
}

// Finds the first second whose key frame is at or after m_pos. With entries 100, 500, 500, 900,
// position 300 gives 1, and so does 500 after a seek to second 2; beyond 900 the answer is -1.
int CMarvexAviFile::GetKeyFrameIndex() {
  if (m_nDuration == 0 || m_keyOffsets.empty()) return -1;
  for (int s = 0; s < m_nDuration; ++s) {
    if (m_keyOffsets[size_t(s)] < m_pos) continue;
    while (s > 0 && m_keyOffsets[size_t(s) - 1] == m_keyOffsets[size_t(s)]) --s;
    return s;
  }
  return -1;
}

int CMarvexAviFile::IsH264KeyFrame(const unsigned char* data, int len) {
  // The sign is tested before the cast, which would turn a negative length into a huge one.
  return len > 0 && IsMarvexH264Key(data, size_t(len)) ? 1 : 0;
}

// kAgain never reaches the caller: chunks passed over are skipped within the one call.
int CMarvexAviFile::GetMediaFrame(unsigned char* buf, int room, int* isVideo, int* isKey) {
  int r;
  while ((r = ReadChunk(buf, room, isVideo, isKey)) == kAgain) {
  }
  return r;
}

int CMarvexAviFile::ReadChunk(unsigned char* buf, int room, int* isVideo, int* isKey) {
  if (!m_fp) return kNoFile;
  if (m_pos + 8 > m_dataEnd) {  // the padding in front of the index is shorter than a chunk head
    AVI_LOG("CMarvexAviFile::GetMediaFrame", "CMarvexAviFile::GetMediaFrame() meida data reach end!!!");
    return kEnd;
  }
  uint32_t head[2];
  if (!ReadAt(m_pos, head, 4)) {
    AVI_LOG("CMarvexAviFile::GetMediaFrame", "CMarvexAviFile::GetMediaFrame() read flag failed!!!");
    return kCut;
  }
  if (!ReadAt(m_pos + 4, head + 1, 4)) {
    AVI_LOG("CMarvexAviFile::GetMediaFrame", "CMarvexAviFile::GetMediaFrame() read len failed!!!");
    return kCut;
  }
  const uint32_t code = head[0], len = head[1];
  const auto read = [this](int64_t at, void* dst, size_t n) { return ReadAt(at, dst, n); };
  if (!m_guard.Sound(m_pos, code, len, read)) {
    // Damage, or bytes between chunks: reading goes on at the next sound
    // chunk, never at a length the damage gives.
    const int64_t at = m_pos;
    // m_pos moves on before either return below, so the next call does not meet the same damage
    // again.
    m_pos = m_guard.Resync(at, read);
    AVI_LOG("CMarvexAviFile::GetMediaFrame", "chunk at %lld damaged, going on at %lld", static_cast<long long>(at),
            static_cast<long long>(m_pos));
    // An overlong picture or sound chunk is reported to the caller; other damage is skipped
    // silently apart from the log.
    if (len > kMaxChunk && (code == kMarvexVideoChunk || code == kMarvexAudioChunk)) {
      AVI_LOG("CMarvexAviFile::GetMediaFrame", "CMarvexAviFile::GetMediaFrame() frame len = %u is too large!!!", len);
      return kTooLong;
    }
    return kAgain;
  }
  const int64_t at = m_pos;
  // Compared in 64 bits, so a length above the int range does not turn negative and pass.
  if (int64_t(len) > room) {
    AVI_LOG("CMarvexAviFile::GetMediaFrame", "CMarvexAviFile::GetMediaFrame() frame len = %u is too large!!!", len);
    m_pos = at + 8 + int64_t(len);  // never read again
    return kTooLong;
  }
  // m_pos is still at this chunk's head, so another call would try the same chunk again.
  if (!ReadAt(at + 8, buf, len)) {
    AVI_LOG("CMarvexAviFile::GetMediaFrame", "CMarvexAviFile::GetMediaFrame() read frame failed!!!");
    return kCut;
  }
  // A chunk at 1000 with 101 bytes of data puts the next head at 1109.
  m_pos = at + 8 + len;
  const int n = static_cast<int>(len);
  // Sound returns before the lost-picture test, so it plays on while pictures are held back.
  if (code == kMarvexAudioChunk) {
    *isVideo = 0;
    *isKey = 1;
    return n;
  }
  // The key flag comes from the picture's own bytes, not from the index.
  const bool key =
      std::strcmp(m_video, "H264") == 0 ? IsMarvexH264Key(buf, size_t(n)) : IsMarvexMp4vKey(buf, size_t(n));
  // m_pos is already past this picture, so the next step reads the one after it; isVideo and isKey
  // stay unset.
  if (!m_guard.Hands(true, key)) return kAgain;  // drawn against a lost picture
  *isVideo = 1;
  *isKey = key ? 1 : 0;
  return n;
}

}  // namespace korvane
