// The MP4 recorder of one preview (CRecordThread): queues copies of the frames
// the stream delivers and writes them from its own thread into MP4 files
// through Ostrel, "<documents>/record/YYYY-MM-DD/<address>/HHMMSS--av-0.mp4"
// ("--vv-" without audio). Every file begins with a key frame; a new file
// begins at the first key frame after kSplitSeconds, and at the first key
// frame of another picture size or codec (a file declares one size: a camera
// re-encoded while it streams, or a reconnection that brings another stream,
// goes on in the next file); in time-lapse mode only key frames are written
// (no audio, no padding). Frames keep one time line through the stream's
// reconnections (RecordTimeline): each is placed as it arrives.
//
// Threads: InputData runs on the RTSP session thread, under the session's lock
// that also guards the session's pointer to this recorder; the writer thread
// runs WriteQueued; Start, Stop and the destructor run on the UI thread (or,
// for a start waiting for the stream description, on the RTSP thread); files
// are opened on the writer thread only. A failed open, write or reopen ends
// the recording on the writer thread, a queue past its bound (a writer held up
// by its disk) on the RTSP thread: the file is closed, IsRunning turns false
// and the failure hook runs there.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "common/media_info.h"
#include "tollan/live/record_timeline.h"
#include "tollan/live/recorder_writer.h"

namespace tollan {

// One queued frame.
struct MediaBufferStruct {
  int nFlag = 0;  // video: 1 key frame, 0 other; audio: 1
  double dTimeStamp = 0;
  std::vector<uint8_t> data;
};

class CRecordThread : public CRecorderWriter {
 public:
  static constexpr uint32_t kSplitSeconds = 600;

  explicit CRecordThread(RecordClock clock = RecordClock::System());
  ~CRecordThread() override;
  CRecordThread(const CRecordThread&) = delete;
  CRecordThread& operator=(const CRecordThread&) = delete;

  // Frames a queue holds for the writer, and their bytes in all: past either the
  // recording ends, as a failed write ends it, rather than fill the memory.
  static constexpr size_t kMaxQueuedFrames = 1000;
  static constexpr size_t kMaxQueuedBytes = 64u << 20;

  // name: the device's IPv4 text. -1 without video, for an address that is none,
  // when the writer cannot start or the recording has ended; 0 when recording
  // (a recording one keeps its file and takes the new description, which comes
  // with a new connection; a new picture size or codec goes on in the next file
  // from its first key frame). The writer opens the file: one that cannot be
  // opened ends the recording there (IsRunning false, failure hook).
  int Start(const std::string& name, const STREAM_MEDIA_INFO* info, int mode, int timeLapse);
  int OpenFile() override;  // on the writer thread
  // media 0 video, 1 audio. Dropped while no file is open.
  int InputData(int media, const uint8_t* data, int length, int flag, double timeStampMs);
  void WriteQueued() override;
  void PadVideo();
  int Stop();

  bool IsTimeLapse() const { return time_lapse_.load(); }
  // The mode asked for by a recorder that waits for its stream description,
  // which starts it with IsTimeLapse.
  void SetTimeLapse(bool on) { time_lapse_ = on; }
  // Frames queued or taken out and not yet written.
  size_t Queued() const;

 private:
  bool WriteVideoFrame(const MediaBufferStruct& frame);
  // A key frame of another picture size or codec than the open file declares:
  // the description takes the key frame's size for the next file.
  bool StreamChanged(const MediaBufferStruct& key_frame);
  // Closes the file; one that received no frame (stopped before its first key
  // frame) is removed and not listed.
  void CloseFile() override;

  int mode_ = 0;
  std::atomic<bool> time_lapse_{false};
  bool key_seen_ = false;
  STREAM_MEDIA_INFO info_{};
  std::atomic<long> handle_{0};
  uint32_t file_start_tick_ = 0;
  uint32_t first_write_tick_ = 0;
  uint32_t written_ = 0;
  uint32_t frames_in_file_ = 0;    // real frames, padding not counted
  VIDEO_MEDIA_INFO file_video_{};  // what the open file declares (writer thread)
  std::mutex open_lock_;           // one file is opened at a time
  mutable std::mutex info_lock_;   // the description, address and mode (Start may run while writing)

  mutable std::mutex video_lock_, audio_lock_;
  std::deque<MediaBufferStruct> video_, audio_;
  std::atomic<size_t> queued_bytes_{0};
  RecordTimeline timeline_;
};

}  // namespace tollan
