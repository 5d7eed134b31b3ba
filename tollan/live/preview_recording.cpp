// Recording and snapshots of the preview cells: the record and snapshot
// requests of the cell menu (WM_VIDEO_RECORD, WM_VIDEO_YUV_RECORD), the
// recorders' part in the frame callback, and the record icon, which shows
// while an MP4 or a YUV recording of the cell runs.
//
// A session's recorder pointers are read and changed only under the session's
// lock, which the frame callback holds for each frame: a recorder is taken out
// under the lock and stopped and deleted outside it, so a stop while frames
// arrive never meets a recorder being freed.
#include <cstring>
#include <map>
#include <memory>

#include "platform/paths.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message.h"
#include "player/ZqPlayer.h"
#include "rtspclient/ZqRtspClientLib.h"
#include "tollan/base/debug_log.h"
#include "tollan/live/live_messages.h"
#include "tollan/live/preview_sessions.h"
#include "tollan/live/record_paths.h"
#include "tollan/live/record_thread.h"
#include "tollan/live/record_yuv_thread.h"

namespace tollan {
namespace {

// A camera re-encoded while it streams sends its new picture size in band, with
// no new description: the stream's record follows it, the description does not.
// A recording started after such a change takes the size the pictures have.
void CurrentPictureSize(LONG rtsp_handle, int* width, int* height) {
  VIDEO_MEDIA_INFO video{};
  if (rtsp_handle == 0 || ZQ_RTSP_CLINET_LIB_GetVideoParam(rtsp_handle, &video) != 0) return;
  if (video.nWidth >= 2 && video.nHeight >= 2) {
    *width = video.nWidth;
    *height = video.nHeight;
  }
}

template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

CRecordThread* Mp4Of(const CDevInfo& info) { return static_cast<CRecordThread*>(info.m_pRecord); }
CRecordYuvThread* YuvOf(const CDevInfo& info) { return static_cast<CRecordYuvThread*>(info.m_pRecordYuv); }

// YUV recorders by the id the player calls back with. The player copies its
// callback and user before calling, so clearing the callback alone leaves a
// late call with the old user: the id is looked up here, and a recorder leaves
// this map before it is deleted. The callback runs on the player's render
// thread under the player's lock, and the RTSP thread calls the player under a
// session's lock: so the callback takes no session's lock, only this one, and
// nothing but the recorder's own queue is locked under it.
struct YuvTarget {
  PreviewSession* session;
  CRecordYuvThread* recorder;
};
struct YuvTargets {
  std::mutex lock;
  std::map<uintptr_t, YuvTarget> targets;
  uintptr_t next_id = 1;
};
// Never destroyed: a render thread may still call back while the process ends.
YuvTargets& Yuv() {
  static YuvTargets* yuv = new YuvTargets;
  return *yuv;
}

void* RegisterYuvRecorder(PreviewSession* s, CRecordYuvThread* recorder) {
  YuvTargets& yuv = Yuv();
  std::lock_guard<std::mutex> g(yuv.lock);
  uintptr_t id = yuv.next_id++;
  yuv.targets[id] = {s, recorder};
  return reinterpret_cast<void*>(id);
}

struct RequestWord {
  int kind, time_lapse, start;
};
RequestWord ReadRequest(LPARAM word) {
  auto w = static_cast<unsigned>(word);
  return {static_cast<int>((w >> 16) & 0xFF), static_cast<int>((w >> 8) & 0xFF), static_cast<int>(w & 0xFF)};
}

// A recorder starts from a description with video; before one it waits.
bool DescribesVideo(const CDevInfo& info) { return info.m_pMediaInfo != nullptr && info.m_pMediaInfo->sHasVideo != 0; }

}  // namespace

// ---- frame callback side (RTSP session thread, session lock held) ----

void CPreviewSessions::RecordFrame(CDevInfo& info, int media, const uint8_t* data, int length,
                                   const RTSP_FRAME_INFO& frame) {
  if (CRecordThread* mp4 = Mp4Of(info)) mp4->InputData(media, data, length, frame.nType, frame.dTimeStamp);
}

void CPreviewSessions::StartWaitingRecorder(CDevInfo& info, const STREAM_MEDIA_INFO& media) {
  CRecordThread* mp4 = Mp4Of(info);
  // A description of sound alone comes first when the camera's picture size
  // is not known yet; the video follows in the next one. The recorder, waiting
  // or recording, is left as it is until then.
  if (mp4 == nullptr || media.sHasVideo == 0) return;
  // Start leaves the opening of the file to the recorder's writer: a slow disk
  // holds up neither the pictures of this stream nor whoever waits for its lock.
  if (mp4->Start(FieldText(info.m_row.Entry.LANConfig.IPAddress), &media, 0, mp4->IsTimeLapse()) == 0) {
    ZQ_PLAYER_SetRecordStatus(info.m_nPlayerId, 1);
    return;
  }
  // Disposing of it waits for nothing: its writer ends on its own.
  mp4->Dispose();
  info.m_pRecord = nullptr;
  CRecordYuvThread* yuv = YuvOf(info);
  ZQ_PLAYER_SetRecordStatus(info.m_nPlayerId, yuv != nullptr && yuv->IsRunning() ? 1 : 0);
}

// ---- requests (UI thread) ----

void CPreviewSessions::OnVideoRecord(int cell, LPARAM request) {
  RequestWord r = ReadRequest(request);
  zq::AutoLock lock(m_csPreview);
  PreviewSession* s = SessionOfCell(cell);
  if (s == nullptr) return;
  if (r.kind == 1 || r.kind == 2) return TakeSnapshot(s, r.kind);
  std::unique_ptr<CRecordThread, RecorderDisposer> done;
  {
    std::lock_guard<std::mutex> g(s->lock);
    CDevInfo& info = s->info;
    CRecordThread* current = Mp4Of(info);
    bool waiting = current != nullptr && !DescribesVideo(info);
    if (r.start == 0 || (current != nullptr && !current->IsRunning() && !waiting)) {
      // A stop, or a start over a recording that ended by itself.
      done.reset(current);
      info.m_pRecord = nullptr;
    } else if (current != nullptr) {
      return;  // recording already, or waiting for the stream description
    }
    if (r.start != 0) {
      auto recorder = std::make_unique<CRecordThread>(m_recordClock);
      zq::ui::WindowHandle owner = m_host.MainDialog().Handle();
      recorder->SetFailureHook([owner, cell] { zq::ui::PostMessage(owner, WM_VIDEO_RECORD_ENDED, cell, 0); });
      // Waiting for the description, it keeps the mode asked for: a time-lapse
      // request in a preview's first moments never records every frame.
      recorder->SetTimeLapse(r.time_lapse > 0);
      if (DescribesVideo(info)) {
        STREAM_MEDIA_INFO media = *info.m_pMediaInfo;
        CurrentPictureSize(info.m_nRtspHandle, &media.stVideo.nWidth, &media.stVideo.nHeight);
        if (recorder->Start(FieldText(info.m_row.Entry.LANConfig.IPAddress), &media, 0, r.time_lapse) != 0) {
          DebugLog("CPreviewSessions::OnVideoRecord: recording of cell %d cannot start\n", cell);
          recorder.reset();
        }
      }
      info.m_pRecord = recorder.release();
    }
  }
  done.reset();
  UpdateRecordIcon(s);
}

void CPreviewSessions::OnVideoYuvRecord(int cell, LPARAM request) {
  RequestWord r = ReadRequest(request);
  zq::AutoLock lock(m_csPreview);
  PreviewSession* s = SessionOfCell(cell);
  if (s == nullptr) return;
  std::unique_ptr<CRecordYuvThread, RecorderDisposer> done;
  CRecordYuvThread* started = nullptr;
  int player = 0;
  {
    std::lock_guard<std::mutex> g(s->lock);
    CDevInfo& info = s->info;
    CRecordYuvThread* current = YuvOf(info);
    // A stop, or a start over a recording that ended by itself or never began
    // (asked for before the stream description came, it would block every
    // later start while the menu shows none).
    if (r.start == 0 || (current != nullptr && !current->IsRunning())) {
      done.reset(current);
      info.m_pRecordYuv = nullptr;
    } else if (current != nullptr) {
      return;  // recording already, or waiting for the stream description
    }
    if (r.start != 0) {
      auto recorder = std::make_unique<CRecordYuvThread>(m_recordClock);
      zq::ui::WindowHandle owner = m_host.MainDialog().Handle();
      recorder->SetFailureHook([owner, cell] { zq::ui::PostMessage(owner, WM_VIDEO_RECORD_ENDED, cell, 0); });
      if (info.m_pMediaInfo != nullptr) {
        int width = info.m_pMediaInfo->stVideo.nWidth, height = info.m_pMediaInfo->stVideo.nHeight;
        CurrentPictureSize(info.m_nRtspHandle, &width, &height);
        // Start leaves the opening of the file to the recorder's writer: a slow
        // disk holds up neither the window nor the stream waiting for this lock.
        if (recorder->Start(FieldText(info.m_row.Entry.LANConfig.IPAddress), width, height) != 0) {
          DebugLog("CPreviewSessions::OnVideoYuvRecord: YUV recording of cell %d cannot start\n", cell);
          recorder.reset();
        }
      }
      info.m_pRecordYuv = recorder.release();
    }
    if (YuvOf(info) != nullptr && YuvOf(info)->IsRunning()) started = YuvOf(info);
    player = info.m_nPlayerId;
  }
  // Only the UI thread deletes a YUV recorder, after it left the callback's map.
  ForgetYuvSession(s, player);
  if (started) ZQ_PLAYER_SetDecCallBack(player, &CPreviewSessions::PreviewDecCallBack, RegisterYuvRecorder(s, started));
  done.reset();
  UpdateRecordIcon(s);
}

void CPreviewSessions::ForgetYuvSession(PreviewSession* s, int player) {
  bool had = false;
  {
    YuvTargets& yuv = Yuv();
    std::lock_guard<std::mutex> g(yuv.lock);
    for (auto it = yuv.targets.begin(); it != yuv.targets.end();) {
      if (it->second.session == s) {
        it = yuv.targets.erase(it);
        had = true;
      } else {
        ++it;
      }
    }
  }
  if (had && player != 0) ZQ_PLAYER_SetDecCallBack(player, nullptr, nullptr);
}

// A recording that ended by itself (a failed write or reopen) takes the icon with it.
void CPreviewSessions::OnRecordEnded(int cell) {
  zq::AutoLock lock(m_csPreview);
  if (PreviewSession* s = SessionOfCell(cell)) UpdateRecordIcon(s);
}

// The icon tells that the cell records: stopping one kind of recording while the
// other goes on leaves it on.
void CPreviewSessions::UpdateRecordIcon(PreviewSession* s) {
  std::lock_guard<std::mutex> g(s->lock);
  const CDevInfo& info = s->info;
  bool mp4 = Mp4Of(info) != nullptr && Mp4Of(info)->IsRunning();
  bool yuv = YuvOf(info) != nullptr && YuvOf(info)->IsRunning();
  if (info.m_nPlayerId != 0) ZQ_PLAYER_SetRecordStatus(info.m_nPlayerId, mp4 || yuv ? 1 : 0);
}

void CPreviewSessions::TakeSnapshot(PreviewSession* s, int kind) {
  int player;
  std::optional<std::string> address;
  {
    std::lock_guard<std::mutex> g(s->lock);
    player = s->info.m_nPlayerId;
    address = RecordAddress(FieldText(s->info.m_row.Entry.LANConfig.IPAddress).c_str());
  }
  if (!address) return;
  std::string folder = RecordFolder(zq::DocumentsFolder(), LocalTimeOf(std::time(nullptr)), *address);
  zq::CreateFolders(folder);
  ZQ_PLAYER_SnapShot(player, kind == 2 ? 1 : 0, folder.c_str());
}

// ---- YUV pictures (player's render thread) ----

int CPreviewSessions::PreviewDecCallBack(LONG, char* data, LONG length, FRAME_INFO* frame, void* user, LONG) {
  if (data == nullptr || frame == nullptr) return 0;
  YuvTargets& yuv = Yuv();
  std::lock_guard<std::mutex> g(yuv.lock);
  auto it = yuv.targets.find(reinterpret_cast<uintptr_t>(user));
  if (it != yuv.targets.end()) it->second.recorder->InputData(data, length, frame->nWidth, frame->nHeight);
  return 0;
}

// ---- cell state for the cell menu ----

int CPreviewSessions::IsCellRecording(int cell) {
  if (cell < 0 || cell >= kGridCellCount) return 0;
  zq::AutoLock lock(m_csPreview);
  PreviewSession* s = SessionOfCell(cell);
  if (s == nullptr) return 0;
  std::lock_guard<std::mutex> g(s->lock);
  return Mp4Of(s->info) != nullptr && Mp4Of(s->info)->IsRunning() ? 1 : 0;
}

int CPreviewSessions::IsCellTimeLapse(int cell) {
  if (cell < 0 || cell >= kGridCellCount) return 0;
  zq::AutoLock lock(m_csPreview);
  PreviewSession* s = SessionOfCell(cell);
  if (s == nullptr) return 0;
  std::lock_guard<std::mutex> g(s->lock);
  return Mp4Of(s->info) != nullptr && Mp4Of(s->info)->IsTimeLapse() ? 1 : 0;
}

int CPreviewSessions::IsCellYuvRecording(int cell) {
  if (cell < 0 || cell >= kGridCellCount) return 0;
  zq::AutoLock lock(m_csPreview);
  PreviewSession* s = SessionOfCell(cell);
  if (s == nullptr) return 0;
  std::lock_guard<std::mutex> g(s->lock);
  return YuvOf(s->info) != nullptr && YuvOf(s->info)->IsRunning() ? 1 : 0;
}

}  // namespace tollan
