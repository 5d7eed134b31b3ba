// Playback of the platform's AVI recordings: a file thread reads the
// recording chunk by chunk and pushes each frame into its sink (the player) at
// the file's frame rate, faster, slower, frame by frame, paused or after a
// seek.
//
// Threads: the file thread runs Thread and is the only reader of the file;
// ControlPlay (seeks included), the time queries and SetFileEndMsgWnd come
// from the host's threads. Command and parameter change under "file_fp".
// The player and each export using the thread hold it by a shared reference,
// so a new file on the port never frees it under a call still inside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/media_info.h"
#include "common/recording_pace.h"
#include "korvane/marvex_avi_file.h"
#include "korvane/thread_class.h"
#include "platform/win32/types.h"

namespace korvane {

constexpr int FILE_ERR_OPEN = -999976;
constexpr int FILE_ERR_RUNNING = -999977;
constexpr int FILE_ERR_COMMAND = -999978;
constexpr int FILE_ERR_PARAM = -999979;
constexpr int FILE_ERR_NOT_RUNNING = -999980;
constexpr int FILE_ERR_NO_THREAD = -999973;

enum FilePlayCommand {
  FILE_PLAY = 1,
  FILE_STOP = 2,
  FILE_FAST = 3,
  FILE_SLOW = 4,
  FILE_STEP = 5,
  FILE_SEEK = 6,
  FILE_PAUSE = 7,
  FILE_FAST_NO_JUMP = 13
};

// Where a file thread's frames go (the player). A frame answer is 0 (taken),
// a busy answer (input ring full, no free block, decoder being set up anew:
// the frame is offered again later) or a refusal (anything else: the frame is
// passed over, so that one the player cannot take never stalls the file).
class CStreamDataOutput {
 public:
  virtual int InputVideoFrame(const uint8_t* data, int len, int isKey, double timestamp) = 0;
  // -999986: sound off, dropped.
  virtual int InputAudioFrame(const uint8_t* data, int len, double timestamp) = 0;
  // Encoded video frames waiting to be decoded.
  virtual int GetVideoFrameCount() = 0;
  virtual int IsVideoBufferFull() = 0;
  // PCM bytes the sound output still holds.
  virtual int GetAudioPending() = 0;
  // Whether the sink shows the pictures at a pace of its own (a player with a
  // window); one that hands each to the host as it is decoded does not.
  virtual int PacesPictures() { return 1; }
  // Event 2: end of the file; a negative event: the start failed. text: the
  // file path. The result of the host's status callback, 0 without one.
  virtual int OnFileEvent(int event, const char* text) = 0;

 protected:
  ~CStreamDataOutput() = default;
};

class CPlayFileClass : public CThreadClass {
 public:
  CPlayFileClass() { SetName("CPlayFileClass"); }
  // The stored command table; 0, FILE_ERR_PARAM or FILE_ERR_COMMAND.
  virtual int ControlPlay(int command, int param);
  // FILE_ERR_NOT_RUNNING when the thread is not running.
  virtual int GetPlayTime(int* seconds);
  virtual int SeekTo(int second) { return ControlPlay(FILE_SEEK, second); }
  virtual int GetFileTime(int* seconds);
  virtual int OpenFile(const char* path) = 0;
  virtual int CloseFile();
  virtual int GetMediaInfo(char* kind, VIDEO_MEDIA_INFO* video, AUDIO_MEDIA_INFO* audio);
  int Thread() override { return 0; }

  int Command() const { return m_command.load(); }
  // Set by OpenFile before the thread starts.
  const std::string& Path() const { return m_path; }
  int CommandParam() const { return m_param.load(); }

 protected:
  std::string m_path;
  std::atomic<int> m_command{FILE_STOP};
  std::atomic<int> m_param{1};
  std::atomic<int> m_duration{0};
  std::atomic<int> m_second{0};
};

// Posts the end-of-file message to the host's window (set by the library's host side).
using FileEndPoster = std::function<void(long window, long message)>;

class CPlayAviFileThread : public CPlayFileClass {
 public:
  static constexpr int kFrameBuffer = CMarvexAviFile::kMaxChunk;

  explicit CPlayAviFileThread(CStreamDataOutput* sink);
  ~CPlayAviFileThread() override;

  // Starts in normal play; a command given once Start has returned holds.
  int Start(int stackSize) override;

  // FILE_ERR_NO_THREAD while the thread is not running; seeks at once; fast
  // play notes the key second it starts from.
  int ControlPlay(int command, int param) override;
  // FILE_ERR_RUNNING while the thread runs; FILE_ERR_OPEN when the file cannot be read.
  int OpenFile(const char* path) override;
  int GetMediaInfo(char* kind, VIDEO_MEDIA_INFO* video, AUDIO_MEDIA_INFO* audio) override;
  int SetFileEndMsgWnd(long window, long message, FileEndPoster poster = nullptr);
  int Thread() override;

  CMarvexAviFile& Reader() { return m_reader; }

 private:
  // Reads and hands out frames by the current command until the data ends,
  // a stop or a jump past the end, or the thread stops.
  void PlayLoop();
  enum class Sent { kTaken, kBusy, kRefused };
  // The frame in hand to the sink.
  Sent SendVideo(int len, int isKey);
  // Sent::kBusy for the sink's busy answers; a refusal is logged.
  Sent Judge(int result, const char* kind);

  CMarvexAviFile m_reader;
  std::vector<unsigned char> m_frame;
  CStreamDataOutput* m_sink;
  std::atomic<long> m_endWindow{0}, m_endMessage{0};
  FileEndPoster m_poster;
  std::atomic<int> m_keySecond{-1};
  int m_lastRefusal = 0;  // file thread: a refusal is logged when it differs from the one before
};

}  // namespace korvane
