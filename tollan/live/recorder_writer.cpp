#include "tollan/live/recorder_writer.h"

#include <cstdio>

#include "platform/paths.h"
#include "tollan/debug_log.h"

namespace tollan {

CRecorderWriter::CRecorderWriter(RecordClock clock, const char* kind)
    : clock_(std::move(clock)), base_folder_(zq::DocumentsFolder()), kind_(kind) {}

bool CRecorderWriter::EnsureWriter(const char* thread_name) {
  if (thread_.IsRunning()) return true;
  running_.store(true);
  bool started = thread_.Start(thread_name, [this](const zq::StopToken& stop) {
    while (running_.load() && !stop.StopRequested()) {
      WriteQueued();
      stop.WaitForStop(1);
    }
  });
  if (!started) running_.store(false);
  return started;
}

bool CRecorderWriter::StopWriter() {
  accepting_.store(false);
  running_.store(false);
  if (thread_.Stop(10000)) return true;
  DebugLog("%s: the writer of %s did not end; its file stays open\n", kind_, address_.c_str());
  return false;
}

void CRecorderWriter::Fail(const char* what) {
  DebugLog("%s: %s failed; the recording of %s stops\n", kind_, what, address_.c_str());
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
