/*
 * Opens one AVI recording and hands out its chunks in file order, with jumps between key frames.
 * Open has to succeed first: it reads the header, loads the index, and derives from it the
 * duration, the key-frame table, the codec configuration and the chunk guard. From then on m_pos
 * is the shared state: GetMediaFrame reads the chunk there and advances it, while the seek and
 * skip methods set it from the table. Jumps to a place to read from are also reported to m_guard,
 * which judges whether chunks are sound and whether a picture may be handed out.
 */
#include "silvang/marvex_avi_file.h"

#include <algorithm>
#include <cstring>

#include "silvang/debug_log.h"

namespace silvang {

namespace {
using namespace zq;
// Added to the whole seconds when the key table is requested: 250 video chunks at 25 per second
// ask for 10 + 100 = 110 entries.
constexpr size_t kTableSpare = 100;

uint32_t U32(const std::vector<uint8_t>& h, size_t at) { return MarvexU32(h.data(), at); }

#define AVI_LOG(fn, ...) DebugLog(fn, "marvex_avi_file", __LINE__, nullptr, this, __VA_ARGS__)
}  // namespace

CMarvexAviFile::~CMarvexAviFile() { Close(); }

// Leaves the description, frame rate and configuration bytes alone; Open itself clears the
// description and the configuration length. A second call finds m_fp null and just clears again.
void CMarvexAviFile::Close() {
  if (m_fp) std::fclose(m_fp);
  m_fp = nullptr;
  m_path.clear();
  m_index.clear();
  m_keyTable.clear();
  m_nDuration = m_nVideoChunks = m_nAudioChunks = 0;
  m_lastOffset = 0;
  m_dataStart = m_dataEnd = m_pos = 0;
  m_guard = MarvexChunkGuard();
}

// Returns 0 so that Open can return it directly. With close false the file stays open and the
// header's facts remain, but the key table is still empty, so SeekTimeOffset answers -2.
int CMarvexAviFile::Fail(const char* why, bool close) {
  AVI_LOG("CMarvexAviFile::Open", "%s", why);
  if (close) {
    Close();
  } else {
    m_path.clear();
    m_pos = m_dataStart;
  }
  return 0;
}

// All or nothing: in a 100 byte file, 10 bytes at 90 are read, while 11 are refused before any
// seek. It moves the stdio cursor but not m_pos.
bool CMarvexAviFile::ReadAt(int64_t at, void* dst, size_t n) {
  return m_fp && at >= 0 && at + int64_t(n) <= m_fileSize && std::fseek(m_fp, long(at), SEEK_SET) == 0 &&
         std::fread(dst, 1, n, m_fp) == n;
}

int CMarvexAviFile::Open(const char* path) {
  Close();
  m_desc = MarvexAviDescription{};
  m_nConfigLen = 0;
  if (!path || !(m_fp = std::fopen(path, "rb"))) return Fail("open avi file failed.", true);
  std::fseek(m_fp, 0, SEEK_END);
  // Needed before the first ReadAt, which checks each range against this size.
  m_fileSize = std::ftell(m_fp);
  std::vector<uint8_t> h(kMarvexProbeBytes);
  if (!ReadAt(0, h.data(), h.size())) return Fail("read avi file header failed. maybe bad avi file.", true);
  // The stream count decides how long the header is, so a short probe is read first and the whole
  // header afterwards, again from offset 0.
  const uint32_t streams = U32(h, 56);
  if (streams != 1 && streams != 2) {
    AVI_LOG("CMarvexAviFile::Open", "avi_header.dwStreams = %u, maybe bad avi file.", streams);
    return Fail("bad stream count", true);
  }
  const bool av = streams == 2;
  m_kind = av ? kVideoAudio : kVideoOnly;
  h.resize(av ? kMarvexAvHeader : kMarvexVideoHeader);
  if (!ReadAt(0, h.data(), h.size()))
    return Fail(av ? "read avi file av header failed. maybe bad avi file."
                   : "read avi file video header failed. maybe bad avi file.",
                true);
  m_desc = ParseMarvexAviHeader(h.data(), av);
  // A zero field means 25 here, so m_nFrameRate is at least 1 and the duration division below
  // cannot divide by zero.
  const uint32_t rate = m_desc.frameRateField == 0 ? 25 : m_desc.frameRateField;
  if (rate > kMarvexMaxFrameRate) {  // no recorder writes it: damage
    AVI_LOG("CMarvexAviFile::Open", "frame rate %u out of range", rate);
    return Fail("bad frame rate", true);
  }
  m_nFrameRate = int(rate);
  m_dataStart = av ? kMarvexAvMovi : kMarvexVideoMovi;
  // The length of the data stands in the 4 bytes just before m_dataStart and is counted from
  // m_dataStart.
  m_dataEnd = m_dataStart + U32(h, size_t(m_dataStart - 4));
  m_pos = m_dataStart;
  m_path = path;

  uint32_t tag[2] = {};
  if (!ReadAt(m_dataEnd, tag, sizeof tag)) return Fail("read index flag failed.", false);
  if (tag[0] != MarvexFourCC("idx1")) {
    AVI_LOG("CMarvexAviFile::Open", "bad index flag: %x", tag[0]);
    return Fail("no index", false);
  }
  // The index can be no larger than what follows it in the file.
  const uint64_t entries = tag[1] / kMarvexIndexEntry;
  // Checked before the resize, so a damaged length cannot ask for a huge table. The 8 bytes are
  // the index tag and its length.
  if (int64_t(entries * kMarvexIndexEntry) > m_fileSize - m_dataEnd - 8) return Fail("read index failed.", false);
  m_index.resize(entries);
  if (entries && !ReadAt(m_dataEnd + 8, m_index.data(), entries * kMarvexIndexEntry))
    return Fail("read index failed.", false);

  const MarvexIndexSummary sum = SummariseMarvexIndex(m_index.data(), m_index.size());
  m_nVideoChunks = sum.videoChunks;
  m_nAudioChunks = sum.audioChunks;
  m_lastOffset = sum.lastOffset;
  // Whole seconds, rounded down: 260 video chunks at 25 per second give 10, and the last 10
  // pictures add nothing.
  m_nDuration = m_nVideoChunks / m_nFrameRate;
  AVI_LOG("CMarvexAviFile::Open", "video frame: %d, audio frame: %d, framerate: %d, duration: %d s", m_nVideoChunks,
          m_nAudioChunks, m_nFrameRate, m_nDuration);
  if (sum.firstVideo < 0) return Fail("not find video frame in index table return false!", true);
  // Before the first key frame the table points at the first chunk.
  m_keyTable = BuildMarvexKeyTable(m_index.data(), m_index.size(), m_dataStart, m_nFrameRate,
                                   size_t(m_nDuration) + kTableSpare, uint32_t(m_dataStart + 4));
  // Index offsets lead to the chunk head; 8 skips its id and length to reach the data.
  if (!ReadConfig(m_dataStart + sum.firstVideo + 8, sum.firstVideoSize)) return Fail("no codec configuration", true);
  m_guard = MarvexChunkGuard(m_index.data(), m_index.size(), m_dataStart, m_dataEnd);
  // Moved only now, because the index offsets, the key table and the guard were all worked out
  // from the unmoved start. Moving it earlier would shift them by 4 bytes.
  m_dataStart += 4;
  m_pos = m_dataStart;
  return 1;
}

// Keeps the leading bytes of the first video chunk as the codec configuration. For H264 a missing
// PPS is no failure and the helper's length is used; for MPEG-4 a length of 0 makes Open fail.
bool CMarvexAviFile::ReadConfig(int64_t chunkData, uint32_t chunkSize) {
  // Only the first chunk's own bytes (and what the file holds) are searched.
  const bool h264 = std::strcmp(m_desc.video, "H264") == 0;
  uint8_t b[256] = {};
  size_t n = std::min<size_t>(sizeof b, chunkSize);
  // With data at 1000, a chunk of 300 and a file of 1100 bytes, n goes from 256 down to 100.
  if (chunkData + int64_t(n) > m_fileSize) n = chunkData < m_fileSize ? size_t(m_fileSize - chunkData) : 0;
  if (n == 0 || !ReadAt(chunkData, b, n)) {
    AVI_LOG("CMarvexAviFile::Open", h264 ? "read sps and pps of H264 failed" : "read vol of MP4V failed");
    return false;
  }
  if (h264) {
    int pps = -1;
    m_nConfigLen = MarvexH264ConfigLength(b, n, m_desc.width, &pps);
    if (pps >= 0)
      AVI_LOG("CMarvexAviFile::Open", "found pps, offset = %d, config_len = %d", pps, m_nConfigLen);
    else
      AVI_LOG("CMarvexAviFile::Open", "pps not found, use default config len.");
  } else {
    m_nConfigLen = MarvexMp4vConfigLength(b, n);
    if (m_nConfigLen == 0) {
      AVI_LOG("CMarvexAviFile::Open", "read vol of MP4V failed,not find flag 0x01010000");
      return false;
    }
  }
  std::memcpy(m_config, b, size_t(m_nConfigLen));
  return true;
}

// Null pointers are skipped. The records are zeroed before filling, so fields not set here read as
// 0.
void CMarvexAviFile::GetMediaInfo(int* kind, VIDEO_STREAM_PARAM* video, AUDIO_STREAM_PARAM* audio) const {
  if (kind) *kind = m_kind;
  if (video) {
    *video = VIDEO_STREAM_PARAM{};
    std::memcpy(video->codec, m_desc.video, sizeof m_desc.video);
    video->width = m_desc.width;
    video->height = m_desc.height;
    video->framerate = m_nFrameRate;
    video->bitrate = m_desc.bitRate;
    // Outside 1 to 256 nothing is copied and vol_length stays 0, which tells the decoder there is
    // no separate configuration.
    if (m_nConfigLen >= 1 && m_nConfigLen <= 256) {
      std::memcpy(video->vol_data, m_config, size_t(m_nConfigLen));
      video->vol_length = m_nConfigLen;
    }
  }
  if (audio) {
    *audio = AUDIO_STREAM_PARAM{};
    std::memcpy(audio->codec, m_desc.audio, sizeof m_desc.audio);
    audio->samplerate = m_desc.sampleRate;
    audio->bitspersample = MarvexPcmBits(m_desc);
    audio->channels = m_desc.channels;
    audio->framerate = 8;
    audio->bitrate = m_desc.audioBitRate;
  }
}

// isVideo and isKey are written only when a length is returned. The buffer may already hold the
// bytes of a picture that is then refused with 0.
int CMarvexAviFile::GetMediaFrame(uint8_t* buffer, int size, int* isVideo, int* isKey) {
  if (!m_fp) {
    AVI_LOG("CMarvexAviFile::GetMediaFrame", "CMarvexAviFile::GetMediaFrame() file not open!!!");
    return -1;
  }
  // The 0xFF padding before the index is shorter than a chunk head.
  if (m_pos + 8 > m_dataEnd) {
    AVI_LOG("CMarvexAviFile::GetMediaFrame", "CMarvexAviFile::GetMediaFrame() meida data reach end!!!");
    return -2;
  }
  // The id and the length in one read: a short one is the length's failure.
  uint32_t head[2];
  if (!ReadAt(m_pos, head, sizeof head)) {
    AVI_LOG("CMarvexAviFile::GetMediaFrame", "CMarvexAviFile::GetMediaFrame() read len failed!!!");
    // Makes the next call report the end of the data instead of failing on the same head again.
    m_pos = m_dataEnd;
    return 0;
  }
  const uint32_t len = head[1];
  const int64_t data = m_pos + 8;
  // Lends the guard ReadAt, so its probing keeps to the same file bounds.
  const auto read = [this](int64_t at, void* dst, size_t n) { return ReadAt(at, dst, n); };
  if (!m_guard.Sound(m_pos, head[0], len, read)) {
    // Damage (a chunk of another kind among them): reading goes on at the
    // next sound chunk, never at a length the damage gives.
    const int64_t at = m_pos;
    m_pos = m_guard.Resync(at, read);
    AVI_LOG("CMarvexAviFile::GetMediaFrame", "chunk at %lld damaged, going on at %lld", static_cast<long long>(at),
            static_cast<long long>(m_pos));
    // The position has already moved on; this only chooses between -3 for an oversized length and
    // 0 for other damage.
    if (len > uint32_t(kMaxFrame)) {
      AVI_LOG("CMarvexAviFile::GetMediaFrame", "CMarvexAviFile::GetMediaFrame() frame len = %u is too large!!!", len);
      return -3;
    }
    return 0;
  }
  // Past the chunk in every case: one refused is never read again.
  m_pos = data + int64_t(len);
  // A chunk of exactly size bytes still fits.
  if (int64_t(len) > size) {
    AVI_LOG("CMarvexAviFile::GetMediaFrame", "CMarvexAviFile::GetMediaFrame() frame len = %u is too large!!!", len);
    return -3;
  }
  if (!ReadAt(data, buffer, len)) {
    AVI_LOG("CMarvexAviFile::GetMediaFrame", "CMarvexAviFile::GetMediaFrame() read frame failed!!!");
    return 0;
  }
  const bool video = head[0] == kMarvexVideoChunk;
  // Sound chunks count as key without a look at their bytes; pictures are examined by the syntax
  // of their codec.
  const bool key =
      !video || (std::strcmp(m_desc.video, "H264") == 0 ? IsMarvexH264Key(buffer, len) : IsMarvexMp4vKey(buffer, len));
  if (!m_guard.Hands(video, key)) return 0;  // a picture drawn against one lost
  *isVideo = video ? 1 : 0;
  *isKey = key ? 1 : 0;
  return int(len);
}

// The second is used directly as table index, so a duration of 10 accepts 0 to 9.
int CMarvexAviFile::SeekTimeOffset(int second) {
  if (!m_fp) {
    AVI_LOG("CMarvexAviFile::SeekTimeOffset", "CMarvexAviFile::SeekTimeOffset() file not open!!!");
    return -1;
  }
  if (m_keyTable.empty()) {
    AVI_LOG("CMarvexAviFile::SeekTimeOffset", "CMarvexAviFile::SeekTimeOffset() m_nVideoKeyFrameOffset==NULL!!!");
    return -2;
  }
  if (second < 0 || second >= m_nDuration) {
    AVI_LOG("CMarvexAviFile::SeekTimeOffset", "CMarvexAviFile::SeekTimeOffset(): nTimeOffset=%d > m_nDuration = %d",
            second, m_nDuration);
    return -1;
  }
  m_pos = m_keyTable[size_t(second)];
  m_guard.Moved();
  return 0;
}

int CMarvexAviFile::MoveNextKeyFrame() {
  if (m_pos >= m_dataEnd) {
    AVI_LOG("CMarvexAviFile::MoveNextKeyFrame", "CMarvexAviFile::MoveNextKeyFrame() meida data reach end!!!");
    return -2;
  }
  if (m_keyTable.empty()) {
    AVI_LOG("CMarvexAviFile::MoveNextKeyFrame", "CMarvexAviFile::MoveNextKeyFrame(): m_nVideoKeyFrameOffset = NULL!!!");
    return -3;
  }
  // Strictly greater, so seconds sharing the current key frame are passed over: with entries 5000,
  // 5000, 9000 and m_pos at 5000 the result is 9000. Relies on ascending entries.
  for (uint32_t at : m_keyTable)
    if (int64_t(at) > m_pos) {
      m_pos = at;
      m_guard.Moved();
      return 0;
    }
  return -4;
}

int CMarvexAviFile::MovePrevKeyFrame() {
  if (m_pos <= m_dataStart) {
    AVI_LOG("CMarvexAviFile::MovePrevKeyFrame", "CMarvexAviFile::MovePrevKeyFrame() meida data reach start!!!");
    return -2;
  }
  if (m_nDuration <= 1 || m_keyTable.empty()) return 0;
  int64_t found = -1;
  // The last match wins: with 5000, 9000 and 14000 for seconds 1 to 3 and m_pos at 12000, found
  // ends at 9000. Without a match the position stays and the result is still 0.
  for (size_t s = 1; s < size_t(m_nDuration) && s < m_keyTable.size(); ++s)
    if (int64_t(m_keyTable[s]) < m_pos) found = m_keyTable[s];
  if (found >= 0) {
    m_pos = found;
    m_guard.Moved();
  }
  return 0;
}

// Moves forward only. The result is 1 when a second is out of range or both seconds share a key
// frame, and 0 even if the position was already past the target.
int CMarvexAviFile::SkipFrame(int from, int to) {
  if (m_pos >= m_dataEnd) {
    AVI_LOG("CMarvexAviFile::SkipFrame", "CMarvexAviFile::MoveNextKeyFrame() meida data reach end!!!");
    return -2;
  }
  if (m_keyTable.empty()) {
    AVI_LOG("CMarvexAviFile::SkipFrame", "CMarvexAviFile::MoveNextKeyFrame(): m_nVideoKeyFrameOffset = NULL!!!");
    return -3;
  }
  // The range tests must stay ahead of the comparison, which uses both values as subscripts.
  if (from <= 0 || to <= 0 || from >= m_nDuration || to >= m_nDuration ||
      m_keyTable[size_t(to)] == m_keyTable[size_t(from)])
    return 1;
  if (m_pos < int64_t(m_keyTable[size_t(to)])) {
    m_pos = m_keyTable[size_t(to)];
    m_guard.Moved();
  } else {
    AVI_LOG("CMarvexAviFile::SkipFrame", "CMarvexAviFile::SkipFrame(%d,%d)", from, to);
  }
  return 0;
}

// Rounds up to the first second whose entry is at or after m_pos: entries 100, 5000, 9000 and
// position 6000 give 2. Past the last entry the result is -1.
int CMarvexAviFile::GetCurrentSecond() const {
  if (m_keyTable.empty()) return -1;
  for (size_t s = 0; s < m_keyTable.size(); ++s) {
    if (int64_t(m_keyTable[s]) < m_pos) continue;
    while (s > 0 && m_keyTable[s - 1] == m_keyTable[s]) --s;
    return int(s);
  }
  return -1;
}

void CMarvexAviFile::SeekDataStart() {
  m_pos = m_dataStart;
  m_guard.Moved();
}
// Nothing is read from here, since GetMediaFrame answers -2; the jumps that lead back tell the
// guard themselves.
void CMarvexAviFile::SeekDataEnd() { m_pos = m_dataEnd; }

// Distance from the data start relative to the last index offset: position 30003, start 10004 and
// last offset 40000 give 20000 / 40000 = 0.5. There is no upper limit, so it can pass 1 at the
// data end.
double CMarvexAviFile::GetProgress() const {
  if (!m_fp || m_lastOffset == 0) return 0;
  const double r = double(m_pos + 1 - m_dataStart) / double(m_lastOffset);
  return r > 0 ? r : 0;
}

}  // namespace silvang
