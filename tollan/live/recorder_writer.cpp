#include "tollan/live/recorder_writer.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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

// Set as the process ends (before the static objects made so far are destroyed).
std::atomic<bool> g_process_ending{false};

void NoteProcessEnd() { g_process_ending.store(true); }

// The handler is registered before the first writer starts, so it runs before
// the destructors of whatever that writer may use.
void WatchProcessEnd() {
  static const bool registered = std::atexit(NoteProcessEnd) == 0;
  (void)registered;
}

// A writer let go whose file the process's end abandons: it waits here, its
// recorder alive and untouched, until the process is gone.
[[noreturn]] void Park() {
  for (;;) ::pause();
}
}  // namespace

bool CRecorderWriter::IsRunning() const { return running_.load() && !g_process_ending.load(); }

CRecorderWriter::CRecorderWriter(RecordClock clock, const char* kind)
    : clock_(std::move(clock)), base_folder_(zq::DocumentsFolder()), kind_(kind) {}

bool CRecorderWriter::EnsureWriter(const char* thread_name) {
  if (thread_.IsRunning()) return true;
  WatchProcessEnd();
  running_.store(true);
  auto end = std::make_shared<std::atomic<int>>(kWriterRunning);
  writer_end_ = end;
  bool started = thread_.Start(thread_name, [this, end](const zq::StopToken& stop) {
    while (IsRunning() && !stop.StopRequested()) {
      if (open_pending_.exchange(false)) {
        if (OpenFile() != 0) {
          Fail("opening the file");
          continue;
        }
        if (take_once_open_) accepting_.store(true);
      }
      WriteQueued();
      stop.WaitForStop(1);
    }
    if (g_process_ending.load() && end->load() == kWriterOrphaned) Park();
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

bool CRecorderWriter::StartWriterOpeningFile(const char* thread_name, bool queue_while_opening) {
  take_once_open_ = !queue_while_opening;
  accepting_.store(queue_while_opening);
  open_pending_.store(true);
  if (EnsureWriter(thread_name)) return true;
  open_pending_.store(false);
  accepting_.store(false);
  return false;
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
  if (g_process_ending.load()) return;  // the file is abandoned
  bool ended_here = EndOnce(why);
  CloseFile();
  if (ended_here && failure_hook_) failure_hook_();
}

void CRecorderWriter::Abandon(const char* why) {
  if (g_process_ending.load()) return;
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
