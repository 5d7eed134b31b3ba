// Exported C interface: handles are counters, each naming one open writer.
#include <map>
#include <memory>
#include <mutex>

#include "outside/ostrel/Ostrel.h"
#include "outside/ostrel/mp4_writer.h"

namespace {

std::mutex g_lock;
std::map<long, std::shared_ptr<ostrel::Mp4Writer>> g_writers;
long g_next = 1;

std::shared_ptr<ostrel::Mp4Writer> Find(long handle) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = g_writers.find(handle);
  return it == g_writers.end() ? nullptr : it->second;
}

}  // namespace

long MP4Create(char* path, MP4_VIDEO_PARAM* video, MP4_AUDIO_PARAM* audio) {
  if (path == nullptr || video == nullptr) return 0;
  auto writer = std::make_shared<ostrel::Mp4Writer>();
  if (!writer->Open(path, *video, audio)) return 0;
  std::lock_guard<std::mutex> guard(g_lock);
  long handle = g_next++;
  g_writers[handle] = std::move(writer);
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
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_writers.find(handle);
    if (it == g_writers.end()) return -1;
    writer = std::move(it->second);
    g_writers.erase(it);
  }
  return writer->Close();
}
