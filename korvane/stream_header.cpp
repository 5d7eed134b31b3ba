/*
 * Turns the forms a stream description can arrive in into one media info record, and measures the
 * in-band header that may lead a frame. The size alone picks the form: older records are decoded
 * from base64 and read at fixed offsets, full records are copied whole, and other sizes are read
 * as an in-band header. Each description is built in a local record and stored only on success, so
 * a refusal leaves the caller's record as it was.
 */
#include "korvane/stream_header.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "korvane/base64.h"

namespace korvane {

namespace {

constexpr unsigned kOldVideoBytes = 316;  // OLD_VIDEO_STREAM_PARAM
constexpr unsigned kOldAudioBytes = 56;   // OLD_AUDIO_STREAM_PARAM
constexpr int kOldCodecAt = 4, kOldCodecBytes = 32;

// Copies the bytes, so the offset need not be aligned. All four must be there: the last words
// read, at 312 and 52, end exactly at the 316 and 56 bytes that DecodeOldRecord demands.
int32_t WordAt(const std::vector<char>& bytes, size_t at) {
  int32_t v;
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

// The older record's bytes from its base64 text; empty when they are fewer than `need`.
std::vector<char> DecodeOldRecord(const unsigned char* text, unsigned long size, unsigned need) {
  // 424 characters decode to at most 318 bytes and get room for 321.
  std::vector<char> bytes(size * 3 / 4 + 3);
  const unsigned n = Base64Decode(reinterpret_cast<const char*>(text), bytes.data(), static_cast<int>(size));
  if (n < need) return {};
  return bytes;
}

// The header's fields; false when fewer than its 44 bytes are there.
bool ReadInband(const unsigned char* header, unsigned long size, INBAND_STREAM_HEADER* out) {
  if (size < sizeof(INBAND_STREAM_HEADER)) return false;
  std::memcpy(out, header, sizeof *out);
  return true;
}

}  // namespace

// Only the leading characters count, so "MPEG4" gives 0 just as "MPEG" does.
int PlayerVideoCodecType(const char* name) {
  if (!name) return -1;
  if (std::strncmp(name, "MP4V", 4) == 0 || std::strncmp(name, "MPEG", 4) == 0) return 0;
  if (std::strncmp(name, "H264", 4) == 0 || std::strncmp(name, "H.264", 5) == 0) return 1;
  if (std::strncmp(name, "H265", 4) == 0 || std::strncmp(name, "H.265", 5) == 0) return 2;
  return -1;
}

int ReadVideoDescription(const unsigned char* header, unsigned long size, VIDEO_MEDIA_INFO* out) {
  if (!header || !out) return kVideoHeaderRefused;
  VIDEO_MEDIA_INFO info{};
  if (size == 421 || size == 424) {
    const std::vector<char> rec = DecodeOldRecord(header, size, kOldVideoBytes);
    if (rec.empty()) return kVideoHeaderRefused;
    // The name fills bytes 4 to 35, which puts the width at 36.
    std::memcpy(info.szCodecName, rec.data() + kOldCodecAt, kOldCodecBytes);
    info.nWidth = WordAt(rec, 36);
    info.nHeight = WordAt(rec, 40);
    info.nFrameRate = WordAt(rec, 44);
    info.nBitRate = WordAt(rec, 52);
    std::memcpy(info.byConfig, rec.data() + 56, sizeof info.byConfig);
    info.nConfigLen = WordAt(rec, 312);
  } else if (size == sizeof(VIDEO_MEDIA_INFO)) {
    std::memcpy(&info, header, sizeof info);
  } else {
    INBAND_STREAM_HEADER h;
    if (!ReadInband(header, size, &h)) return kVideoHeaderRefused;
    std::memcpy(info.szCodecName, h.szCodecName, sizeof h.szCodecName);
    info.nWidth = h.nWidthOrSampleRate;
    info.nHeight = h.nHeightOrBits;
    info.nColorFormat = h.nColorOrChannels;
    info.nFrameRate = h.nFrameRateOrFifth;
    info.nBitRate = h.nBitRate;
  }
  // A name copied in may lack its terminator, so the last byte is forced to zero.
  info.szCodecName[sizeof info.szCodecName - 1] = 0;
  *out = info;
  return 0;
}

// For the older record the bit rate is not read but set to rate times channels: 44100 and 2 give
// 88200.
int ReadAudioDescription(const unsigned char* header, unsigned long size, AUDIO_MEDIA_INFO* out) {
  if (!header || !out) return kAudioHeaderRefused;
  AUDIO_MEDIA_INFO info{};
  if (size == 74 || size == 76) {
    const std::vector<char> rec = DecodeOldRecord(header, size, kOldAudioBytes);
    if (rec.empty()) return kAudioHeaderRefused;
    std::memcpy(info.szCodecName, rec.data() + kOldCodecAt, kOldCodecBytes);
    info.nSampleRate = WordAt(rec, 36);
    info.nBitsPerSample = WordAt(rec, 40);
    info.nChannels = WordAt(rec, 44);
    info.nEncodeBits = WordAt(rec, 52);
    // In 64 bits: the record's words are the sender's, and an absurd pair is refused later, not overflowed here.
    info.nBitRate =
        static_cast<int32_t>(std::clamp<int64_t>(int64_t{info.nSampleRate} * info.nChannels, INT32_MIN, INT32_MAX));
  } else if (size == sizeof(AUDIO_MEDIA_INFO)) {
    std::memcpy(&info, header, sizeof info);
  } else {
    INBAND_STREAM_HEADER h;
    if (!ReadInband(header, size, &h)) return kAudioHeaderRefused;
    std::memcpy(info.szCodecName, h.szCodecName, sizeof h.szCodecName);
    info.nSampleRate = h.nWidthOrSampleRate;
    info.nBitsPerSample = h.nHeightOrBits;
    info.nChannels = h.nColorOrChannels;
    info.nEncodeBits = h.nFrameRateOrFifth;
    info.nBitRate = h.nBitRate;
  }
  info.szCodecName[sizeof info.szCodecName - 1] = 0;
  *out = info;
  return 0;
}

int InbandHeaderLength(const uint8_t* frame, unsigned long len) {
  uint32_t tag;
  if (!frame || len < sizeof tag) return 0;
  std::memcpy(&tag, frame, sizeof tag);
  if (tag != kInbandStreamTag) return 0;
  INBAND_STREAM_HEADER h;
  // The frame must hold the fixed 44 bytes before the length field is used. In a 100-byte frame,
  // lengths 44 to 100 are accepted; 43 or 101 gives -1, and so does a tagged frame of only 20
  // bytes.
  if (!ReadInband(frame, len, &h) || h.dwHeaderLen < sizeof h || h.dwHeaderLen > len) return -1;
  return static_cast<int>(h.dwHeaderLen);
}

}  // namespace korvane
