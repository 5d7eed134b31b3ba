#include "korvane/marvex_avi_file.h"

#include <algorithm>
#include <cstring>

#include "korvane/debug_log.h"

namespace korvane {

namespace {
constexpr size_t kProbeBytes = 88;
constexpr size_t kVideoHeader = 5672, kAvHeader = 9896;
constexpr int64_t kVideoMovi = 5668, kAvMovi = 9892;
constexpr int kKeyFlag = 16;
constexpr int kMaxRate = 100;  // frames a second; a field above that is damage
constexpr int kTableSlack = 100;

uint32_t FourCC(const char* s) {
  uint32_t v;
  std::memcpy(&v, s, 4);
  return v;
}
const uint32_t kVideoChunk = FourCC("00dc"), kAudioChunk = FourCC("01wb");

uint32_t U32(const std::vector<uint8_t>& h, size_t at) {
  uint32_t v;
  std::memcpy(&v, h.data() + at, 4);
  return v;
}
uint16_t U16(const std::vector<uint8_t>& h, size_t at) {
  uint16_t v;
  std::memcpy(&v, h.data() + at, 2);
  return v;
}

#define AVI_LOG(fn, ...) DebugLog(fn, "MarvexAviFile", __LINE__, nullptr, this, __VA_ARGS__)
}  // namespace

CMarvexAviFile::~CMarvexAviFile() { Close(); }

int CMarvexAviFile::Close() {
  if (m_fp) std::fclose(m_fp);
  m_fp = nullptr;
  m_index.clear();
  m_keyOffsets.clear();
  m_nDuration = 0;
  return 1;
}

int CMarvexAviFile::Fail(const char* why) {
  AVI_LOG("CMarvexAviFile::Open", "%s", why);
  Close();
  return 0;
}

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
  std::vector<uint8_t> h(kProbeBytes);
  if (!ReadAt(0, h.data(), h.size())) return Fail("read avi file header failed. maybe bad avi file.");
  const uint32_t streams = U32(h, 56);
  if (streams != 1 && streams != 2) {
    AVI_LOG("CMarvexAviFile::Open", "avi_header.dwStreams = %u, maybe bad avi file.", streams);
    return Fail("bad stream count");
  }
  const bool av = streams == 2;
  m_kind = av ? kAviVideoAudioKind : kAviVideoOnlyKind;
  h.resize(av ? kAvHeader : kVideoHeader);
  if (!ReadAt(0, h.data(), h.size()))
    return Fail(av ? "read avi file av header failed. maybe bad avi file."
                   : "read avi file video header failed. maybe bad avi file."),
           0;
  // Where "movi" is: the header's figure when it is in bounds and really
  // points at "movi" (for a short one-stream file the figure, taken from the
  // file size, would land inside the data), else the fixed place.
  const int64_t movi = av ? kAvMovi : kVideoMovi;
  int64_t start = av ? int64_t(U32(h, 16)) + 16 : int64_t(U32(h, 4)) + 4;
  uint32_t code = 0;
  if (start > 19792 || start < 9892 || !ReadAt(start, &code, 4) || code != FourCC("movi")) start = movi;
  m_dataStart = start;
  m_dataEnd = m_dataStart + U32(h, size_t(movi - 4));
  m_pos = m_dataStart;

  std::memcpy(m_video, U32(h, 112) == FourCC("XVID") ? "MP4V" : "H264", 5);
  m_nWidth = static_cast<int>(U32(h, 64));
  m_nHeight = static_cast<int>(U32(h, 68));
  m_nBitRate = static_cast<int>(U32(h, 36) * 8);
  const uint32_t rate = U32(h, 132);
  m_nFrameRate = rate == 0 ? 25 : static_cast<int>(std::min<uint32_t>(rate, kMaxRate));
  if (av) {
    if (U32(h, 4360) == 1) {
      std::memcpy(m_audio, "G711", 5);
      m_nSampleRate = 8000;
      m_nBits = 16;
      m_nChannels = 1;
      m_nAudioBitRate = 64000;
    } else {
      std::memcpy(m_audio, "AAC", 4);
      m_nChannels = U16(h, 4422);
      m_nSampleRate = static_cast<int>(U32(h, 4424));
      m_nBits = 8 * m_nChannels;
      m_nAudioBitRate = m_nSampleRate * m_nChannels;
    }
  }

  // The index follows the data.
  uint32_t tag[2];
  if (!ReadAt(m_dataEnd, tag, sizeof tag) || tag[0] != FourCC("idx1")) {
    AVI_LOG("CMarvexAviFile::Open", "bad index flag: %x", tag[0]);
    return Fail("no index");
  }
  const uint64_t entries = tag[1] / sizeof(AVI_IDX1_ENTRY);
  if (int64_t(entries * sizeof(AVI_IDX1_ENTRY)) > m_fileSize - m_dataEnd - 8) return Fail("read index failed.");
  m_index.resize(entries);
  if (entries && std::fread(m_index.data(), sizeof(AVI_IDX1_ENTRY), entries, m_fp) != entries)
    return Fail("read index failed.");
  for (const AVI_IDX1_ENTRY& e : m_index) {
    if (e.dwChunkId == kVideoChunk) {
      if (m_firstVideo < 0) {
        m_firstVideo = int64_t(e.dwOffset) + m_dataStart;
        m_firstVideoSize = e.dwSize;
      }
      ++m_nVideoFrames;
    } else if (e.dwChunkId == kAudioChunk) {
      ++m_nAudioFrames;
    } else {
      continue;
    }
    m_dataLength = e.dwOffset;
  }
  if (m_firstVideo < 0) return Fail("not find video frame in index table return false!");
  m_nDuration = std::max(1, m_nVideoFrames / m_nFrameRate);
  AVI_LOG("CMarvexAviFile::Open", "video frame: %d, audio frame: %d, framerate: %d, duration: %d s", m_nVideoFrames,
          m_nAudioFrames, m_nFrameRate, m_nDuration);
  BuildKeyTable();
  if (!ReadConfig()) return Fail("codec configuration not found");
  m_dataStart += 4;
  m_pos = m_firstChunk = m_dataStart;
  std::fseek(m_fp, static_cast<long>(m_pos), SEEK_SET);
  return 1;
}

void CMarvexAviFile::BuildKeyTable() {
  m_keyOffsets.assign(size_t(m_nDuration) + kTableSlack, 0);
  size_t second = 0;
  uint32_t key = 0;
  int n = 0;
  for (const AVI_IDX1_ENTRY& e : m_index) {
    if (e.dwChunkId != kVideoChunk) continue;
    if (e.dwFlags & kKeyFlag) key = static_cast<uint32_t>(e.dwOffset + m_dataStart);
    if (second < m_keyOffsets.size()) m_keyOffsets[second] = key;
    if (n % m_nFrameRate == 0) ++second;
    ++n;
  }
}

bool CMarvexAviFile::ReadConfig() {
  // Only the first chunk's own bytes are searched.
  const int64_t data = m_firstVideo + 8;
  const uint32_t available = m_firstVideoSize;
  if (std::strcmp(m_video, "H264") == 0) {
    uint8_t b[256] = {};
    const size_t n = std::min<uint32_t>(sizeof b, available);
    if (!ReadAt(data, b, n)) {
      AVI_LOG("CMarvexAviFile::Open", "read sps and pps of H264 failed");
      return false;
    }
    static const uint8_t kPps[6] = {0, 0, 0, 1, 0x28, 0xCE};
    int len = 0;
    for (size_t o = 0; o + 6 <= n && o < 250; ++o)
      if (std::memcmp(b + o, kPps, 6) == 0) {
        len = static_cast<int>(o) + 8;
        AVI_LOG("CMarvexAviFile::Open", "found pps, offset = %d, config_len = %d", static_cast<int>(o), len);
        break;
      }
    if (len == 0) {
      len = m_nWidth >= 704 ? 114 : 86;
      AVI_LOG("CMarvexAviFile::Open", "pps not found, use default config len.");
    }
    m_nConfigLen = std::min(len, static_cast<int>(n));
    std::memcpy(m_config, b, size_t(m_nConfigLen));
    return true;
  }
  uint8_t b[29] = {};
  if (available < sizeof b || !ReadAt(data, b, sizeof b)) {
    AVI_LOG("CMarvexAviFile::Open", "read vol of MP4V failed");
    return false;
  }
  static const uint8_t kVo[4] = {0, 0, 1, 1};
  if (std::memcmp(b, kVo, 4) == 0) {
    m_nConfigLen = 18;
  } else if (std::memcmp(b + 10, kVo, 4) == 0) {
    m_nConfigLen = 29;
  } else {
    AVI_LOG("CMarvexAviFile::Open", "read vol of MP4V failed,not find flag 0x01010000");
    return false;
  }
  std::memcpy(m_config, b, size_t(m_nConfigLen));
  return true;
}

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
  if (second >= static_cast<unsigned>(m_nDuration)) {
    AVI_LOG("CMarvexAviFile::SeekTimeOffset", "CMarvexAviFile::SeekTimeOffset(): nTimeOffset=%u > m_nDuration = %d",
            second, m_nDuration);
    return -1;
  }
  if (m_keyOffsets.empty()) return -2;
  m_pos = m_keyOffsets[second];
  std::fseek(m_fp, static_cast<long>(m_pos), SEEK_SET);
  return 0;
}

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
  if (!data || len < 7 || data[0] != 0 || data[1] != 0 || data[2] != 0 || data[3] != 1) return 0;
  const int type = data[4] & 0x1F;
  return type >= 5 && type <= 8 ? 1 : 0;
}

int CMarvexAviFile::GetMediaFrame(unsigned char* buf, int room, int* isVideo, int* isKey) {
  if (!m_fp) return kNoFile;
  if (m_pos >= m_dataEnd) {
    AVI_LOG("CMarvexAviFile::GetMediaFrame", "CMarvexAviFile::GetMediaFrame() meida data reach end!!!");
    return kEnd;
  }
  std::fseek(m_fp, static_cast<long>(m_pos), SEEK_SET);
  uint8_t id[4];
  if (std::fread(id, 1, 4, m_fp) != 4) return kCut;
  uint32_t code;
  std::memcpy(&code, id, 4);
  int64_t at = m_pos;
  // Anything between chunks is passed over, byte by byte, within the data.
  while (code != kVideoChunk && code != kAudioChunk) {
    const int c = std::fgetc(m_fp);
    if (c == EOF || ++at + 4 > m_dataEnd) return kEnd;
    code = (code >> 8) | (uint32_t(c) << 24);
  }
  if (at != m_pos) AVI_LOG("CMarvexAviFile::GetMediaFrame", "skipped %lld bytes", static_cast<long long>(at - m_pos));
  uint32_t len;
  if (std::fread(&len, 4, 1, m_fp) != 1) return kCut;
  if (len > kMaxChunk || int64_t(len) > room) {
    AVI_LOG("CMarvexAviFile::GetMediaFrame", "CMarvexAviFile::GetMediaFrame() frame len = %u is too large!!!", len);
    return kTooLong;
  }
  if (std::fread(buf, 1, len, m_fp) != len) {
    AVI_LOG("CMarvexAviFile::GetMediaFrame", "CMarvexAviFile::GetMediaFrame() read frame failed!!!");
    return kCut;
  }
  m_pos = at + 8 + len;
  const int n = static_cast<int>(len);
  if (code == kAudioChunk) {
    *isVideo = 0;
    *isKey = 1;
    return n;
  }
  *isVideo = 1;
  if (std::strcmp(m_video, "H264") == 0)
    *isKey = IsH264KeyFrame(buf, n);
  else
    *isKey = (n > 4 && buf[3] == 0xB6 && buf[4] < 64) || (n > 22 && buf[3] == 0x01 && buf[21] == 0xB6 && buf[22] < 64);
  return n;
}

}  // namespace korvane
