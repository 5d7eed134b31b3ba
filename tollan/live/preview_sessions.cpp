/*
 * Runs the live previews of a grid: pulls RTSP streams, feeds their frames to the cells' players
 * and recorders, and ties both to the main dialog's messages and menus. A start looks up the list
 * record, opens the pull and then enters the session in the map under its cell; a stop goes the
 * other way and empties the entry. Frames arrive on RTSP threads through a key held by the library
 * and meet the UI side in the session's own lock. The map has a separate lock, which the UI side
 * takes before a session's lock.
 */
#include "tollan/live/preview_sessions.h"

#include <wx/utils.h>

#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/ui/dialog.h"
#include "player/ZqPlayer.h"
#include "rtspclient/ZqRtspClientLib.h"
#include "tollan/base/debug_log.h"
#include "tollan/base/resource_ids.h"
#include "tollan/live/live_messages.h"
#include "tollan/settings/language.h"
#include "tollan/settings/save_param.h"
#include "tollan/widgets/report_ctrl.h"

namespace tollan {
namespace {

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace
namespace {

// A fixed-size text field of a record as a string (it may lack its terminator).
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// The match is a case-sensitive substring search, so "only_audio" is found anywhere in a longer
// capability text.
template <size_t N>
bool FieldContains(const char (&field)[N], const char* what) {
  return FieldText(field).find(what) != std::string::npos;
}

// The row's account; the default one when the row holds neither name nor password.
std::pair<std::string, std::string> Account(const DeviceRowStruct& row, const CSaveParam& param) {
  std::string user = FieldText(row.Entry.UserConfig.Account[0].Username);
  std::string password = FieldText(row.Entry.UserConfig.Account[0].Password);
  // Both must be empty for the default to apply: a row with a name and an empty password keeps its
  // empty password.
  if (user.empty() && password.empty()) {
    user = zq::WideToAnsi(param.m_strDefaultUser);
    password = zq::WideToAnsi(param.m_strDefaultPassword);
  }
  return {user, password};
}

// Decoder set-ups of different sessions run one at a time: setting up a
// player's sound output on two session threads at once is not safe.
std::mutex& SetupLock() {
  // Function-local, so it is constructed once on first use, even when two session threads arrive
  // together.
  static std::mutex lock;
  return lock;
}

// The sessions the frame callback may reach, by key. A session thread can
// outlast the bounded wait of StopRealPlay and deliver once more after the
// session stopped: that frame finds no entry and is dropped, and a callback
// under way keeps its session alive until it returns.
class CallbackSessions {
 public:
  // Keys count up from 1 and are not handed out again, so a late frame carrying an old key cannot
  // reach a newer session, as a reused memory address could. A null user pointer reads as key 0
  // and matches nothing.
  static uintptr_t Add(const std::shared_ptr<PreviewSession>& s) {
    std::lock_guard<std::mutex> g(Lock());
    uintptr_t key = ++NextKey();
    // Only a weak reference is kept: being listed here does not keep a stopped session alive.
    Map()[key] = s;
    return key;
  }
  static void Remove(uintptr_t key) {
    std::lock_guard<std::mutex> g(Lock());
    Map().erase(key);
  }
  static std::shared_ptr<PreviewSession> Find(void* user) {
    std::lock_guard<std::mutex> g(Lock());
    auto it = Map().find(reinterpret_cast<uintptr_t>(user));
    // The weak reference becomes an owning one while the map is still locked, so the session
    // cannot vanish between the lookup and its use. The result is null when the key was removed or
    // the session is already destroyed.
    return it == Map().end() ? nullptr : it->second.lock();
  }

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::unordered_map<uintptr_t, std::weak_ptr<PreviewSession>>& Map() {
    static std::unordered_map<uintptr_t, std::weak_ptr<PreviewSession>> map;
    return map;
  }
  static uintptr_t& NextKey() {
    static uintptr_t key = 0;
    return key;
  }
};

}  // namespace

CPreviewSessions::CPreviewSessions(PreviewHost& host) : m_host(host) {}

CPreviewSessions::~CPreviewSessions() {
  // Sessions end while the grid and the video window still exist, because stopping one closes its
  // cell's decoders and clears the cell's caption.
  StopAllPreview();
  *alive_ = false;
  // A full-screen grid lives in a window of its own: bring it home first.
  if (m_pWndManager && m_pWndManager->IsFullScreen()) m_pWndManager->LeaveFullScreen();
  // The window pointers are weak references: they turn null when a window is destroyed elsewhere,
  // so the test prevents a second Destroy.
  if (m_pVideoWnd) m_pVideoWnd->Destroy();
}

void CPreviewSessions::Create() { Create(m_host.Settings().m_rcVideoWindow); }

void CPreviewSessions::Create(const RECT& place) {
  zq::ui::Dialog& dlg = m_host.MainDialog();
  CSaveParam& param = m_host.Settings();
  int rows = param.m_nVideoRow;
  int cols = param.m_nVideoCol;
  // A zero in either number gives a 1 x 1 grid here without changing the saved setting; EnsureGrid
  // does that when a preview is started.
  if (rows == 0 || cols == 0) rows = cols = 1;

  m_pVideoWnd = new CDialogVideo(&dlg, dlg.Handle());
  m_pWndManager = new CWndManager(m_pVideoWnd);
  m_pWndManager->SetGrid(rows, cols);
  m_pWndManager->SetMainDialog(&dlg, this);
  m_pWndManager->AttachToVideoWindow(m_pVideoWnd);
  const RECT& rc = place;
  // Remembered so that OnVideoWndRect can tell the window's report of this substitute place from a
  // real move.
  if (!SameRect(place, param.m_rcVideoWindow)) m_unsavedPlace = place;
  // A rectangle under 100 in width or height, such as an all-zero one (0 - 0 = 0), is not applied
  // and the window keeps the size it was created with.
  if (rc.right - rc.left >= 100 && rc.bottom - rc.top >= 100)
    m_pVideoWnd->SetSize(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
  m_pVideoWnd->FitGrid();
  m_pWndManager->LayoutCells();
  RegisterHandlers(dlg);
}

void CPreviewSessions::RegisterHandlers(zq::ui::Dialog& dlg) {
  using zq::ui::Message;
  // The main dialog can outlive this object: what reaches it afterwards (a
  // message posted before the end) is dropped.
  std::shared_ptr<bool> alive = alive_;
  // Wraps a message handler with the alive test. The flag is captured by value as a shared
  // pointer, so it can still be read after this object is gone; the handlers' own captured this
  // may be used only once the test has passed. The message result is 0 whether or not the handler
  // ran.
  auto on = [&dlg, alive](UINT msg, std::function<void(Message&)> handler) {
    dlg.OnMessage(msg, [alive, handler](Message& m) -> LRESULT {
      if (*alive) handler(m);
      return 0;
    });
  };
  // The same guard for commands, which carry no message to pass on.
  auto command = [alive](std::function<void()> f) {
    return [alive, f] {
      if (*alive) f();
    };
  };
  on(WM_VIDEO_SELECT, [this](Message& m) { OnVideoSelect(static_cast<int>(m.wParam)); });
  on(WM_VIDEO_PTZ, [this](Message& m) { OnVideoPtz(static_cast<int>(m.wParam), static_cast<int>(m.lParam)); });
  on(WM_VIDEO_PLAYMODE,
     [this](Message& m) { OnVideoPlayMode(static_cast<int>(m.wParam), static_cast<int>(m.lParam)); });
  // Both messages carry the cell in wParam and a nonzero lParam for the main stream, so one
  // handler serves them.
  auto full_or_stream = [this](Message& m) {
    OnVideoFullScreenOrStream(static_cast<int>(m.wParam), m.lParam != 0);
  };
  on(WM_VIDEO_FULLSCREEN, full_or_stream);
  on(WM_VIDEO_STREAM, full_or_stream);
  on(WM_VIDEO_WND_CLOSED, [this](Message&) { OnVideoWndClosed(); });
  on(WM_VIDEO_WND_RECT, [this](Message& m) {
    // A message without a RECT payload is ignored.
    if (const RECT* rect = m.payload.Get<RECT>()) OnVideoWndRect(*rect);
  });
  on(WM_VIDEO_RECORD, [this](Message& m) { OnVideoRecord(static_cast<int>(m.wParam), m.lParam); });
  on(WM_VIDEO_YUV_RECORD, [this](Message& m) { OnVideoYuvRecord(static_cast<int>(m.wParam), m.lParam); });
  on(WM_VIDEO_RECORD_ENDED, [this](Message& m) { OnRecordEnded(static_cast<int>(m.wParam)); });
  on(WM_PREVIEW_PLAY, [this](Message& m) {
    if (const std::string* serial = m.payload.Get<std::string>()) OnPreviewPlay(*serial);
  });
  dlg.OnCommandId(ID_STOP_PLAY, command([this] { OnStopPlay(); }));
  dlg.OnCommandId(ID_PREVIEW_SELECTED, command([this] { OnPreviewSelected(); }));
  dlg.OnCommandId(ID_PREVIEW_ALL, command([this] { OnPreviewAll(); }));
  dlg.OnCommandId(ID_PREVIEW_AUDIO_ONLY, command([this] { OnPreviewAudioOnly(); }));
  dlg.OnCommandId(IDC_CHECK_AUDIO, command([this] { OnSound(); }));
  dlg.OnCommandId(IDC_BTN_VIDEO_WINDOWS, command([this] { OnPlayMenu(); }));
  // The whole id range goes to OnWindowSplit, which turns the id into rows and columns and ignores
  // one that has no grid size.
  dlg.OnCommandRange(ID_WINDOW_CLOSE, ID_WINDOW_25, [this, alive](int id) {
    if (*alive) OnWindowSplit(id);
  });
  dlg.OnNotifyId(IDC_LIST_DEVICE, zq::ui::NM_DBLCLK, [this, alive](zq::ui::NotifyInfo&) {
    if (*alive) OnListDblClk();
  });
}

void CPreviewSessions::SaveSettings() { m_host.Settings().Save(); }

// ---- start and stop ----

int CPreviewSessions::Pull(const std::shared_ptr<PreviewSession>& session, int stream, BOOL audioOnly) {
  const DeviceRowStruct& row = session->info.m_row;
  // The callback may deliver the stream description before RealPlay returns:
  // the session accepts frames from the moment the pull starts.
  {
    std::lock_guard<std::mutex> g(session->lock);
    session->live = true;
  }
  // The key has to exist before the library is called: it is the user value handed over, and the
  // first callback looks the session up by it.
  session->key = CallbackSessions::Add(session);
  int handle;
  // Audio only is chosen either by the caller or by the device itself, when its capability text
  // says so.
  if (audioOnly || FieldContains(row.Capability, "only_audio")) {
    handle = RealPlayAudioOnly(row, session.get());
  } else {
    auto [user, password] = Account(row, m_host.Settings());
    handle = ZQ_RTSP_CLINET_LIB_RealPlay(stream, FieldText(row.Entry.LANConfig.IPAddress).c_str(), user.c_str(),
                                         password.c_str(), RTSP_TRANSPORT_TCP, row.Entry.StreamAccess.VideoPort,
                                         &CPreviewSessions::PreviewDataCallBack, reinterpret_cast<void*>(session->key));
  }
  // After a failed pull the key is withdrawn, so nothing can reach a session that the caller is
  // about to drop.
  if (handle <= 0) CallbackSessions::Remove(session->key);
  std::lock_guard<std::mutex> g(session->lock);
  // The callback may already be running, hence the lock. A failure is stored as handle 0 but
  // returned as it came: for -1 the session holds 0, live is false and the caller sees -1.
  session->info.m_nRtspHandle = handle > 0 ? handle : 0;
  session->live = handle > 0;
  return handle;
}

// Reads session->key as the callback's user value, so the session must already be registered with
// CallbackSessions, as Pull does.
int CPreviewSessions::RealPlayAudioOnly(const DeviceRowStruct& row, PreviewSession* session) {
  auto [user, password] = Account(row, m_host.Settings());
  return ZQ_RTSP_CLINET_LIB_RealPlayBySimple(FieldText(row.Entry.LANConfig.IPAddress).c_str(), user.c_str(),
                                             password.c_str(), &CPreviewSessions::PreviewDataCallBack, 2,
                                             row.Entry.StreamAccess.VideoPort, row.Entry.StreamAccess.RTPOverRTSP,
                                             reinterpret_cast<void*>(session->key), 0);
}

// Expects a session whose pull has succeeded and a cell whose former session was already stopped:
// the assignment replaces the map entry without stopping anything.
void CPreviewSessions::EnterSession(int cell, std::shared_ptr<PreviewSession> session) {
  zq::AutoLock lock(m_csPreview);
  m_mapPreview[cell] = session;
  // The login is read from the list's present record, as the copy inside the session dates from
  // the preview's start.
  const DeviceRowStruct* row = CurrentRow(*session);
  const int login = row != nullptr ? row->LoginHandle : 0;
  // The key frame now when the device is logged in; else when its login arrives (OnRowLogin).
  if (login > 0) ZQ_NETSDK_IPC_CreateIFrame(login, session->info.m_nStream);
  ShowLogin(cell, login);
}

void CPreviewSessions::ShowLogin(int cell, int login_handle) {
  wchar_t caption[16];
  // The largest unsigned 32-bit value has 10 digits, so with its terminator it fits the 16
  // characters.
  swprintf(caption, 16, L"%u", static_cast<unsigned>(login_handle));
  if (m_pWndManager) m_pWndManager->SetCellText(cell, caption);
}

// Scans the list for the first record with the session's serial number. When none matches, row_out
// is left untouched, so callers set it to -1 beforehand.
DeviceRowStruct* CPreviewSessions::CurrentRow(const PreviewSession& session, int* row_out) {
  const std::string serial = FieldText(session.info.m_row.Entry.SerialNumber);
  for (int row = 0, n = m_host.RowCount(); row < n; ++row) {
    DeviceRowStruct* record = m_host.RowRecord(row);
    if (record != nullptr && FieldText(record->Entry.SerialNumber) == serial) {
      if (row_out != nullptr) *row_out = row;
      return record;
    }
  }
  return nullptr;
}

int CPreviewSessions::RowOfCell(int cell) {
  zq::AutoLock lock(m_csPreview);
  PreviewSession* s = SessionOfCell(cell);
  int row = -1;
  if (s != nullptr) CurrentRow(*s, &row);
  return row;
}

void CPreviewSessions::OnRowLogin(const DeviceRowStruct& row) {
  // A row without a valid login has nothing to ask a key frame with.
  if (row.LoginHandle <= 0) return;
  const std::string serial = FieldText(row.Entry.SerialNumber);
  zq::AutoLock lock(m_csPreview);
  for (auto& [cell, session] : m_mapPreview) {
    if (FieldText(session->info.m_row.Entry.SerialNumber) != serial) continue;
    ZQ_NETSDK_IPC_CreateIFrame(row.LoginHandle, session->info.m_nStream);
    ShowLogin(cell, row.LoginHandle);
  }
}

// Returns -2 only when the pull fails; 0 covers a started preview as well as a bad cell, a missing
// row, an unsupported device and a device that already plays.
int CPreviewSessions::StartPreview(int row, int stream, int cell, BOOL audioOnly) {
  if (cell < 0 || cell >= kGridCellCount) return 0;
  DeviceRowStruct* record = m_host.RowRecord(row);
  if (!record) return 0;
  if (!FieldContains(record->Entry.DeviceType, "NVS-")) {
    zq::ui::MessageBox(&m_host.MainDialog(),
                       LangFormat("PREVIEW_UNSUPPORTED"_key, {zq::AnsiToWide(FieldText(record->Entry.DeviceType))}),
                       LangText("CAPTION_ERROR"_key), zq::ui::MB_OK);
    return 0;
  }
  {
    // Held from the duplicate check until the session is entered. StopPreview and EnterSession
    // take the same lock again on this thread, so it must stay a recursive one.
    zq::AutoLock lock(m_csPreview);
    std::string serial = FieldText(record->Entry.SerialNumber);
    for (auto& [at, session] : m_mapPreview) {
      if (FieldText(session->info.m_row.Entry.SerialNumber) == serial) {
        // A device plays in one cell only.
        if (m_pWndManager) m_pWndManager->SelectCell(at);
        // Returning before StopPreview leaves whatever plays in the requested cell undisturbed.
        return 0;
      }
    }
    StopPreview(cell);
    auto session = std::make_shared<PreviewSession>();
    CDevInfo& info = session->info;
    info.m_nPlayMode = m_host.Settings().m_nPlayMode;
    info.m_nCell = cell;
    info.m_nPlayerId = m_pWndManager ? m_pWndManager->GetPlayerId(cell) : 0;
    // A copy, so the session does not depend on the list keeping its record; fresh values such as
    // the login come through CurrentRow.
    info.m_row = *record;
    // Stored as 0 or 1, the form SwitchCellStream compares with and GetCellStream reports.
    info.m_nStream = stream != 0;
    // The session was not entered in the map yet, so it is simply released. The cell's former
    // session has been stopped by now and the cell stays empty.
    if (Pull(session, stream, audioOnly) <= 0) return -2;
    EnterSession(cell, std::move(session));
  }
  // Brings the sound in line with the check box, for the selected cell, which need not be the one
  // just started.
  OnSound();
  return 0;
}

// Replaces the cell's session by a new one on the other stream: mainStream set means stream 0,
// clear means stream 1. A cell with no running pull, or already on the wanted stream, is left
// alone.
int CPreviewSessions::SwitchCellStream(int cell, BOOL mainStream) {
  if (cell < 0 || cell >= kGridCellCount) return 0;
  int stream = mainStream ? 0 : 1;
  auto fresh = std::make_shared<PreviewSession>();
  {
    zq::AutoLock lock(m_csPreview);
    auto it = m_mapPreview.find(cell);
    if (it == m_mapPreview.end() || it->second->info.m_nRtspHandle == 0) return 0;
    if (it->second->info.m_nStream == stream) return 0;
    // The device record is saved first, because StopPreview erases the session that holds it.
    fresh->info.m_row = it->second->info.m_row;
  }
  StopPreview(cell);
  CDevInfo& info = fresh->info;
  info.m_nPlayMode = m_host.Settings().m_nPlayMode;
  info.m_nCell = cell;
  info.m_nPlayerId = m_pWndManager ? m_pWndManager->GetPlayerId(cell) : 0;
  info.m_nStream = stream;
  // The old session is gone at this point, so a failed pull leaves the cell without one.
  if (Pull(fresh, stream, FALSE) <= 0) return 0;
  EnterSession(cell, std::move(fresh));
  OnSound();
  return 0;
}

// Takes a session apart but leaves the map entry to the caller. Handle, player and cell are reset
// as they are released, so a repeated call finds nothing left to release.
void CPreviewSessions::StopSession(PreviewSession* session, bool audio_off) {
  // First of all the key goes, so that frames arriving from now on find no session; a callback
  // already past its lookup is stopped by the live flag.
  CallbackSessions::Remove(session->key);
  ForgetYuvSession(session, session->info.m_nPlayerId);
  int handle;
  // The recordings end with the session, now rather than when its last user
  // lets go of it; disposing of them waits for no writer.
  std::unique_ptr<CRecorderBase, RecorderDisposer> mp4, yuv;
  {
    // The recorders leave the session under its lock, so no callback can be writing to them or
    // pick them up later. The local owners dispose of them when the function returns, after this
    // lock is released.
    std::lock_guard<std::mutex> g(session->lock);
    session->live = false;
    handle = session->info.m_nRtspHandle;
    session->info.m_nRtspHandle = 0;
    mp4.reset(std::exchange(session->info.m_pRecord, nullptr));
    yuv.reset(std::exchange(session->info.m_pRecordYuv, nullptr));
  }
  // Returns once the session thread has stopped calling back; the session's
  // lock is not held here, so a callback in progress can finish.
  if (handle != 0) ZQ_RTSP_CLINET_LIB_StopRealPlay(handle);
  CDevInfo& info = session->info;
  if (info.m_nPlayerId != 0) {
    // The cell's player outlives the session: its record icon goes with the recordings.
    ZQ_PLAYER_SetRecordStatus(info.m_nPlayerId, 0);
    // StopAllPreview silences the output once before its loop and passes false; a single stop does
    // it only if this session had turned sound on.
    if (audio_off && info.m_nAudioOn == 1) ZQ_PLAYER_SetAudioOff();
    // Decoder 0 is audio and 1 is video, the same numbers as in the set-up and decode calls of the
    // callback.
    ZQ_PLAYER_CloseDecoder(info.m_nPlayerId, 0);
    ZQ_PLAYER_CloseDecoder(info.m_nPlayerId, 1);
    info.m_nPlayerId = 0;
    info.m_nAudioOn = 0;
  }
  if (info.m_nCell >= 0) {
    int cell = info.m_nCell;
    info.m_nCell = -1;
    if (m_pWndManager) m_pWndManager->SetCellText(cell, nullptr);
  }
}

int CPreviewSessions::StopPreview(int cell) {
  zq::AutoLock lock(m_csPreview);
  auto it = m_mapPreview.find(cell);
  if (it == m_mapPreview.end()) return 0;
  // Erased only after StopSession returns, since the pointer passed to it is owned by this map
  // entry.
  StopSession(it->second.get(), true);
  m_mapPreview.erase(it);
  return 0;
}

// The map is cleared after the loop, as StopSession does not remove entries and the iteration
// stays valid.
int CPreviewSessions::StopAllPreview() {
  zq::AutoLock lock(m_csPreview);
  ZQ_PLAYER_SetAudioOff();
  for (auto& [cell, session] : m_mapPreview) StopSession(session.get(), false);
  m_mapPreview.clear();
  return 0;
}

// ---- frame callback (RTSP session thread) ----

int CPreviewSessions::PreviewDataCallBack(LONG, int kind, unsigned char* data, int length, RTSP_FRAME_INFO* frame) {
  // The session key travels in the frame's pUser, so a call without frame information cannot be
  // matched and is dropped. The shared pointer keeps the session alive until this call returns.
  std::shared_ptr<PreviewSession> session = frame ? CallbackSessions::Find(frame->pUser) : nullptr;
  if (!session || !data || length <= 0) return 0;
  std::lock_guard<std::mutex> g(session->lock);
  // Tested under the lock: StopSession may have ended the session while this thread waited for it.
  if (!session->live) return 0;
  CDevInfo& info = session->info;
  PLAYER_FRAME_INFO player_frame{frame->nType, 0, frame->dTimeStamp};
  if (kind == RTSP_DATA_VIDEO) {
    ++info.m_nFrames;
    if (info.m_nFrames % 100 == 0) {
      uint32_t ms = zq::GetTickCount() - info.m_dwStartTick;
      // 100 frames in 4000 ms give 100 * 1000 / 4000 = 25 per second; zero elapsed time gives 0
      // instead of a division by zero.
      unsigned rate = ms ? static_cast<unsigned>(info.m_nFrames) * 1000u / ms : 0;
      DebugLog("%s: Run time %d ms, gotton frames %d,  actual framerate %d, indicate framerate %d. \n",
               FieldText(info.m_row.Entry.LANConfig.IPAddress).c_str(), static_cast<int>(ms), info.m_nFrames,
               static_cast<int>(rate), info.m_nFrameRate);
    }
    // A refused frame is dropped, not offered again: this thread must keep up
    // with the camera, and the player, seeing a frame dropped, goes on at the
    // next key frame (skipping what it cannot show in time), never broken.
    if (info.m_nPlayerId) ZQ_PLAYER_DecodeFrame(info.m_nPlayerId, 1, data, length, &player_frame, 16);
    RecordFrame(info, 0, data, length, *frame);
  } else if (kind == RTSP_DATA_AUDIO) {
    // Recording comes before the sound test, so a muted session still hands its audio to the
    // recorder.
    RecordFrame(info, 1, data, length, *frame);
    if (info.m_nPlayerId && info.m_bSoundWanted) {
      // Sound is switched on at the first audio frame that is wanted, then remembered so later
      // frames skip the call.
      if (info.m_nAudioOn == 0) {
        ZQ_PLAYER_SetAudioOn(info.m_nPlayerId);
        info.m_nAudioOn = 1;
      }
      ZQ_PLAYER_DecodeFrame(info.m_nPlayerId, 0, data, length, &player_frame, 16);
    }
  } else if (kind == RTSP_DATA_MEDIA_INFO) {
    // A block shorter than the structure is ignored, as the copy below would read past its end.
    if (static_cast<size_t>(length) < sizeof(STREAM_MEDIA_INFO)) return 0;
    STREAM_MEDIA_INFO media;
    // Copied rather than cast, since a byte buffer need not be aligned for the structure.
    std::memcpy(&media, data, sizeof(media));
    info.SetMediaInfo(&media);
    {
      // Taken while the session's lock is held; code that needs both must keep this order or two
      // threads could block each other.
      std::lock_guard<std::mutex> setup(SetupLock());
      if (media.sHasVideo) {
        // The frame rate is measured from the stream description, so both the start time and the
        // count restart with a new one.
        info.m_dwStartTick = zq::GetTickCount();
        info.m_nFrames = 0;
        info.m_nFrameRate = media.stVideo.nFrameRate;
        // When the player refuses the video set-up, the audio set-up, the play mode and the start
        // of a waiting recording are all skipped.
        if (info.m_nPlayerId &&
            ZQ_PLAYER_SetupDecoder(info.m_nPlayerId, 1, &media.stVideo, sizeof(VIDEO_MEDIA_INFO)) != 0)
          return 0;
      }
      if (info.m_nPlayerId) {
        if (media.sHasAudio) ZQ_PLAYER_SetupDecoder(info.m_nPlayerId, 0, &media.stAudio, sizeof(AUDIO_MEDIA_INFO));
        ZQ_PLAYER_SetPlayMode(info.m_nPlayerId, info.m_nPlayMode);
      }
    }
    // A waiting recording starts: its writer opens the file, not this thread.
    StartWaitingRecorder(info, media);
  }
  return 0;
}

// ---- cell state ----

PreviewSession* CPreviewSessions::SessionOfCell(int cell) {
  // The returned pointer does not own the session: it is good only until the cell is stopped or
  // switched, so do not keep it across such a call.
  zq::AutoLock lock(m_csPreview);
  auto it = m_mapPreview.find(cell);
  return it == m_mapPreview.end() ? nullptr : it->second.get();
}

int CPreviewSessions::SessionCount() {
  zq::AutoLock lock(m_csPreview);
  return static_cast<int>(m_mapPreview.size());
}

// Gives 0 for the main stream, 1 for the other, and -1 for a cell out of range, empty or without a
// running pull.
int CPreviewSessions::GetCellStream(int cell) {
  if (cell < 0 || cell >= kGridCellCount) return -1;
  zq::AutoLock lock(m_csPreview);
  PreviewSession* s = SessionOfCell(cell);
  if (!s) return -1;
  std::lock_guard<std::mutex> g(s->lock);
  return s->info.m_nRtspHandle == 0 ? -1 : s->info.m_nStream;
}

int CPreviewSessions::PlayModeSetting() { return m_host.Settings().m_nPlayMode; }

int CPreviewSessions::PtzControlByCell(int cell, int command, int speed1, int speed2) {
  zq::AutoLock lock(m_csPreview);
  PreviewSession* s = SessionOfCell(cell);
  // The login is looked up anew for each command, so one made after a re-login uses the new
  // handle.
  const DeviceRowStruct* row = s != nullptr ? CurrentRow(*s) : nullptr;
  if (row == nullptr || row->LoginHandle <= 0) return 0;
  return ZQ_NETSDK_IPC_PTZControl(row->LoginHandle, command, speed1, speed2);
}

// ---- sound, selection, PTZ, play mode ----

void CPreviewSessions::ApplySound(PreviewSession* session, bool on) {
  std::lock_guard<std::mutex> g(session->lock);
  // The wish is stored even without a player; the callback reads it to decide whether audio frames
  // are decoded.
  session->info.m_bSoundWanted = on ? 1 : 0;
  if (session->info.m_nPlayerId == 0) return;
  if (on) ZQ_PLAYER_SetAudioOn(session->info.m_nPlayerId);
  else ZQ_PLAYER_SetAudioOff();
}

void CPreviewSessions::OnSound() {
  CSaveParam& param = m_host.Settings();
  // The check box is the source of the setting: its state is saved first and then applied to the
  // selected cell, if that one plays.
  param.m_nOpenAudio = m_host.MainDialog().GetItemCheck(IDC_CHECK_AUDIO) == zq::ui::BST_CHECKED ? 1 : 0;
  SaveSettings();
  PreviewSession* s = m_pWndManager ? SessionOfCell(m_pWndManager->GetSelectedCell()) : nullptr;
  if (s) ApplySound(s, param.m_nOpenAudio != 0);
}

void CPreviewSessions::OnVideoSelect(int cell) {
  PreviewSession* s = SessionOfCell(cell);
  if (!s) return;
  // The device's own row, found by its serial number: logins come and go (rows
  // not logged in share the handle 0), the device stays.
  int device_row = -1;
  CurrentRow(*s, &device_row);
  for (int row = 0, n = m_host.RowCount(); row < n; ++row) {
    DeviceRowStruct* record = m_host.RowRecord(row);
    if (!record) continue;
    COLORREF color = row == device_row ? kPreviewRowHighlight : kReportNoColor;
    // Rows already in the right colour are passed over, so a selection normally touches just the
    // old and the new row.
    if (record->RowBkColor == color) continue;
    record->RowBkColor = color;
    m_host.SetRowBkColor(row, color);
  }
  bool box = m_host.MainDialog().GetItemCheck(IDC_CHECK_AUDIO) == zq::ui::BST_CHECKED;
  {
    std::lock_guard<std::mutex> g(s->lock);
    // Nothing to do when the session already wants what the box says. The lock ends with this
    // block because ApplySound takes it again.
    if ((s->info.m_bSoundWanted != 0) == box) return;
  }
  ApplySound(s, box);
  if (!box) return;
  // Only one cell is to sound: the others lose their wish, so their callbacks stop decoding audio.
  // Each lock is held just for its own session.
  zq::AutoLock lock(m_csPreview);
  for (auto& [at, other] : m_mapPreview) {
    if (other.get() == s) continue;
    std::lock_guard<std::mutex> g(other->lock);
    other->info.m_bSoundWanted = 0;
  }
}

void CPreviewSessions::OnVideoPtz(int cell, int code) {
  // The capabilities come with the login, which may be later than the preview's start.
  PreviewSession* s = SessionOfCell(cell);
  const DeviceRowStruct* row = s != nullptr ? CurrentRow(*s) : nullptr;
  if (row != nullptr && FieldContains(row->Capability, "ptz_control")) PtzControlByCell(cell, code, 3, 3);
}

// The cell is unused: the mode goes to the player of every session in the map and becomes the
// setting that later sessions start with.
void CPreviewSessions::OnVideoPlayMode(int, int mode) {
  {
    zq::AutoLock lock(m_csPreview);
    for (auto& [cell, s] : m_mapPreview)
      if (s->info.m_nPlayerId) ZQ_PLAYER_SetPlayMode(s->info.m_nPlayerId, mode);
  }
  m_host.Settings().m_nPlayMode = mode;
  SaveSettings();
}

void CPreviewSessions::OnVideoFullScreenOrStream(int cell, int main_stream) {
  // The stream follows the full-screen state only when the setting asks for it; otherwise the
  // message has no effect.
  if (m_host.Settings().m_nFullSwitchStream) SwitchCellStream(cell, main_stream != 0);
}

// ---- starters ----

void CPreviewSessions::EnsureGrid() {
  CSaveParam& param = m_host.Settings();
  // Closing the video windows saves a zero grid (see OnWindowSplit), so the next start from the
  // list comes through here and reopens it as 1 x 1.
  if (param.m_nVideoRow != 0 && param.m_nVideoCol != 0) return;
  param.m_nVideoRow = param.m_nVideoCol = 1;
  if (m_pWndManager) m_pWndManager->SetGrid(1, 1);
  SaveSettings();
}

void CPreviewSessions::StartFromRow(int row, BOOL audioOnly) {
  EnsureGrid();
  if (!m_pWndManager) return;
  int cell = m_pWndManager->FindFreeCell();
  m_pWndManager->Refresh(false);
  if (m_pVideoWnd) m_pVideoWnd->ShowVideo(SW_SHOW);
  // With stream switching on, a cell starts on stream 1 and gets stream 0 when it goes full
  // screen; with it off, it starts on stream 0. Nothing starts when the grid has no free cell.
  if (cell >= 0) StartPreview(row, m_host.Settings().m_nFullSwitchStream ? 1 : 0, cell, audioOnly);
}

void CPreviewSessions::OnListDblClk() {
  int row = m_host.FirstSelectedRow();
  DeviceRowStruct* record = row >= 0 ? m_host.RowRecord(row) : nullptr;
  // A double click on a device that is offline does nothing.
  if (!record || !record->Online) return;
  StartFromRow(row, FALSE);
}

void CPreviewSessions::OnPreviewSelected() {
  int row = m_host.FirstSelectedRow();
  if (row >= 0) StartFromRow(row, FALSE);
}

void CPreviewSessions::OnPreviewAudioOnly() {
  int row = m_host.FirstSelectedRow();
  if (row >= 0) StartFromRow(row, TRUE);
}

int CPreviewSessions::StartPreviewOfRow(int row) {
  StartFromRow(row, FALSE);
  return 0;
}

// The request names a device by serial number, as its row may have moved since the message was
// posted; an unlisted serial is ignored.
void CPreviewSessions::OnPreviewPlay(const std::string& serial) {
  for (int row = 0, n = m_host.RowCount(); row < n; ++row) {
    DeviceRowStruct* record = m_host.RowRecord(row);
    if (record && FieldText(record->Entry.SerialNumber) == serial) {
      StartPreviewOfRow(row);
      return;
    }
  }
}

void CPreviewSessions::OnPreviewAll() {
  EnsureGrid();
  if (!m_pWndManager) return;
  if (m_pVideoWnd) m_pVideoWnd->ShowVideo(SW_SHOW);
  // Everything stops first, which empties the cells, so the list is dealt out again from its top.
  StopAllPreview();
  // A 2 x 3 grid gives 6, the most rows that are tried; rows skipped below do not count.
  int cells = m_pWndManager->Rows() * m_pWndManager->Cols();
  int stream = m_host.Settings().m_nFullSwitchStream ? 1 : 0;
  int started = 0;
  for (int row = 0, n = m_host.RowCount(); row < n && started < cells; ++row) {
    DeviceRowStruct* record = m_host.RowRecord(row);
    if (!record || record->DevVersion[0] == 0) continue;  // not answered yet
    StartPreview(row, stream, m_pWndManager->FindFreeCell(), FALSE);
    ++started;
  }
}

// ---- grid size and the video window ----

void CPreviewSessions::OnWindowSplit(int id) {
  // Zero rows stands for closing: the window is hidden, all previews stop and the zero size is
  // saved. Any other size sets the grid and shows the window, leaving running sessions to go on.
  int rows = 0, cols = 0;
  if (!GridSizeOfCommand(id, &rows, &cols)) return;
  CSaveParam& param = m_host.Settings();
  if (rows == 0) {
    if (m_pVideoWnd) m_pVideoWnd->ShowVideo(SW_HIDE);
    StopAllPreview();
  } else {
    if (m_pWndManager) m_pWndManager->SetGrid(rows, cols);
    if (m_pVideoWnd) m_pVideoWnd->ShowVideo(SW_RESTORE);
  }
  param.m_nVideoRow = rows;
  param.m_nVideoCol = cols;
  SaveSettings();
}

void CPreviewSessions::OnPlayMenu() {
  if (!m_pWndManager) return;
  wxPoint at = wxGetMousePosition();
  int chosen = m_host.MainDialog().TrackPopupMenu(BuildPlayWindowMenu(m_pWndManager->Rows(), m_pWndManager->Cols()),
                                                  at.x, at.y, true);
  // Zero means that nothing was chosen; a choice takes the same path as the main dialog's own
  // window commands.
  if (chosen != 0) OnWindowSplit(chosen);
}

void CPreviewSessions::OnVideoWndRect(const RECT& rect) {
  // Where the window was put at this start for want of its saved place is not saved over it.
  if (m_unsavedPlace && SameRect(rect, *m_unsavedPlace)) return;
  // From the first real move on, each reported place is saved, even if the window returns to where
  // it was first put.
  m_unsavedPlace.reset();
  m_host.Settings().m_rcVideoWindow = rect;
  SaveSettings();
}

}  // namespace tollan
