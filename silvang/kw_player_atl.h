// The player control: one per video window. It owns the receiver, the two
// decoders, the render control, the recorder and the two output threads, and
// gives the page its methods (the COM-like dispatch layer sits on top of it).
//
// Threads: the methods, PumpEvents and the window's mouse input run on the
// control's apartment thread (the host's UI thread: the one that made the
// control). A host may still call a method from another thread; what that call
// would ask of the host's sites (full screen, boxes) is then done on the UI
// thread at its next PumpEvents, or refused where it needs an answer. The receiver's threads
// call OnGetFrame (frame_path.cpp) under the receiver's lock; the decoder
// threads call OnStateEvent / OnAudioStateEvent; the video and audio output
// threads run PlayVideo and PlayAudio. Worker threads reach the page only
// through PostEventMsg, whose events PumpEvents fires on the apartment thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/win32/types.h"
#include "silvang/com/module_ref.h"
#include "silvang/dialog_site.h"
#include "silvang/g711_decoder_ctrl.h"
#include "silvang/mpeg4_decoder_ctrl.h"
#include "silvang/record_task.h"
#include "silvang/render/media_render_ctrl.h"
#include "silvang/rtp_recv_thread.h"

namespace silvang {

class CControlPlayback;
class CPlayControl;

enum PlayState { STOP = 0, LOADING = 1, PLAYING = 2, ENTERSTOP = 4, SERVER_STATE = 5, CONNECTING = 12 };
constexpr long kStreamId = 1024000;
constexpr int kResultDestroyed = -80001;
constexpr UINT WM_PLAYER_EVENT_MSG = 0x4401;
// How long the teardown waits for the output threads to end.
constexpr uint32_t kOutputThreadWaitMs = 2000;

// The video thread's pacing for a frame rate and a buffer setting (ms): interval I,
// target of buffered pictures T, half band H, upper bound U, band W.
struct VideoPacing {
  double I, T, H, U, W;
};
VideoPacing PacingFor(int rate, int bufferMs);
// A measured frame rate held near the stream record's rate, within 1..30.
int SettleFrameRate(int recordRate, int measured);

// The page's event sinks (connection points), fired in connection order.
struct PlayerEventSink {
  std::function<void(int code, const std::string& text)> onEvent;
  std::function<void(UINT msg, WPARAM wParam, LPARAM lParam)> onMouseEvent;
};

class CKWPlayerAtl final : public CStreamReceiverOwner,
                           public CVideoDecoderOwner,
                           public CAudioDecoderOwner,
                           public CRenderOwner,
                           public CRecordNotify {
  friend class CControlPlayback;

 public:
  // window: the control's registered window surface.
  explicit CKWPlayerAtl(HWND window);
  // Waits for an output thread that outlived the teardown (owners that must not
  // wait release the control through Dispose).
  ~CKWPlayerAtl();
  // Tears the control down and deletes it now, or, when an output thread
  // outlived the teardown's bounded wait, once the last one has left.
  static void Dispose(std::unique_ptr<CKWPlayerAtl> control);
  CKWPlayerAtl(const CKWPlayerAtl&) = delete;
  CKWPlayerAtl& operator=(const CKWPlayerAtl&) = delete;

  // Connection points.
  int Advise(PlayerEventSink sink);
  void Unadvise(int cookie);
  // Fires the queued events (apartment thread); answers how many.
  int PumpEvents();
  void PostEventMsg(int code, const std::string& text);
  // The window is going away: methods answer -80001 from now on. Asked from
  // inside a host call (a page's handler), the teardown waits for its end.
  void OnDestroy();
  // A call of the host (method, window message, event pump) that may run the
  // page's handlers: what is on its stack stays until the outermost returns.
  class HostCall {
   public:
    explicit HostCall(CKWPlayerAtl* c) : m_c(c), m_ui(c->EnterHostCall()) {}
    ~HostCall() { m_c->LeaveHostCall(m_ui); }
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

   private:
    CKWPlayerAtl* m_c;
    bool m_ui;
  };

  // Methods of the page (ret as the interface gives it; the answer is the HRESULT: 0 S_OK, 1 S_FALSE).
  int SetupDecode(const char* data, long datalen, long type, long* ret);
  int SetVideoParameter(uint32_t mcastIp, long videoPort, uint32_t serverIp, long serverPort, long nSvrInstHole,
                        long* ret);
  int SetConnectType(long type, long* ret);
  int GetBindPort(long* port);
  int Play(long* ret);
  int Stop(long* ret);
  int InputStream(const uint8_t* data, long len, long* ret);
  int InputVideoStream(const uint8_t* data, long len, const void* exData, long exLen, long* ret);
  int InputAudioStream(const uint8_t* data, long len, const void* exData, long exLen, long* ret);
  int SetAudioOn(long on, long* ret);
  int SetBuffer(long ms, long* ret);
  int SnapShot(const char* saveDir, long* ret);
  // A plain folder name inside the user's data folder; no name opens the folder
  // chooser, whose choice must lie inside that folder too.
  int SetCaptureDir(long langType, const char* path, long* ret);
  int StartRecord(const char* filePath, long* ret);
  int StopRecord(long* ret);
  int IsRecording(long* value);
  int GetPlayStatus(long* value);
  int SetTimeOuts(int ignored, int tcpConnectMs);
  int SetVolume(long value, long* ret);
  int SetMotionDetectConfigOn(long value, long* ret);
  int SetMotionDetectConfig(long across, long down, const char* text, long* ret);
  // null result (answer 1) in STOP or before playing.
  int GetMotionDetectConfigString(std::string* text);
  int SetZoomRectOn(long mode, long* ret);
  int GetZoomRectStatus(long* ret);
  int WriteWebLog(const char* text, long* ret);
  // The 32-bit network-order address of a dotted text (-1 for bad text).
  static long IpStr2Value(const char* ip);
  // kw_player_methods.cpp: the small methods of the page.
  int SetShowTitle(const char* text, long x, long y, long show, long* ret);
  int SetStatus(long y, long value, long* ret);
  int SetFocus(long on, long* ret);
  int GetAudioIsOn(long* value);
  // The AudioIsOn property's put: S_FALSE in STOP or without a media id (the flag is set then).
  int PutAudioIsOn(long on);
  int GetVideoIsOn(long* value);
  int SetDrawBorder(long allow, long* ret);
  int GetCaptureDir(std::string* path);
  int GetUserData(const char* file, std::string* data);
  int SaveUserData(const char* file, const char* data, long* ret);
  int GetWindowSize(long* xy);
  int GetMacAddr(std::string* mac);
  int GetFrameBuffer(uint8_t* buffer, long capacity, long* width, long* height, long* outLen);
  static int YUVBufferToRGBBuffer(long bits, long width, long height, const uint8_t* yuv, long yuvLength, uint8_t* rgb,
                                  long rgbCapacity, long* converted);
  int SetFullFillStatus(long on, long* ret);
  int GetFullFillStatus(long* value);
  int SetTipLanguage(long english);
  int GetIsOnFocus(long* value);
  int PutIsOnFocus(long value);
  int StopWithOutWait(long* ret);
  // The control window's mouse messages (and the full-screen window's 0x600.. forms).
  void OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // The paint routine: the still picture again from its path, or the status
  // painting while no picture has been shown; nothing while pictures come.
  void OnDraw();
  // A window message for the render control's window procedure; -1000234 without a render control.
  int ForwardRenderMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // GetFixedValues: writes 3 into both.
  static void GetFixedValues(int ignored, uint16_t* a, uint32_t* b);
  // Status painting: the window black in STOP, loading, ENTERSTOP and connecting, with
  // "Loading..." or "Connecting...".
  void ShowVideoStatus();
  // kw_player_display.cpp: full screen through the host's site (toggles while playing or in full screen).
  void SetFullScreenSite(IFullScreenSite* site);
  int SetFullScreen(long ignored, long* ret);
  // The host's message box and folder chooser; without a site none is shown.
  void SetDialogSite(IDialogSite* site) { m_pDialogSite = site; }
  int GetFullScreen(long* value);
  // Still pictures (.jpg, .bmp) and recordings; plain names in the user data folder.
  int PlayFile(const char* name, long* ret);
  // control_playback.cpp: recordings of the recording server (type 1 by item, 2 from a time, 3 a device's).
  int PlayVSSFile(const char* vssIp, long vssPort, const char* userId, const char* devId, const char* item, long type,
                  long* ret);
  int StopPlayFile();
  // A button of the playback bar (its dialog item id) for the playback that owns the bar,
  // a seek from its track or thumb, and the bar of the playback running now (or null).
  void OnBarButton(int id);
  void OnBarSeek(int second, bool dragging);
  CPlayControl* ActivePlayBar();
  void EnsurePlayback();
  HWND GetHWnd() const { return Destroyed() ? 0 : m_hWnd; }
  // "-1" for no name (answer 1), "" for an empty one, else the dotted address or "-2" (answer 1).
  int GetHostByName(const char* name, std::string* ip);

  // The per-user folder that file methods may use.
  static std::string UserDataFolder();
  // A plain name (no separators, no "..", not empty) inside the user data folder, or "".
  static std::string UserDataPath(const char* name);
  // The path with links resolved when it is the user data folder or lies inside it, else "".
  static std::string InsideUserDataFolder(const std::string& path);
  // A file a page may play: a name inside the user data folder, its subfolders
  // included ("caps/x-av.avi"), or an absolute path there (as GetCaptureDir
  // answers); with links resolved, else "" (outside the folder, "..").
  static std::string UserDataFileToPlay(const char* name);

  int State() const { return m_nStreamStatus.load(); }
  // The window is gone: methods answer -80001.
  bool Destroyed() const { return m_bDestroyed.load(); }
  // The user's session is locked (and this control is told of it): the output threads drain.
  bool WorkstationLocked() const;
  // A picture was shown within the last 500 ms.
  bool PictureShownRecently() const;
  CMediaRenderCtrl* Render() { return m_pRender.get(); }
  // The last picture format the video decoder reported (zero before the first).
  VIDEO_STREAM_PARAM ReportedVideoRecord() {
    std::lock_guard<std::mutex> g(m_videoRecordLock);
    return m_videoRecord;
  }
  RTPRecvThread* Receiver() { return m_pReceiver.get(); }

  // CStreamReceiverOwner
  int OnGetFrame(const uint8_t* frame, int len) override;
  void SetRecvDataTimeOut() override;
  void PostPlayerEvent(int event, const char* text) override { PostEventMsg(event, text ? text : ""); }
  int GetSourceType() override { return m_nSourceType.load(); }
  // CVideoDecoderOwner / CAudioDecoderOwner
  void OnStateEvent(int code, VIDEO_DECODER_EVENT* event) override;
  void OnAudioStateEvent(long streamId, int code, void* record, int length) override;
  // CRenderOwner
  void DrawTitleAndIcons(HWND window, const TitleOverlay& overlay, uint8_t* frame, int width, int height) override;
  int BottomMargin() override;
  void MoveControlBars(HWND window) override;
  std::string CaptureDir() override;
  void PostPlayerEvent(int code, const std::string& text) override { PostEventMsg(code, text); }
  void FireMouseEvent(long id, UINT msg, WPARAM wParam, LPARAM lParam) override;
  void PostMouseMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  // CRecordNotify
  void OnRecordEvent(int code, const char* text) override { PostEventMsg(code, text); }

 private:
  void PlayVideo();
  void PlayAudio();
  void PlayVideoLoop();
  void PlayAudioLoop();
  // The time stamp of the picture the sound keeps step with: the last one
  // shown while pictures come, else 0 (none: the sound waits for them).
  double ShownStamp() const;
  // The video output thread's own state changes: never over a stop asked meanwhile.
  bool Becomes(int from, int to) { return m_nStreamStatus.compare_exchange_strong(from, to); }
  // An output thread leaving its loop: false when it was asked to run again meanwhile.
  bool LeaveOutputThread(bool video);
  // An output thread's body ends: true when it is the last of a disposed control, which it deletes.
  bool OutputThreadDone(bool video);
  bool OutputThreadsDone();
  // No receiver, decoder or playback thread runs.
  bool WorkersEnded();
  // Deletes the control once those have ended (at once when they have).
  static void DeleteWhenWorkersEnd(CKWPlayerAtl* c);
  // True while destroyed, with ret -80001: what every method answers then.
  bool Gone(long* ret) const {
    if (!Destroyed()) return false;
    if (ret) *ret = kResultDestroyed;
    return true;
  }
  // Stop asks for full screen to end; the apartment thread ends it in PumpEvents.
  void LeaveFullScreenWhenAsked();
  void Teardown();
  // True when the call is on the UI thread.
  bool EnterHostCall();
  void LeaveHostCall(bool ui);
  bool OnUiThread() const { return std::this_thread::get_id() == m_uiThread; }
  // Full screen ends on the UI thread once the control is destroyed: the site uses the host's windows.
  void LeaveFullScreenOnUi();
  // What calls from other threads left for the UI thread (a full-screen toggle, message boxes),
  // and the mouse messages posted to the control's window.
  void RunUiWork();
  // A message box through the dialog site; from another thread, at the UI thread's next PumpEvents.
  void ShowMessageBox(const std::string& text, const std::string& caption);
  // The sink is still connected (a handler may unadvise one while events are fired).
  bool Advised(int cookie);
  // Fires OnEvent on the calling thread at once, whether destroyed or not (message 0x7E8).
  void FireEventNow(int code, const std::string& text);
  bool EnsureReceiver();
  // The sound-on flag. Turned on, the sound starts afresh: what the decoder
  // still holds from before it went off is dropped.
  void SetSoundFlag(bool on);
  // The render's entry for a stream being set up (when there is none yet),
  // with the sound as the page asked for it, also before any entry existed.
  void EnsureMediaEntry(const char* path);
  // SetupDecode for the page (playback false) or for a file or server playback.
  int SetupDecodeFrom(const char* data, long datalen, long type, long* ret, bool playback);
  // A file or server playback that has ended leaves the control as Stop does
  // (its decoders closed unless the page has set them up since, stream source 2).
  void ReleaseEndedPlayback();
  // The still picture stretched over the window.
  void PlayBitmapFile(const std::string& path);
  void RegisterLockNotification();
  // Starts the video or audio output thread unless it runs; false when it cannot be started.
  bool StartOutputThread(bool video);
  bool InputAllowed(const char* method, bool threadRunning, long streamId, long* ret, int* hr);
  // -80001 while destroyed, 100 in STOP; true when the call may go on.
  bool Playing(long* ret, int* hr);
  // Checks of the motion-grid and snapshot methods; true when the call may go on.
  bool ChecksA(const char* method, long* ret, int* hr);

  // First, so it goes last: the module stays counted while a control released by
  // its page still ends on a thread of its own, until nothing of it is left.
  ModuleRef m_module;
  HWND m_hWnd;
  const std::thread::id m_uiThread = std::this_thread::get_id();
  std::atomic<bool> m_bDestroyed{false};
  std::atomic<int> m_nHostCalls{0};
  std::atomic<int> m_nUiHostCalls{0};
  std::atomic<bool> m_bToggleFullScreen{false};
  std::atomic<bool> m_bTeardownDue{false}, m_bTornDown{false};
  std::atomic<int> m_nStreamStatus{STOP};
  std::atomic<int> m_nPlayMode{0};
  std::atomic<int> m_nSourceType{2};
  std::atomic<long> m_videoStreamId{0};
  std::atomic<long> m_audioStreamId{0};
  // Set up by a file or server playback (not by the page).
  std::atomic<bool> m_bVideoByPlayback{false}, m_bAudioByPlayback{false};
  std::atomic<long> m_nPlayStreamId{0};
  std::atomic<int> m_bSoundOn{0};
  std::atomic<int> m_nBufferMs{500};
  std::atomic<int> m_bAac{0};
  std::atomic<int> m_nFrameRateParam{25};
  std::atomic<double> m_dFrameInterval{40.0};
  std::atomic<double> m_dLastShownTs{0};
  std::atomic<uint32_t> m_lastShownTick{0};
  // A recording's sound heard (its stamp about then, and the tick it was told at; 0: none yet).
  static constexpr uint32_t kHeardFreshMs = 100;
  std::atomic<double> m_heardFileStamp{0};
  std::atomic<uint32_t> m_heardFileTick{0};
  std::atomic<int> m_bPictureShown{0};
  std::atomic<bool> m_bStopWithOutWait{false};
  std::atomic<bool> m_bLeaveFullScreen{false};
  int m_nLockListener = 0;
  std::atomic<bool> m_bLockRegistered{false};
  std::atomic<bool> m_bWorkstationLocked{false};
  std::mutex m_heldLock;  // the held picture between the video output thread and GetFrameBuffer
  std::vector<uint8_t> m_held;
  FRAME_EXTRA_INFO m_heldInfo{};
  std::mutex m_videoRecordLock;
  VIDEO_STREAM_PARAM m_videoRecord{};
  int m_nConnectType = 0;
  std::string m_captureDir;
  std::string m_stillPath;  // the still picture shown (apartment thread)
  std::mutex m_captureLock;
  zq::CriticalSection m_setupLock;

  std::unique_ptr<CMpeg4DecoderCtrl> m_pVideoDecoder;
  std::unique_ptr<CG711DecoderCtrl> m_pAudioDecoder;
  std::unique_ptr<CMediaRenderCtrl> m_pRender;
  std::unique_ptr<RTPRecvThread> m_pReceiver;
  std::unique_ptr<CRecordTask> m_pRecordTask;
  std::unique_ptr<CControlPlayback> m_pPlayback;           // the file reader and the server playbacks
  std::atomic<CControlPlayback*> m_playbackView{nullptr};  // the same, for the video thread
  IFullScreenSite* m_pSite = nullptr;
  IDialogSite* m_pDialogSite = nullptr;
  std::atomic<int> m_nTipLanguage{1};  // 1 English, 0 Chinese
  std::mutex m_recordLock;             // the recorder pointer between the apartment and the frame path

  std::atomic<bool> m_bVideoRunning{false};
  std::atomic<bool> m_bAudioRunning{false};
  zq::WorkerThread m_videoThread;
  zq::WorkerThread m_audioThread;
  std::mutex m_outputLock;  // an output thread's leaving against its restart
  bool m_bVideoLeft = false, m_bAudioLeft = false;
  bool m_bVideoDone = true, m_bAudioDone = true;  // no body running
  bool m_bDisposeOnExit = false;                  // disposed while a body ran

  std::mutex m_eventLock;
  std::deque<std::pair<int, std::string>> m_events;
  std::vector<std::pair<std::string, std::string>> m_boxes;  // text, caption: for the UI thread
  struct PostedMouse {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
  };
  std::vector<PostedMouse> m_postedMouse;  // for the UI thread's next PumpEvents
  std::vector<std::pair<int, PlayerEventSink>> m_sinks;
  int m_nextCookie = 0;
};

}  // namespace silvang
