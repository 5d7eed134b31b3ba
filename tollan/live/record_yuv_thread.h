// The YUV recorder of one preview (CRecordYuvThread): the decoded pictures the
// player hands to the decode callback, written as I420 into
// "<documents>/record/YYYY-MM-DD/<address>/YUV<HHMMSS>-<W>X<H>.yuv", at most
// kPicturesPerFile pictures a file, no header. Each picture is copied from the
// player's picture record (three plane strides, then the Y, V and U planes) by
// its strides. A picture of another size than the recording's ends the
// recording, as a failed write and a queue past its bound (a disk that falls
// behind) do.
//
// Threads: InputData runs on the player's render thread, WriteQueued and
// OpenFile on the writer thread, Start and Stop on the UI thread. A failed
// open, write or reopen, or a new picture size, ends the recording on the
// writer thread, a full queue on the render thread (file closed by the writer,
// IsRunning false, failure hook).
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "tollan/live/recorder_writer.h"

namespace tollan {

// Byte size of a picture record of height rows with these strides; 0 when the
// strides cannot belong to a picture width wide.
size_t PictureRecordSize(const void* record, int width, int height);

class CRecordYuvThread : public CRecorderWriter {
 public:
  static constexpr int kPicturesPerFile = 1000;
  // Pictures queued for the writer: past it the recording ends (as a failed
  // write ends it) rather than fill the memory or leave out pictures.
  static constexpr size_t kMaxQueued = 32;

  explicit CRecordYuvThread(RecordClock clock = RecordClock::System());
  ~CRecordYuvThread() override;
  CRecordYuvThread(const CRecordYuvThread&) = delete;
  CRecordYuvThread& operator=(const CRecordYuvThread&) = delete;

  // name: the device's IPv4 text. 0 when recording; -1 when it cannot (a side
  // under 2 or over 16384 among the reasons). The writer opens the file and
  // takes pictures from then on: one that cannot be opened ends the recording
  // there (IsRunning false, failure hook).
  int Start(const std::string& name, int width, int height);
  int OpenFile() override;  // on the writer thread
  // A picture record as the player hands it; width and height as it reports them.
  int InputData(const void* data, int length, int width, int height);
  void WriteQueued() override;
  int Stop();

  bool Started() const { return started_.load(); }
  size_t Queued() const;  // pictures queued or taken out and not yet written

 private:
  bool WritePicture(const std::vector<uint8_t>& record);
  void CloseFile() override;

  int width_ = 0, height_ = 0;
  std::FILE* file_ = nullptr;  // writer thread (and Stop once it has ended)
  int pictures_ = 0;
  std::atomic<bool> started_{false};
  std::vector<uint8_t> out_;  // one I420 picture

  mutable std::mutex lock_;
  std::deque<std::vector<uint8_t>> queue_;
};

}  // namespace tollan
