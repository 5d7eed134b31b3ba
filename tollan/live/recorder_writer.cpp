#include "tollan/live/recorder_writer.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>

#include "platform/paths.h"
#include "tollan/base/debug_log.h"

namespace tollan {

namespace {
constexpr int kWriterRunning = 0;
constexpr int kWriterEnded = 1;
constexpr int kWriterOrphaned = 2;

// Writers let go by Dispose that have not ended yet.
struct LetGoWriters {
  std::mutex m;
  std::condition_variable cv;
  int count = 0;
};
LetGoWriters& LetGo() {
  static LetGoWriters* writers = new LetGoWriters;  // never destroyed: writers may end after exit starts
  return *writers;
}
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
    CloseFile();
    if (end->exchange(kWriterEnded) != kWriterOrphaned) return;
    // The owner let go: the recorder ends here.
    thread_.Stop(0);
    delete this;
    LetGoWriters& writers = LetGo();
    std::lock_guard<std::mutex> g(writers.m);
    --writers.count;
    writers.cv.notify_all();
  });
  if (!started) running_.store(false);
  return started;
}

bool CRecorderWriter::StopWriter() {
  accepting_.store(false);
  running_.store(false);
  thread_.RequestStop();
  if (thread_.Join(stop_wait_ms_.load())) return true;
  DebugLog("%s: the writer of %s did not end; it closes its file when its write is over\n", kind_, address_.c_str());
  return false;
}

void CRecorderWriter::EndWriter() {
  if (!StopWriter()) thread_.Join(UINT32_MAX);
}

void CRecorderWriter::Dispose() {
  accepting_.store(false);
  running_.store(false);
  thread_.RequestStop();
  std::shared_ptr<std::atomic<int>> end = writer_end_;
  int running = kWriterRunning;
  if (end) {
    // Counted before the writer can see it let go, so its end is never missed.
    LetGoWriters& writers = LetGo();
    {
      std::lock_guard<std::mutex> g(writers.m);
      ++writers.count;
    }
    if (end->compare_exchange_strong(running, kWriterOrphaned)) return;  // the writer owns this now
    std::lock_guard<std::mutex> g(writers.m);
    --writers.count;
    writers.cv.notify_all();
  }
  delete this;  // the writer has ended (or never ran): nothing to wait for
}

bool CRecorderWriter::WaitForLetGoWriters(uint32_t ms) {
  LetGoWriters& writers = LetGo();
  std::unique_lock<std::mutex> g(writers.m);
  return writers.cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return writers.count == 0; });
}

bool CRecorderWriter::EndOnce(const char* why) {
  accepting_.store(false);
  if (!running_.exchange(false)) return false;
  ended_.store(true);
  DebugLog("%s: %s; the recording of %s stops\n", kind_, why, address_.c_str());
  return true;
}

void CRecorderWriter::Fail(const char* what) { EndRecording((std::string(what) + " failed").c_str()); }

void CRecorderWriter::EndRecording(const char* why) {
  bool ended_here = EndOnce(why);
  CloseFile();
  if (ended_here && failure_hook_) failure_hook_();
}

void CRecorderWriter::Abandon(const char* why) {
  if (EndOnce(why) && failure_hook_) failure_hook_();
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
