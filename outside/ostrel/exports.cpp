// Exported C interface: handles are counters, each naming one open writer.
#include <map>
#include <memory>
#include <mutex>

#include "outside/ostrel/Ostrel.h"
#include "outside/ostrel/mp4_writer.h"

namespace {

// The lock guards both the map and the counter. It is not held while a writer does file work, so a
// slow disk on one handle does not stall the others.
struct Writers {
  std::mutex lock;
  std::map<long, std::shared_ptr<ostrel::Mp4Writer>> open;
  // Counting starts at 1 because 0 is what MP4Create returns on failure.
  long next = 1;
};

// Never destroyed: a caller's writer thread may still write while the process
// ends and its static objects are destroyed.
Writers& Registry() {
  static Writers* writers = new Writers;
  return *writers;
}

// Returns a shared owner, which keeps the writer alive after the lock is released even if the
// handle is closed meanwhile; null for an unknown handle.
std::shared_ptr<ostrel::Mp4Writer> Find(long handle) {
  Writers& w = Registry();
  std::lock_guard<std::mutex> guard(w.lock);
  auto it = w.open.find(handle);
  return it == w.open.end() ? nullptr : it->second;
}

}  // namespace

long MP4Create(char* path, MP4_VIDEO_PARAM* video, MP4_AUDIO_PARAM* audio) {
  if (path == nullptr || video == nullptr) return 0;
  auto writer = std::make_shared<ostrel::Mp4Writer>();
  if (!writer->Open(path, *video, audio)) return 0;
  Writers& w = Registry();
  std::lock_guard<std::mutex> guard(w.lock);
  long handle = w.next++;
  w.open[handle] = std::move(writer);
  return handle;
}

long WriteMP4Data(long handle, int media, unsigned char* data, unsigned long length, int keyFrame, double timeStampMs) {
  std::shared_ptr<ostrel::Mp4Writer> writer = Find(handle);
  if (writer == nullptr) return -1;
  if (media == 1) return writer->WriteVideo(data, length, keyFrame != 0, timeStampMs);
  if (media == 0) return writer->WriteAudio(data, length, timeStampMs);
  return -1;
}

long MP4Close(long handle) {
  std::shared_ptr<ostrel::Mp4Writer> writer;
  {
    Writers& w = Registry();
    std::lock_guard<std::mutex> guard(w.lock);
    auto it = w.open.find(handle);
    if (it == w.open.end()) return -1;
    // Taking the writer out under the lock makes a second close of the same handle return -1.
    writer = std::move(it->second);
    w.open.erase(it);
  }
  return writer->Close();
}
