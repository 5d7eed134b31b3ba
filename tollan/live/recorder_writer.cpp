#include "tollan/live/recorder_writer.h"

#include <cstdint>
#include <cstdio>

#include "platform/paths.h"
#include "tollan/base/debug_log.h"

namespace tollan {

namespace {
constexpr int kWriterRunning = 0;
constexpr int kWriterEnded = 1;
constexpr int kWriterOrphaned = 2;
}  // namespace

CRecorderWriter::CRecorderWriter(RecordClock clock, const char* kind)
    : clock_(std::move(clock)), base_folder_(zq::DocumentsFolder()), kind_(kind) {}

bool CRecorderWriter::EnsureWriter(const char* thread_name) {
  if (thread_.IsRunning()) return true;
  running_.store(true);
  auto end = std::make_shared<std::atomic<int>>(kWriterRunning);
  writer_end_ = end;
  bool started = thread_.Start(thread_name, [this, end](const zq::StopToken& stop) {
    while (running_.load() && !stop.StopRequested()) {
      WriteQueued();
      stop.WaitForStop(1);
    }
    if (end->exchange(kWriterEnded) != kWriterOrphaned) return;
    // The owner let go while a write was held up: the recorder ends here.
    thread_.Stop(0);
    delete this;
  });
  if (!started) running_.store(false);
  return started;
}

bool CRecorderWriter::StopWriter() {
  accepting_.store(false);
  running_.store(false);
  thread_.RequestStop();
  if (thread_.Join(stop_wait_ms_.load())) return true;
  DebugLog("%s: the writer of %s did not end; its file stays open\n", kind_, address_.c_str());
  return false;
}

void CRecorderWriter::EndWriter() {
  if (!StopWriter()) thread_.Join(UINT32_MAX);
}

void CRecorderWriter::Dispose() {
  std::shared_ptr<std::atomic<int>> end = writer_end_;
  if (!StopWriter() && end) {
    DebugLog("%s: the writer of %s is held in a write; it frees the recorder when done\n", kind_, address_.c_str());
    int running = kWriterRunning;
    if (end->compare_exchange_strong(running, kWriterOrphaned)) return;  // the writer owns this now
  }
  delete this;
}

void CRecorderWriter::Fail(const char* what) { EndRecording((std::string(what) + " failed").c_str()); }

void CRecorderWriter::EndRecording(const char* why) {
  DebugLog("%s: %s; the recording of %s stops\n", kind_, why, address_.c_str());
  accepting_.store(false);
  running_.store(false);
  CloseFile();
  if (failure_hook_) failure_hook_();
}

void CRecorderWriter::AddFile(const std::string& path) {
  std::lock_guard<std::mutex> g(files_lock_);
  files_.push_back(path);
}

void CRecorderWriter::RemoveLastFile() {
  std::lock_guard<std::mutex> g(files_lock_);
  if (files_.empty()) return;
  std::remove(files_.back().c_str());
  files_.pop_back();
}

std::vector<std::string> CRecorderWriter::Files() const {
  std::lock_guard<std::mutex> g(files_lock_);
  return files_;
}

}  // namespace tollan
