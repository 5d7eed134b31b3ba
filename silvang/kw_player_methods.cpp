// The page's small methods of the player control: title, status icons,
// focus, sound and video state, user data files, window size, the adapter's
// address, the held picture and its conversion.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/clock.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "platform/surface.h"
#include "silvang/control_playback.h"
#include "silvang/debug_log.h"
#include "silvang/kw_player_atl.h"
#include "silvang/render/color_convert.h"
#include "silvang/render/still_image.h"
#include "silvang/render/title_overlay.h"

namespace silvang {

namespace {
constexpr int S_OK_ = 0, S_FALSE_ = 1;
constexpr size_t kUserDataMax = 20240;
}  // namespace

int CKWPlayerAtl::SetShowTitle(const char* text, long x, long y, long show, long* ret) {
  int hr;
  if (!Playing(ret, &hr)) return hr;
  int out = 0;
  m_pRender->SetShowTitle(m_nPlayStreamId, text, static_cast<int>(x), static_cast<int>(y), static_cast<int>(show),
                          &out);
  if (ret) *ret = out;
  return S_OK_;
}

int CKWPlayerAtl::SetStatus(long y, long value, long* ret) {
  int hr;
  if (!Playing(ret, &hr)) return hr;
  int out = 0;
  m_pRender->SetShowICO(m_nPlayStreamId, static_cast<unsigned>(value), static_cast<int>(y), &out);
  if (ret) *ret = out;
  return S_OK_;
}

int CKWPlayerAtl::SetFocus(long on, long* ret) {
  if (Gone(ret)) return S_OK_;
  if (m_nStreamStatus == STOP) {
    if (ret) *ret = 0;
    return S_FALSE_;
  }
  int out;
  m_pRender->SetFocus(m_nPlayStreamId, static_cast<int>(on), &out);
  DebugLog("CKWPlayerAtl::SetFocus", "kw_player_methods", __LINE__, nullptr, this, "Focus Change value to=%ld\n", on);
  return S_OK_;
}

int CKWPlayerAtl::GetAudioIsOn(long* value) {
  const int state = m_nStreamStatus;
  if (Destroyed() || state == STOP || state == ENTERSTOP) {
    if (value) *value = 0;
    return S_FALSE_;
  }
  // Before the stream's entry exists: the sound as asked for, which the entry takes.
  int on = m_bSoundOn;
  if (const long media = m_nPlayStreamId) {
    m_pRender->GetSoundOn(media, &on);
    SetSoundFlag(on > 0);
  }
  if (value) *value = on > 0 ? 1 : 0;
  return S_OK_;
}

int CKWPlayerAtl::PutAudioIsOn(long on) {
  if (Destroyed()) return S_OK_;
  if (m_nStreamStatus == STOP) return S_FALSE_;
  SetSoundFlag(on != 0);
  if (!m_nPlayStreamId) return S_FALSE_;
  int out;
  return m_pRender->SetSoundOn(m_nPlayStreamId, static_cast<int>(on), &out) == 0 ? S_OK_ : S_FALSE_;
}

int CKWPlayerAtl::GetVideoIsOn(long* value) {
  if (value) *value = !Destroyed() && m_nStreamStatus != STOP ? -1 : 0;
  return S_OK_;
}

int CKWPlayerAtl::SetDrawBorder(long allow, long* ret) {
  if (Gone(ret)) return S_OK_;
  long flag = 0;
  if (m_pRender) {
    m_pRender->SetDrawBorder(static_cast<int>(allow));
    flag = static_cast<int>(allow);  // the value as the page set it; any non-zero one draws
  }
  if (ret) *ret = flag;
  return S_OK_;
}

int CKWPlayerAtl::GetCaptureDir(std::string* path) {
  if (Destroyed()) return S_OK_;
  const std::string dir = CaptureDir();
  if (dir.empty()) return S_FALSE_;
  if (path) *path = dir;
  return S_OK_;
}

int CKWPlayerAtl::GetUserData(const char* file, std::string* data) {
  if (Destroyed() || !data) return S_OK_;
  const std::string name = file ? file : "";
  if (name == "getlastrecvtime") {
    data->clear();
    if (m_pReceiver) data->append(std::to_string(static_cast<int>(m_pReceiver->GetLastRecvTick())));
    return S_OK_;
  }
  if (name == "gethaveplayed") {
    data->assign(1, PictureShownRecently() ? '1' : '0');
    return S_OK_;
  }
  const std::string path = UserDataPath(file);
  std::ifstream in(path, std::ios::binary);
  if (path.empty() || !in) return S_FALSE_;  // no text
  std::string text(kUserDataMax, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  *data = text;
  return S_OK_;
}

int CKWPlayerAtl::SaveUserData(const char* file, const char* data, long* ret) {
  if (Gone(ret)) return S_OK_;
  const std::string path = UserDataPath(file);
  // Replaced whole through a new file: never written through a link that stands there.
  // The text is kept as the page gave it (UTF-8, no code page): GetUserData hands back the same bytes.
  const bool ok =
      !path.empty() && zq::CreateFolders(UserDataFolder()) && zq::WriteFileAtomically(path, data ? data : "", 0600);
  if (ret) *ret = ok ? 0 : -1;
  return S_OK_;
}

int CKWPlayerAtl::GetWindowSize(long* xy) {
  RECT r{};
  const HWND full = m_pRender && !Destroyed() ? m_pRender->FullScreenWindow() : 0;
  if (Destroyed() || !zq::GetClientRect(full ? full : m_hWnd, &r)) {
    if (xy) *xy = 0;
    return S_OK_;
  }
  if (xy) *xy = (static_cast<long>(r.right) << 16) | (r.bottom & 0xFFFF);
  return S_OK_;
}

int CKWPlayerAtl::GetMacAddr(std::string* mac) {
  const auto adapters = zq::net::ListAdapters();
  if (adapters.empty() || !mac) return S_FALSE_;
  std::string out;
  for (char c : adapters.front().mac)
    if (c != ':' && out.size() < 16) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  *mac = out;
  return S_OK_;
}

int CKWPlayerAtl::GetFrameBuffer(uint8_t* buffer, long capacity, long* width, long* height, long* outLen) {
  if (width) *width = 0;
  if (height) *height = 0;
  if (outLen) *outLen = -1;
  if (Destroyed() || !buffer) return S_OK_;
  std::lock_guard<std::mutex> g(m_heldLock);
  const long len = static_cast<long>(m_held.size());
  if (len <= 0 || len >= capacity) return S_OK_;
  std::memcpy(buffer, m_held.data(), len);
  if (outLen) *outLen = len;
  const VIDEO_STREAM_PARAM v = m_pVideoDecoder->CurrentParam();
  if (width) *width = m_pVideoDecoder->DecodedWidth() > 0 ? m_pVideoDecoder->DecodedWidth() : v.width;
  if (height) *height = m_pVideoDecoder->DecodedHeight() > 0 ? m_pVideoDecoder->DecodedHeight() : v.height;
  return S_OK_;
}

int CKWPlayerAtl::YUVBufferToRGBBuffer(long bits, long width, long height, const uint8_t* yuv, long yuvLength,
                                       uint8_t* rgb, long rgbCapacity, long* converted) {
  if (converted) *converted = 0;
  if ((bits != 16 && bits != 24 && bits != 32) || width <= 0 || height <= 0 || !yuv || !rgb || yuvLength < 16)
    return S_OK_;
  int32_t ys;
  std::memcpy(&ys, yuv, 4);
  const int64_t stride = (bits * width / 8 + 3) / 4 * 4;
  // Half the Y stride serves the chroma planes; both buffers must hold what is read and written.
  if (ys < width || 16 + int64_t{ys} * height + 2 * int64_t{ys / 2} * (height / 2) > yuvLength ||
      stride * height > rgbCapacity)
    return S_OK_;
  const uint8_t* y = yuv + 16;
  const uint8_t* v = y + int64_t{ys} * height;
  const uint8_t* u = v + int64_t{ys / 2} * (height / 2);
  const int w = static_cast<int>(width), h = static_cast<int>(height), s = static_cast<int>(stride);
  if (bits == 32) YV12ToRGB32(rgb, s, y, u, v, ys, ys / 2, w, h, false);
  if (bits == 24) YV12ToRGB24(rgb, s, y, u, v, ys, ys / 2, w, h, false);
  if (bits == 16) YV12ToRGB16(rgb, s, y, u, v, ys, ys / 2, w, h, false);
  if (converted) *converted = 1;
  return S_OK_;
}

int CKWPlayerAtl::SetFullFillStatus(long on, long* ret) {
  if (Gone(ret)) return S_OK_;
  if (m_pRender) m_pRender->SetFullFillStatus(static_cast<int>(on));
  if (ret) *ret = 0;
  return S_OK_;
}

int CKWPlayerAtl::GetFullFillStatus(long* value) {
  if (value) *value = !Destroyed() && m_pRender ? m_pRender->GetFullFillStatus() : 0;
  return S_OK_;
}

int CKWPlayerAtl::SetTipLanguage(long english) {
  if (Destroyed()) return S_OK_;
  m_nTipLanguage = english ? 1 : 0;
  if (m_pRender) m_pRender->SetTipLanguage(static_cast<int>(english));
  return S_OK_;
}

int CKWPlayerAtl::GetIsOnFocus(long* value) {
  if (Destroyed() || m_nStreamStatus == STOP) {
    if (value) *value = 100;
    return S_OK_;
  }
  const int focus = m_pRender->GetFocus(m_nPlayStreamId);
  if (value) *value = focus < 0 ? 0 : focus;
  return focus < 0 ? S_FALSE_ : S_OK_;
}

int CKWPlayerAtl::PutIsOnFocus(long value) {
  if (Destroyed()) return S_OK_;
  if (m_nStreamStatus == STOP) return S_FALSE_;
  long ret;
  SetFocus(value, &ret);
  return S_OK_;
}

int CKWPlayerAtl::StopWithOutWait(long* ret) {
  if (Gone(ret)) return S_OK_;
  DebugLog("CKWPlayerAtl::StopWithOutWait", "kw_player_methods", __LINE__, nullptr, this,
           "CKWPlayerAtl::StopWithOutWait start...\n");
  m_bStopWithOutWait = true;
  long r;
  StopRecord(&r);
  m_bVideoRunning = m_bAudioRunning = false;  // both output threads leave their loops
  if (m_pPlayback) m_pPlayback->KillAllNoWait();
  if (m_pReceiver) m_pReceiver->Kill(0);
  if (m_pVideoDecoder) m_pVideoDecoder->Kill(0);
  if (m_pAudioDecoder) m_pAudioDecoder->Kill(0);
  if (ret) *ret = 0;
  return S_OK_;
}

int CKWPlayerAtl::GetHostByName(const char* name, std::string* ip) {
  if (!ip) return S_FALSE_;
  if (!name) {
    ip->assign("-1");
    return S_FALSE_;
  }
  ip->clear();
  if (!*name) return S_OK_;
  DebugLog("CKWPlayerAtl::GetHostByName", "kw_player_methods", __LINE__, nullptr, this,
           "CKWPlayerAtl::GetHostByName %s start ...\n", name);
  const auto dotted = zq::net::ParseIp(name);
  const auto v = dotted ? dotted : zq::net::ResolveHostIpv4(name);
  if (!v) {
    ip->assign("-2");
    return S_FALSE_;
  }
  ip->assign(zq::net::IpToString(*v));
  DebugLog("CKWPlayerAtl::GetHostByName", "kw_player_methods", __LINE__, nullptr, this,
           "CKWPlayerAtl::GetHostByName %s-->%s ...\n", name, ip->c_str());
  return S_OK_;
}

int CKWPlayerAtl::PlayFile(const char* name, long* ret) {
  if (Destroyed()) {
    if (ret) *ret = kResultDestroyed;
    return S_OK_;
  }
  Stop(ret);
  StopPlayFile();
  m_pRender->SetDisplayWindow(m_hWnd);
  // What the control recorded plays: its capture folder is a subfolder of the data folder.
  const std::string path = UserDataFileToPlay(name);
  if (!path.empty() && IsStillPictureName(name)) {
    m_nSourceType = 6;
    PlayBitmapFile(path);
    // Remembered for the paint routine, which draws it again.
    m_stillPath = path.size() <= 1023 ? path : std::string();
    return S_OK_;
  }
  if (!path.empty()) {
    EnsurePlayback();
    if (m_pPlayback->PlayRecording(path, ret) == S_OK_) return S_OK_;
  } else {
    DebugLog("CKWPlayerAtl::PlayFile", "kw_player_methods", __LINE__, nullptr, this, "Open File %s Error!\n",
             name ? name : "");
  }
  const bool english = m_nTipLanguage != 0;
  ShowMessageBox(english ? "file can not recognize!" : "文件格式错误，请检查此文件是否无效!",
                 english ? "file error" : "文件错误");
  if (ret) *ret = -1;
  return S_FALSE_;
}

void CKWPlayerAtl::PlayBitmapFile(const std::string& path) {
  std::vector<uint8_t> picture;
  int w = 0, h = 0;
  RECT client{};
  if (!zq::IsWindow(m_hWnd)) return;
  if (!LoadStillImage(path, &picture, &w, &h)) {
    DebugLog("CKWPlayerAtl::PlayBitmapFile", "kw_player_methods", __LINE__, nullptr, this,
             "CKWPlayerAtl::PlayBitmapFile load file %s return NULL,ErrorCode=%d\n", path.c_str(), 0);
  } else if (zq::GetClientRect(m_hWnd, &client) && client.right > 0 && client.bottom > 0) {
    const auto frame = StretchPicture(picture, w, h, client.right, client.bottom);
    zq::PresentFrame(m_hWnd, frame.data(), client.right, client.bottom, client.right * 4);
  }
}

void CKWPlayerAtl::OnDraw() {
  if (Destroyed()) return;
  const int state = m_nStreamStatus;
  if (state == PLAYING || (state == LOADING && PictureShownRecently())) return;
  if (m_nSourceType == 6) {
    if (!m_stillPath.empty()) PlayBitmapFile(m_stillPath);
    return;
  }
  if (!m_bPictureShown) ShowVideoStatus();
}

int CKWPlayerAtl::ForwardRenderMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (Destroyed() || !m_pRender) return -1000234;
  return m_pRender->WindowProc(msg, wParam, lParam);
}

void CKWPlayerAtl::ShowVideoStatus() {
  const int state = m_nStreamStatus;
  if (m_nSourceType == 6 || !(state == STOP || state == LOADING || state == ENTERSTOP || state == CONNECTING)) return;
  RECT client{};
  if (!zq::GetClientRect(m_hWnd, &client) || client.right <= 0 || client.bottom <= 0) return;
  const std::vector<uint8_t> frame = StatusFrame(state, client.right, client.bottom);
  zq::PresentFrame(m_hWnd, frame.data(), client.right, client.bottom, client.right * 4);
}

void CKWPlayerAtl::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == static_cast<UINT>(WM_MPEG4_STATEEVENT_MSG)) {
    // The decoder-state message reaches the page also while the control goes.
    // Its text is not read from lParam: a window message may come from
    // anyone, and an address in it is not the control's to follow.
    FireEventNow(static_cast<int>(wParam), std::string());
    return;
  }
  if (Destroyed() || !m_pRender) return;
  CMediaRenderCtrl& r = *m_pRender;
  switch (msg) {
    case 0x00F:  // paint: the window lost its picture (shown again, resized)
      OnDraw();
      break;
    case 0x200:  // mouse move; over a recording it shows the playback's bar (the host's window layer does)
      if (m_nSourceType == 3 || (m_nSourceType == 4 && m_nStreamStatus != STOP)) break;
      r.DoZoomAction(msg, wParam, lParam);
      break;
    case 0x201:  // left button down
    case 0x20A:  // wheel
      r.DoZoomAction(msg, wParam, lParam);
      break;
    case 0x600:  // the same from the full-screen window
    case 0x601:
    case 0x60A:
      if (r.IsFullScreen())
        r.OnFullScreenMouse(msg, wParam, lParam);
      else
        r.DoZoomAction(msg - 0x400, wParam, lParam);
      break;
    case 0x2A3:  // mouse leave, also while full screen: a drag ends where the pointer left
    case 0x6A3:
      r.DoZoomAction(msg, wParam, lParam);
      break;
    case 0x202:  // left button up
    case 0x602:
      // The release ends a zoom drag in the control's window too (in full screen
      // OnLButtonUp passes it on itself).
      if (!r.IsFullScreen()) r.DoZoomAction(0x202, wParam, lParam);
      r.OnLButtonUp(msg, wParam, lParam);
      if (!r.IsFullScreen()) FireMouseEvent(m_nPlayStreamId, 0x202, wParam, lParam);
      // A click selects the window where the page lets it draw the focus border.
      // (The page's handler of the mouse event may have destroyed the window.)
      if (!Destroyed() && m_nSourceType != 3 && m_pRender->DrawsBorder()) {
        long ignored;
        SetFocus(-1, &ignored);
      }
      break;
    case 0x111:  // WM_COMMAND from the playback bar: the button's id
      OnBarButton(static_cast<int>(wParam & 0xFFFF));
      break;
    case 0x114:  // WM_HSCROLL from the playback bar: the second, and whether the thumb is held
      OnBarSeek(static_cast<int>(wParam), lParam != 0);
      break;
    case 0x4400:  // the file reader's end of file
      StopPlayFile();
      break;
    case 0x203:  // double click
    case 0x603:
      if (!OnUiThread())
        m_bToggleFullScreen = true;  // the site's windows are the UI thread's
      else if (m_nStreamStatus != STOP || r.IsFullScreen()) {
        DebugLog("CKWPlayerAtl::OnLButtonDblClk", "kw_player_methods", __LINE__, nullptr, this,
                 "CKWPlayerAtl::OnLButtonDblClk Button Click %u,%lu,%ld\n", static_cast<unsigned>(msg),
                 static_cast<unsigned long>(wParam), static_cast<long>(lParam));
        r.OnLButtonDblClk(msg, wParam, lParam);
      }
      break;
    case 0x204:
      r.OnRButtonDown(msg, wParam, lParam);
      break;
    case 0x205:
      r.OnRButtonUp(msg, wParam, lParam);
      break;
    case 0x206:
      r.OnRButtonDblClk(msg, wParam, lParam);
      break;
    default:
      break;
  }
}

void CKWPlayerAtl::FireEventNow(int code, const std::string& text) {
  std::vector<std::pair<int, PlayerEventSink>> sinks;
  {
    std::lock_guard<std::mutex> g(m_eventLock);
    sinks = m_sinks;
  }
  for (const auto& s : sinks)
    if (s.second.onEvent && Advised(s.first)) s.second.onEvent(code, text);
}

void CKWPlayerAtl::GetFixedValues(int, uint16_t* a, uint32_t* b) {
  if (a) *a = 3;
  if (b) *b = 3;
}

}  // namespace silvang
