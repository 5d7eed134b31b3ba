#include "tollan/live/record_yuv_thread.h"

#include <cstring>

#include "platform/paths.h"
#include "tollan/base/debug_log.h"
#include "tollan/live/record_paths.h"

namespace tollan {
namespace {

constexpr int kMaxSide = 16384;

struct Strides {
  int32_t y, u, v;
};

Strides StridesOf(const void* record) {
  Strides s;
  std::memcpy(&s.y, static_cast<const uint8_t*>(record), 4);
  std::memcpy(&s.u, static_cast<const uint8_t*>(record) + 4, 4);
  std::memcpy(&s.v, static_cast<const uint8_t*>(record) + 8, 4);
  return s;
}

}  // namespace

size_t PictureRecordSize(const void* record, int width, int height) {
  if (record == nullptr || width < 2 || height < 2 || width > kMaxSide || height > kMaxSide) return 0;
  Strides s = StridesOf(record);
  if (s.y < width || s.u < width / 2 || s.v < width / 2 || s.y > 4 * kMaxSide || s.u > 4 * kMaxSide ||
      s.v > 4 * kMaxSide)
    return 0;
  return 16 + static_cast<size_t>(s.y) * height + (static_cast<size_t>(s.v) + s.u) * (height / 2);
}

CRecordYuvThread::CRecordYuvThread(RecordClock clock) : CRecorderWriter(std::move(clock), "CRecordYuvThread") {}

CRecordYuvThread::~CRecordYuvThread() {
  EndWriter();  // never freed under a running write
  Stop();
}

int CRecordYuvThread::Start(const std::string& name, int width, int height) {
  std::optional<std::string> address = RecordAddress(name.c_str());
  // A description without a usable size would make a "0X0" file of empty pictures: refused.
  if (!address || width < 2 || height < 2 || width > kMaxSide || height > kMaxSide) return -1;
  address_ = *address;
  width_ = width;
  height_ = height;
  out_.resize(static_cast<size_t>(width) * height * 3 / 2);
  started_.store(true);
  // Pictures are taken once the file is open: those before it are no hole in
  // the file, and a slow open does not fill the short queue and end the recording.
  return StartWriterOpeningFile("yuv record", false) ? 0 : -1;
}

int CRecordYuvThread::OpenFile() {
  if (file_ != nullptr) return 0;
  std::tm t = LocalTimeOf(clock_.now());
  char stem[48];
  std::snprintf(stem, sizeof(stem), "YUV%02d%02d%02d-%uX%u", t.tm_hour, t.tm_min, t.tm_sec,
                static_cast<unsigned>(width_), static_cast<unsigned>(height_));
  std::string path = CreateRecordFile(RecordFolder(base_folder_, t, address_), stem, ".yuv");
  file_ = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    DebugLog("CRecordYuvThread::OpenFile: no file can be made for %s\n", address_.c_str());
    return -1;
  }
  pictures_ = 0;
  AddFile(path);
  return 0;
}

int CRecordYuvThread::InputData(const void* data, int, int width, int height) {
  if (!accepting_.load()) return 0;
  if (width != width_ || height != height_) {
    // A file holds one picture size: a stream that changes it (a new encoding
    // of the camera) ends the recording once the pictures before it are written.
    if (accepting_.exchange(false)) {
      DebugLog("CRecordYuvThread: the pictures of %s changed to %dx%d\n", address_.c_str(), width, height);
      std::lock_guard<std::mutex> g(lock_);
      queue_.emplace_back();  // the end mark
    }
    return 0;
  }
  size_t size = PictureRecordSize(data, width, height);
  if (size == 0) return 0;
  std::vector<uint8_t> copy(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  bool full;
  {
    std::lock_guard<std::mutex> g(lock_);
    full = queue_.size() >= kMaxQueued;
    if (!full) queue_.push_back(std::move(copy));
  }
  // A picture left out would be a hole in the file nobody sees: the recording
  // ends instead, with the pictures before it whole in the file.
  if (full) Abandon("the disk falls behind (the picture queue is full)");
  return 0;
}

void CRecordYuvThread::WriteQueued() {
  std::deque<std::vector<uint8_t>> pictures;
  {
    std::lock_guard<std::mutex> g(lock_);
    pictures.swap(queue_);
    in_hand_ += pictures.size();
  }
  size_t left = pictures.size();
  for (const std::vector<uint8_t>& record : pictures) {
    if (!IsRunning()) break;
    if (record.empty()) {
      EndRecording("the picture size changed");
      break;
    }
    if (pictures_ >= kPicturesPerFile) {
      CloseFile();
      if (OpenFile() != 0) {
        Fail("opening the next file");
        break;
      }
    }
    if (!WritePicture(record)) {
      Fail("writing");
      break;
    }
    --left;
    --in_hand_;
  }
  in_hand_ -= left;
}

// I420 from the record: Y rows, then U rows (after the V plane), then V rows.
bool CRecordYuvThread::WritePicture(const std::vector<uint8_t>& record) {
  Strides s = StridesOf(record.data());
  const size_t w = static_cast<size_t>(width_), h = static_cast<size_t>(height_);
  const uint8_t* y = record.data() + 16;
  const uint8_t* v = y + static_cast<size_t>(s.y) * h;
  const uint8_t* u = v + static_cast<size_t>(s.v) * (h / 2);
  uint8_t* out = out_.data();
  for (size_t r = 0; r < h; ++r, out += w) std::memcpy(out, y + r * static_cast<size_t>(s.y), w);
  for (size_t r = 0; r < h / 2; ++r, out += w / 2) std::memcpy(out, u + r * static_cast<size_t>(s.u), w / 2);
  for (size_t r = 0; r < h / 2; ++r, out += w / 2) std::memcpy(out, v + r * static_cast<size_t>(s.v), w / 2);
  if (file_ == nullptr || std::fwrite(out_.data(), 1, out_.size(), file_) != out_.size()) return false;
  ++pictures_;
  return true;
}

void CRecordYuvThread::CloseFile() {
  if (file_ == nullptr) return;
  if (std::fclose(file_) != 0) DebugLog("CRecordYuvThread: closing %s's file failed\n", address_.c_str());
  file_ = nullptr;
  // A recording that ended before its first picture (the pictures changed size
  // at once) leaves no empty file behind, as an MP4 recording does not.
  if (pictures_ == 0) RemoveLastFile();
}

int CRecordYuvThread::Stop() {
  if (!StopWriter()) return 0;
  CloseFile();
  pictures_ = 0;
  return 0;
}

size_t CRecordYuvThread::Queued() const {
  std::lock_guard<std::mutex> g(lock_);
  return queue_.size() + in_hand_.load();
}

}  // namespace tollan
