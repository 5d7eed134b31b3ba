// Reader of the platform's AVI recordings for local playback: the fixed
// header (5672 bytes video only, 9896 with sound), the "idx1" index and the
// per-second key-frame table built from it, the codec configuration at the
// first video chunk, then chunks one by one while the playback thread moves
// around (seek to a second, next/previous key frame, skip ahead).
//
// Threads: the file playback thread calls everything; the control opens and
// closes it while that thread is stopped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/marvex_avi.h"
#include "common/marvex_chunk_guard.h"
#include "common/stream_param.h"

namespace silvang {

using namespace zqcommon;

class CMarvexAviFile {
 public:
  static constexpr int kVideoOnly = 16, kVideoAudio = 17;
  static constexpr int kMaxFrame = int(zq::kMarvexMaxChunk);

  CMarvexAviFile() = default;
  ~CMarvexAviFile();
  CMarvexAviFile(const CMarvexAviFile&) = delete;
  CMarvexAviFile& operator=(const CMarvexAviFile&) = delete;

  // 1 opened, 0 not (the reason is logged).
  int Open(const char* path);
  void Close();
  void GetMediaInfo(int* kind, VIDEO_STREAM_PARAM* video, AUDIO_STREAM_PARAM* audio) const;
  int GetDuration() const { return m_nDuration; }
  int GetFrameRate() const { return m_nFrameRate; }
  // The next chunk into buffer: its length (isVideo, isKey set); 0 a read
  // failure, damage or a chunk of another kind, or a picture before the key
  // picture that follows a lost one (passed over); -1 no file; -2 end of the
  // data; -3 longer than kMaxFrame or than size (passed over: the next call
  // reads the next sound chunk).
  int GetMediaFrame(uint8_t* buffer, int size, int* isVideo, int* isKey);
  int SeekTimeOffset(int second);
  int MoveNextKeyFrame();
  int MovePrevKeyFrame();
  int SkipFrame(int fromSecond, int toSecond);
  int GetCurrentSecond() const;
  void SeekDataStart();
  void SeekDataEnd();
  double GetProgress() const;

  // For tests and the playback thread.
  const std::vector<uint32_t>& KeyTable() const { return m_keyTable; }
  int64_t Position() const { return m_pos; }
  int64_t DataStart() const { return m_dataStart; }

 private:
  int Fail(const char* why, bool close);
  bool ReadAt(int64_t at, void* dst, size_t n);
  bool ReadConfig(int64_t chunkData, uint32_t chunkSize);

  std::string m_path;
  std::FILE* m_fp = nullptr;
  int64_t m_fileSize = 0;
  int m_kind = 0;
  zq::MarvexAviDescription m_desc;
  int m_nFrameRate = 0;
  uint8_t m_config[256] = {};
  int m_nConfigLen = 0;
  int64_t m_dataStart = 0, m_dataEnd = 0, m_pos = 0;
  std::vector<zq::MarvexIndexEntry> m_index;
  int m_nVideoChunks = 0, m_nAudioChunks = 0, m_nDuration = 0;
  uint32_t m_lastOffset = 0;
  std::vector<uint32_t> m_keyTable;
  zq::MarvexChunkGuard m_guard;
};

}  // namespace silvang
