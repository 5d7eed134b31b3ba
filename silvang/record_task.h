// Records the stream the control plays into one of the platform's AVI files:
// the header block (avi_header.h), "00dc"/"01wb" chunks in arrival order
// (the first video chunk carries the codec configuration in front of the
// first key frame), 0xFF padding to a multiple of 4 and the "idx1" index.
//
// Threads: the frame operations come from the control's receive threads,
// RecordBegin/RecordEnd from its apartment thread; all take m_lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "silvang/avi_header.h"

namespace silvang {

// Told when a recording ends (code 21): "record end", or kRecordWriteFailed
// when the disk refused a write and the recording lost its tail or ended early.
constexpr int kRecordEndEvent = 21;
constexpr const char* kRecordWriteFailed = "record end, write failed";

class CRecordNotify {
 public:
  virtual void OnRecordEvent(int code, const char* text) = 0;

 protected:
  ~CRecordNotify() = default;
};

struct AVI_IDX1_ENTRY {
  char id[4];
  uint32_t flags;  // 16: key frame (every audio chunk)
  uint32_t offset;
  uint32_t length;
};
static_assert(sizeof(AVI_IDX1_ENTRY) == 16);

// The recorder's reading of a storage base: a name ending in ".avi" (within its
// last six characters) is the file itself, anything else a folder for it.
bool IsRecordingFileName(const std::string& base);

class CRecordTask {
 public:
  static constexpr int kMaxVolData = 256;

  explicit CRecordTask(const RECORD_TASK_PARAM& param);
  ~CRecordTask();
  CRecordTask(const CRecordTask&) = delete;
  CRecordTask& operator=(const CRecordTask&) = delete;

  int SetTaskParam(const RECORD_TASK_PARAM& param);
  void SetNotifyWindow(CRecordNotify* notify);
  // false (and no base) for null, empty, or a path the file system cannot hold.
  // confine: a folder the base lies in, from which on the files are opened
  // without following any link (empty: the file's own folder).
  bool SetStorageBase(const char* path, const std::string& confine = std::string());
  void SetVolData(const void* data, int length);
  bool IsRecording();
  // 0; -101 no header; -103 the file could not be made (it never replaces an existing one); -104 header write.
  int RecordBegin();
  // 0 written; -1 dropped or failed.
  int RecordOneVideoFrame(int key, const void* data, int length);
  // 0 written; -1 failed or no file; -2 no video chunk yet.
  int RecordOneAudioFrame(const void* data, int length);
  // 0; -1 when the index or the header could not be written whole (the
  // recording then keeps what fits, or nothing playable).
  int RecordEnd();
  // The file of the current or last recording.
  std::string FileName();

  // A file's counts and offsets are 32-bit: before one would pass this many
  // bytes the file ends (at a key picture once it is near) and the recording
  // goes on in the next. Tests set a small one.
  static constexpr uint64_t kMaxFileBytes = 0xFFFFFFFFu;
  void SetMaxFileBytes(uint64_t bytes);

 private:
  bool WriteChunk(const char* id, const void* head, int headLength, const void* data, int length, bool key);
  void FailWrite(const char* what);
  bool WriteIndex(uint32_t* indexBytes);
  bool TruncateToChunks();
  bool DropLastChunks(uint64_t bytes);
  int Close(bool writeFailed, bool notify = true);
  // Makes the recording's file (the first, or the next one) and writes its header: 0, -103, -104.
  int OpenFile(bool first);
  // Opens a recording's file by its path, beneath m_confine (or its own folder) with no link followed.
  std::FILE* OpenBeneath(const std::string& path) const;
  // Whether a chunk of this length (with its index entry) still fits the file;
  // near the limit a key picture starts the next file.
  bool Fits(size_t length, bool keyPicture);
  // Ends the file and opens the next; false (the recording told ended) when it cannot.
  bool NextFile();

  zq::CriticalSection m_lock;
  RECORD_TASK_PARAM m_param{};
  std::string m_storageBase;
  std::string m_confine;
  std::string m_fileName;
  std::FILE* m_file = nullptr;
  std::vector<uint8_t> m_volData;
  bool m_bStarted = false;
  uint32_t m_startTick = 0;
  uint32_t m_videoChunks = 0;
  uint64_t m_videoBytes = 0;
  uint32_t m_audioChunks = 0;
  uint64_t m_audioBytes = 0;
  uint32_t m_dataBytes = 0;
  std::vector<AVI_IDX1_ENTRY> m_index;
  std::vector<uint8_t> m_header;
  CRecordNotify* m_pNotify = nullptr;
  uint64_t m_maxFileBytes = kMaxFileBytes;
};

}  // namespace silvang
