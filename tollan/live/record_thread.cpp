#include "tollan/live/record_thread.h"

#include <cstdio>
#include <cstring>

#include "outside/ostrel/Ostrel.h"
#include "platform/paths.h"
#include "tollan/base/debug_log.h"
#include "tollan/live/picture_size.h"
#include "tollan/live/record_paths.h"

namespace tollan {
namespace {

size_t BytesOf(const std::deque<MediaBufferStruct>& frames) {
  size_t bytes = 0;
  for (const MediaBufferStruct& f : frames) bytes += f.data.size();
  return bytes;
}

}  // namespace

CRecordThread::CRecordThread(RecordClock clock) : CRecorderWriter(std::move(clock), "CRecordThread") {}

CRecordThread::~CRecordThread() {
  EndWriter();  // never freed under a running write
  Stop();
  CloseFile();  // a file whose writer never started
}

int CRecordThread::Start(const std::string& name, const STREAM_MEDIA_INFO* info, int mode, int timeLapse) {
  std::optional<std::string> address = RecordAddress(name.c_str());
  if (!address || info == nullptr) return -1;
  // A recording that ended by itself is not taken up again by a later
  // description (a reconnection): its writer may still hold the file on a
  // stalled disk, and a start that opens nothing would show a recording that
  // writes nothing.
  if (Ended()) return -1;
  {
    // A recording one takes it too: a new picture size or codec reaches the
    // writer with the next key frame, which begins the next file.
    std::lock_guard<std::mutex> g(info_lock_);
    address_ = *address;
    time_lapse_ = timeLapse > 0;
    std::memcpy(&info_, info, sizeof(info_));
    mode_ = mode;
  }
  if (info->sHasVideo == 0) return -1;
  if (accepting_.load()) {
    // Recording: the file stays, the writer opens the next one itself. The
    // frames that follow come over a new connection.
    timeline_.NewConnection();
    return 0;
  }
  // Frames queue while the writer opens the file: the first key frame is not lost.
  return StartWriterOpeningFile("mp4 record", true) ? 0 : -1;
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
  file_video_ = info.stVideo;
  file_start_tick_ = clock_.tick();
  written_ = 0;
  frames_in_file_ = 0;
  AddFile(path);
  handle_.store(handle);
  return 0;
}

int CRecordThread::InputData(int media, const uint8_t* data, int length, int flag, double timeStampMs) {
  if ((media != 0 && media != 1) || data == nullptr || length <= 0 || !accepting_.load()) return 0;
  MediaBufferStruct frame{flag, timeline_.Place(media, timeStampMs, clock_.tick()),
                          std::vector<uint8_t>(data, data + length)};
  bool full;
  {
    std::lock_guard<std::mutex> g(media == 0 ? video_lock_ : audio_lock_);
    std::deque<MediaBufferStruct>& queue = media == 0 ? video_ : audio_;
    full = queue.size() >= kMaxQueuedFrames || queued_bytes_.load() + frame.data.size() > kMaxQueuedBytes;
    if (!full) {
      queued_bytes_ += frame.data.size();
      queue.push_back(std::move(frame));
    }
  }
  if (full) Abandon("the writer falls behind (its queue is full)");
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
  queued_bytes_ -= BytesOf(video);
  struct Done {  // counts each frame out of hand, whichever way the pass ends
    std::atomic<size_t>& in_hand;
    size_t left;
    ~Done() { in_hand -= left; }
  } done{in_hand_, video.size()};
  const uint32_t split = kSplitSeconds * 1000u;
  for (const MediaBufferStruct& frame : video) {
    if (!IsRunning()) return;
    if (frame.nFlag != 0 && (clock_.tick() - file_start_tick_ > split || StreamChanged(frame))) {
      // Frames keep queueing meanwhile: none falls between the two files.
      CloseFile();
      first_write_tick_ = 0;
      if (OpenFile() != 0) return Fail("opening the next file");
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
  queued_bytes_ -= BytesOf(audio);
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

bool CRecordThread::StreamChanged(const MediaBufferStruct& key_frame) {
  char codec[sizeof(info_.stVideo.szCodecName) + 1] = {};
  {
    std::lock_guard<std::mutex> g(info_lock_);
    std::memcpy(codec, info_.stVideo.szCodecName, sizeof(info_.stVideo.szCodecName));
  }
  const bool other_codec = std::strncmp(codec, file_video_.szCodecName, sizeof(file_video_.szCodecName)) != 0;
  std::optional<PictureSize> size = KeyFramePictureSize(codec, key_frame.data.data(), key_frame.data.size());
  if (!size) return other_codec;
  {
    // What the pictures are, whatever the description said: the next file declares it.
    std::lock_guard<std::mutex> g(info_lock_);
    info_.stVideo.nWidth = size->width;
    info_.stVideo.nHeight = size->height;
  }
  if (other_codec || (size->width == file_video_.nWidth && size->height == file_video_.nHeight)) return other_codec;
  DebugLog("CRecordThread: the pictures of %s changed from %dx%d to %dx%d; the next file begins\n", address_.c_str(),
           file_video_.nWidth, file_video_.nHeight, size->width, size->height);
  return true;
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
  // The first write's tick was made odd: a tick read in the same millisecond can
  // be one before it, which is no time at all, not 49 days of padding.
  const int32_t elapsed = static_cast<int32_t>(clock_.tick() - first_write_tick_);
  if (elapsed <= 0) return;
  const uint64_t expected = static_cast<uint64_t>(elapsed) * static_cast<uint32_t>(rate) / 1000u;
  if (expected <= written_ + 2u) return;
  long handle = handle_.load();
  for (uint64_t n = expected - written_ - 1; n > 0 && handle > 0 && IsRunning(); --n) {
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
  if (!StopWriter()) return 0;  // the writer closes the file once its write is over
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
