// Reader of the platform's AVI recordings ("-vv.avi" video only, "-av.avi"
// video and sound): a fixed header of 5672 or 9896 bytes, "00dc" and "01wb"
// chunks, and the "idx1" index, from which it builds a table of key-frame
// positions per second for seeking.
//
// Threads: the file thread reads frames; seeks come from the host's threads
// (the caller serialises them).
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/marvex_avi.h"
#include "common/marvex_chunk_guard.h"
#include "common/media_info.h"

namespace korvane {


constexpr int kAviVideoOnlyKind = 16;
constexpr int kAviVideoAudioKind = 17;

class CMarvexAviFile {
 public:
  static constexpr int kMaxChunk = int(zq::kMarvexMaxChunk);  // every chunk the recorder writes
  // GetMediaFrame results besides a length.
  static constexpr int kNoFile = -1, kEnd = -2, kTooLong = -3, kCut = -4;

  CMarvexAviFile() = default;
  ~CMarvexAviFile();
  CMarvexAviFile(const CMarvexAviFile&) = delete;
  CMarvexAviFile& operator=(const CMarvexAviFile&) = delete;

  // 1 opened, 0 not (the reason is logged).
  int Open(const char* path);
  int Close();
  // kind 16 or 17 and the two descriptions; 0.
  int GetMediaInfo(char* kind, VIDEO_MEDIA_INFO* video, AUDIO_MEDIA_INFO* audio);
  // Moves to the last key frame at or before that second: 0; -1 no file or
  // second not below the duration; -2 no key-frame table.
  int SeekTimeOffset(unsigned second);
  // The next chunk into buf (room bytes): its length, with *isVideo and *isKey;
  // kNoFile, kEnd (no more data), kTooLong (longer than kMaxChunk or room: the
  // chunk is passed over, the next call reads the next sound chunk) or kCut
  // (the file ends inside a chunk). Damage and bytes between chunks are passed
  // over, and so are the pictures after a lost one up to the next key picture.
  int GetMediaFrame(unsigned char* buf, int room, int* isVideo, int* isKey);
  // The second of the key-frame table at the current position; -1 when none.
  int GetKeyFrameIndex();
  static int IsH264KeyFrame(const unsigned char* data, int len);

  int Duration() const { return m_nDuration; }
  int FrameRate() const { return m_nFrameRate; }
  int VideoFrames() const { return m_nVideoFrames; }
  int AudioFrames() const { return m_nAudioFrames; }
  int64_t Position() const { return m_pos; }
  int64_t FirstChunk() const { return m_firstChunk; }
  int64_t DataLength() const { return m_dataLength; }
  int ConfigLength() const { return m_nConfigLen; }
  const uint8_t* Config() const { return m_config; }

 private:
  int Fail(const char* why);  // logs, closes, 0
  // GetMediaFrame's one step; kAgain: a chunk passed over, read the next.
  static constexpr int kAgain = -100;
  int ReadChunk(unsigned char* buf, int room, int* isVideo, int* isKey);
  bool ReadAt(int64_t at, void* dst, size_t n);
  bool ReadConfig();
  void BuildKeyTable();

  std::FILE* m_fp = nullptr;
  char m_video[32] = {};
  int m_nWidth = 0, m_nHeight = 0, m_nFrameRate = 0, m_nBitRate = 0;
  uint8_t m_config[256] = {};
  int m_nConfigLen = 0;
  char m_audio[32] = {};
  int m_nSampleRate = 0, m_nBits = 0, m_nChannels = 0, m_nAudioBitRate = 0;
  int m_kind = 0;
  int64_t m_dataStart = 0, m_pos = 0, m_dataEnd = 0, m_fileSize = 0;
  std::vector<zq::MarvexIndexEntry> m_index;
  int m_nVideoFrames = 0, m_nAudioFrames = 0;
  std::vector<uint32_t> m_keyOffsets;  // per second
  int m_nDuration = 0;
  int64_t m_firstChunk = 0;
  int64_t m_firstVideo = -1;  // the first video chunk's id position
  uint32_t m_firstVideoSize = 0;
  int64_t m_dataLength = 0;
  zq::MarvexChunkGuard m_guard;
};

}  // namespace korvane
