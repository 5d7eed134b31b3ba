// What the MP4 and YUV recorders share: the writer thread and its flags, the
// files written, and the end of a recording that fails on its own (a write, a
// reopen, a queue past its bound): IsRunning turns false and the failure hook
// runs, so the record icon goes off.
//
// The file is closed on the writer thread, as the writer leaves: a stalled or
// network disk holds up only that thread. Dispose never waits for it: it asks
// the writer to leave and leaves the recorder to it, which closes the file and
// frees the recorder once its write is over. Only the destructor waits (tests,
// and recorders whose writer has ended).
//
// The process's end (exit, as main returns) destroys static objects under any
// writer still held in a write: from then on a writer let go abandons its
// file. It leaves at its next check, closes, logs, calls and frees nothing,
// and stays parked until the process is gone. What it reaches on its way out
// of the write (Ostrel's writers) is never destroyed.
#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "tollan/discovery/device_records.h"
#include "tollan/live/record_clock.h"

namespace tollan {

class CRecorderWriter : public CRecorderBase {
 public:
  // False once the recording ended, and once the process ends.
  bool IsRunning() const;
  // The recording ended by itself (EndRecording, Abandon): it stays ended.
  bool Ended() const { return ended_.load(); }
  // Frames are taken: the recording runs and, for one that waits for its first
  // file, that file is open.
  bool TakesFrames() const { return accepting_.load(); }
  // The writer has ended and closed its file: what it wrote can be read.
  bool IsWriterIdle() const { return !thread_.IsRunning(); }
  void SetFailureHook(std::function<void()> hook) { failure_hook_ = std::move(hook); }
  // Files written so far, in order.
  std::vector<std::string> Files() const;
  void Dispose() override;
  // How long Stop waits for the writer (10 s; tests shorten it).
  void SetStopWait(uint32_t ms) { stop_wait_ms_ = ms; }
  // The program's end: waits up to ms for the writers let go by Dispose to
  // finish their files. False when some still write.
  static bool WaitForLetGoWriters(uint32_t ms);

 protected:
  CRecorderWriter(RecordClock clock, const char* kind);

  // Starts the writer (WriteQueued, then a 1 ms pause, while running; the file
  // closed as it leaves) unless it runs; false when it cannot start.
  bool EnsureWriter(const char* thread_name);
  // Starts a recording: the writer opens its first file (OpenFile) before its
  // first pass, so whoever starts it (the window or the stream's thread, a
  // session locked) never waits for a slow disk. A file that cannot be opened
  // ends the recording there, as a failed write does. Frames are taken from now
  // when queue_while_opening, else once the file is open. False when the
  // writer cannot start.
  bool StartWriterOpeningFile(const char* thread_name, bool queue_while_opening);
  // Stops taking frames and ends the writer, which leaves at its next check of
  // the flag, never inside a write, and closes the file; false when it did not
  // end in time (it then closes the file when its write is over).
  bool StopWriter();
  // For the destructors: returns once the writer has ended, however long it takes.
  void EndWriter();
  // Ends the recording on the writer thread (a failed write or reopen, a
  // picture size the file cannot hold): the file is closed, IsRunning turns
  // false and the failure hook runs, so the record icon and the cell menu show
  // it stopped instead of a recording that no longer grows.
  void EndRecording(const char* why);
  void Fail(const char* what);  // EndRecording: "<what> failed"
  // The same from any thread, the file left to the writer: for a queue that
  // outgrew its bound while the writer is held up.
  void Abandon(const char* why);
  void AddFile(const std::string& path);
  void RemoveLastFile();  // from the list and the disk

  virtual int OpenFile() = 0;  // 0 when the file is open
  virtual void WriteQueued() = 0;
  virtual void CloseFile() = 0;

  RecordClock clock_;
  const std::string base_folder_;
  std::string address_;
  std::atomic<bool> accepting_{false};  // InputData keeps frames only while set
  std::atomic<size_t> in_hand_{0};      // taken out of the queue by the writer, not yet written

 private:
  // True for the call that ended the recording (which runs the hook).
  bool EndOnce(const char* why);

  const char* kind_;
  std::atomic<bool> running_{false};
  std::atomic<bool> ended_{false};
  std::atomic<bool> open_pending_{false};  // the writer opens the first file
  bool take_once_open_ = false;            // InputData takes frames once it is open
  std::function<void()> failure_hook_;
  mutable std::mutex files_lock_;
  std::vector<std::string> files_;
  std::atomic<uint32_t> stop_wait_ms_{10000};
  // How the current writer ends: kWriterRunning, kWriterEnded, or kWriterOrphaned
  // when its owner let go and the writer frees the recorder. Shared with the writer.
  std::shared_ptr<std::atomic<int>> writer_end_;
  zq::WorkerThread thread_;
};

}  // namespace tollan
