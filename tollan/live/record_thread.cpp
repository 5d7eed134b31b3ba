#include "tollan/live/record_thread.h"

#include <cstdio>
#include <cstring>

#include "outside/ostrel/Ostrel.h"
#include "platform/paths.h"
#include "tollan/base/debug_log.h"
#include "tollan/live/record_paths.h"

namespace tollan {

CRecordThread::CRecordThread(RecordClock clock) : CRecorderWriter(std::move(clock), "CRecordThread") {}

CRecordThread::~CRecordThread() {
  EndWriter();  // never freed under a running write
  Stop();
}

int CRecordThread::Start(const std::string& name, const STREAM_MEDIA_INFO* info, int mode, int timeLapse) {
  std::optional<std::string> address = RecordAddress(name.c_str());
  if (!address || info == nullptr) return -1;
  {
    std::lock_guard<std::mutex> g(info_lock_);
    // A file holds one picture size: a stream that changes it ends the recording.
    if (handle_.load() > 0 &&
        (info->stVideo.nWidth != info_.stVideo.nWidth || info->stVideo.nHeight != info_.stVideo.nHeight ||
         std::strncmp(info->stVideo.szCodecName, info_.stVideo.szCodecName, sizeof(info_.stVideo.szCodecName)) != 0)) {
      DebugLog("CRecordThread::Start: the stream of %s changed to %dx%d; its recording stops\n", address_.c_str(),
               info->stVideo.nWidth, info->stVideo.nHeight);
      return -1;
    }
    address_ = *address;
    time_lapse_ = timeLapse > 0;
    std::memcpy(&info_, info, sizeof(info_));
    mode_ = mode;
  }
  if (info->sHasVideo == 0) return -1;
  if (accepting_.load()) return 0;  // recording: the file stays, the writer opens the next one itself
  return OpenFile();
}

int CRecordThread::OpenFile() {
  std::lock_guard<std::mutex> opening(open_lock_);
  if (handle_.load() > 0) return 0;
  STREAM_MEDIA_INFO info;
  std::string address;
  int mode;
  {
    std::lock_guard<std::mutex> g(info_lock_);
    info = info_;
    address = address_;
    mode = mode_;
  }
  std::tm t = LocalTimeOf(clock_.now());
  char stem[32];
  std::snprintf(stem, sizeof(stem), "%02d%02d%02d--%s-%d", t.tm_hour, t.tm_min, t.tm_sec, info.sHasAudio ? "av" : "vv",
                mode);
  std::string path = CreateRecordFile(RecordFolder(base_folder_, t, address), stem, ".mp4");
  if (path.empty()) {
    DebugLog("CRecordThread::OpenFile: no file can be made for %s\n", address.c_str());
    return -1;
  }
  long handle = MP4Create(path.data(), &info.stVideo, info.sHasAudio ? &info.stAudio : nullptr);
  if (handle < 1) {
    DebugLog("CRecordThread::OpenFile: MP4Create %s failed\n", path.c_str());
    std::remove(path.c_str());
    return -1;
  }
  key_seen_ = false;
  file_start_tick_ = clock_.tick();
  written_ = 0;
  frames_in_file_ = 0;
  AddFile(path);
  handle_.store(handle);
  accepting_.store(true);
  if (!EnsureWriter("mp4 record")) {
    accepting_.store(false);
    CloseFile();
    return -1;
  }
  return 0;
}

int CRecordThread::InputData(int media, const uint8_t* data, int length, int flag, double timeStampMs) {
  if ((media != 0 && media != 1) || data == nullptr || length <= 0 || !accepting_.load()) return 0;
  MediaBufferStruct frame{flag, timeStampMs, std::vector<uint8_t>(data, data + length)};
  std::lock_guard<std::mutex> g(media == 0 ? video_lock_ : audio_lock_);
  (media == 0 ? video_ : audio_).push_back(std::move(frame));
  return 0;
}

// Frames are taken out of their queue in one step and written without the
// queue's lock, so a slow disk never holds up the RTSP thread.
void CRecordThread::WriteQueued() {
  std::deque<MediaBufferStruct> video;
  {
    std::lock_guard<std::mutex> g(video_lock_);
    video.swap(video_);
    in_hand_ += video.size();
  }
  struct Done {  // counts each frame out of hand, whichever way the pass ends
    std::atomic<size_t>& in_hand;
    size_t left;
    ~Done() { in_hand -= left; }
  } done{in_hand_, video.size()};
  const uint32_t split = kSplitSeconds * 1000u;
  for (const MediaBufferStruct& frame : video) {
    if (!IsRunning()) return;
    if (frame.nFlag != 0 && clock_.tick() - file_start_tick_ > split) {
      // The new file is opened before the old one is closed: no frame falls between them.
      long old = handle_.exchange(0);
      first_write_tick_ = 0;
      int opened = OpenFile();
      if (old > 0 && MP4Close(old) < 0) DebugLog("CRecordThread: closing a finished file failed\n");
      if (opened != 0) return Fail("opening the next file");
    }
    if (frame.nFlag > 0) key_seen_ = true;
    if (key_seen_ && (!time_lapse_.load() || frame.nFlag != 0) && !WriteVideoFrame(frame)) return Fail("writing");
    if (!time_lapse_.load()) PadVideo();
    --done.left;
    --in_hand_;
    if (!IsRunning()) return;
  }
  std::deque<MediaBufferStruct> audio;
  {
    std::lock_guard<std::mutex> g(audio_lock_);
    audio.swap(audio_);
    in_hand_ += audio.size();
  }
  done.left = audio.size();
  if (!key_seen_ || time_lapse_.load()) return;
  for (MediaBufferStruct& frame : audio) {
    long handle = handle_.load();
    if (handle <= 0) return;
    if (WriteMP4Data(handle, 0, frame.data.data(), frame.data.size(), frame.nFlag, frame.dTimeStamp) < 0)
      return Fail("writing");
    --done.left;
    --in_hand_;
  }
}

bool CRecordThread::WriteVideoFrame(const MediaBufferStruct& frame) {
  if (first_write_tick_ == 0) first_write_tick_ = clock_.tick() | 1u;  // 0 means "not yet"
  long handle = handle_.load();
  if (handle <= 0) return true;
  if (WriteMP4Data(handle, 1, const_cast<uint8_t*>(frame.data.data()), frame.data.size(), frame.nFlag,
                   frame.dTimeStamp) < 0)
    return false;
  ++written_;
  ++frames_in_file_;
  return true;
}

void CRecordThread::PadVideo() {
  int rate;
  bool has_video;
  {
    std::lock_guard<std::mutex> g(info_lock_);
    rate = info_.stVideo.nFrameRate;
    has_video = info_.sHasVideo != 0;
  }
  if (!has_video || first_write_tick_ == 0 || rate <= 0) return;
  uint32_t expected = (clock_.tick() - first_write_tick_) * static_cast<uint32_t>(rate) / 1000u;
  if (expected <= written_ + 2) return;
  long handle = handle_.load();
  for (uint32_t n = expected - written_ - 1; n > 0 && handle > 0; --n) {
    if (WriteMP4Data(handle, 1, nullptr, 0, 0, 0.0) < 0) return Fail("padding");
    ++written_;
  }
}

void CRecordThread::CloseFile() {
  long handle = handle_.exchange(0);
  if (handle <= 0) return;
  if (MP4Close(handle) < 0) DebugLog("CRecordThread: closing %s's file failed\n", address_.c_str());
  // A file that never got a frame holds no picture a player can show: it is
  // not left behind as an empty recording.
  if (frames_in_file_ == 0) RemoveLastFile();
}

int CRecordThread::Stop() {
  if (!StopWriter()) return 0;
  CloseFile();
  written_ = 0;
  first_write_tick_ = 0;
  return 0;
}

size_t CRecordThread::Queued() const {
  std::lock_guard<std::mutex> gv(video_lock_);
  std::lock_guard<std::mutex> ga(audio_lock_);
  return video_.size() + audio_.size() + in_hand_.load();
}

}  // namespace tollan
