#include "tollan/dialogs/remote_cfg_dlg.h"

#include <wx/display.h>

#include <memory>
#include <string>

#include "outside/halvern/Halvern.h"
#include "platform/codepage.h"
#include "platform/ui/modeless.h"
#include "platform/ui/screen_place.h"
#include "tollan/discovery/device_records.h"
#include "tollan/settings/language.h"

namespace tollan {
namespace {

constexpr int IDC_REMOTE_CFG_STATUS = 1000;       // what the window waits for, or why it shows nothing
constexpr UINT WM_HALVERN_LOGIN = WM_USER + 311;  // payload HalvernLogin

const zq::ui::ControlSpec kControls[] = {
    {IDC_REMOTE_CFG_STATUS, zq::ui::Kind::Static, {20, 20, 760, 60}, zq::ui::WS_VISIBLE},
};
// The client size before the window is fitted to the screen: a window without a
// sizing border cannot be made smaller than it was built. Kept above its owner
// (the main window) only: above every window, it would hide the dialogs opened
// after it, a modal one taking the keyboard unseen.
const zq::ui::DialogSpec kSpec{
    .id = IDD_REMOTE_CFG, .caption = L"远程配置", .cx = 600, .cy = 400, .controls = kControls, .minimize_box = false};
const zq::ui::TemplateRegistrar kRegistrar(kSpec);

// A login handed from the worker to the window; one that nobody takes is released with it.
struct HalvernLogin {
  int handle = 0;
  HalvernLogin() = default;
  HalvernLogin(const HalvernLogin&) = delete;
  HalvernLogin& operator=(const HalvernLogin&) = delete;
  ~HalvernLogin() {
    if (handle > 0) CFG_XJ_UnInit(handle);
  }
};

}  // namespace

void RemoteCfgWindowRect(int screen_width, int screen_height, int* x, int* y, int* width, int* height) {
  *width = screen_width > 799 ? 800 : screen_width;
  *height = screen_height > 839 ? 840 : screen_height;
  *x = (screen_width - *width) / 2;
  *y = (screen_height - *height) / 2;
}

CRemoteCfgDlg::CRemoteCfgDlg(const CDevInfo* source, const std::wstring& language, wxWindow* parent)
    : zq::ui::Dialog(IDD_REMOTE_CFG, parent), m_pDevice(std::make_unique<CDevInfo>(*source)), m_strLanguage(language) {
  OnMessage(WM_HALVERN_LOGIN, [this](zq::ui::Message& m) -> LRESULT {
    if (HalvernLogin* login = m.payload.Get<HalvernLogin>()) {
      const int handle = login->handle;
      login->handle = 0;
      m_login.Stop(1000);  // its last step was this message: the thread is only returning
      OnLoggedIn(handle);
    }
    return 0;
  });
  // A window made again after the last one closed is put by wxGTK where the
  // window manager likes (the top left corner) instead of where it was asked
  // to be: once shown, the window manager is asked again.
  Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
    event.Skip();
    if (event.IsShown()) CallAfter([this] { PlaceOnScreen(); });
  });
}

// A window that goes while its pages are open releases them (the pages live in
// it); a login still under way is left to end on its own and is released then.
CRemoteCfgDlg::~CRemoteCfgDlg() {
  OnDestroy();
  m_login.Stop(0);
}

BOOL CRemoteCfgDlg::OnInitDialog() {
  SetWindowText(LangText("TEXT37"_key));
  zq::ui::OnScreenConfigure(this, [this] { CallAfter([this] { KeepPagesOverClientArea(); }); });
  PlaceOnScreen();
  Show();  // the pages are placed in screen coordinates of the shown window
  OpenCfgDialog();
  return TRUE;
}

void CRemoteCfgDlg::PlaceOnScreen() {
  wxSize screen = wxGetDisplaySize();
  int x, y, width, height;
  RemoteCfgWindowRect(screen.x, screen.y, &x, &y, &width, &height);
  SetSize(x, y, width, height);
  if (IsShown()) zq::ui::MoveMapped(this, wxPoint(x, y));  // past wx's idea of where it already is
}

void CRemoteCfgDlg::OpenCfgDialog() {
  if (m_nHandle > 0 || m_bConnecting) return;
  const IpcSearchStruct& entry = m_pDevice->m_row.Entry;
  const std::string ip = entry.LANConfig.IPAddress;
  SetItemText(IDC_REMOTE_CFG_STATUS, LangFormat("REMOTE_CFG_CONNECTING"_key, {zq::AnsiToWide(ip)}));
  ShowItem(IDC_REMOTE_CFG_STATUS, SW_SHOW);
  m_bConnecting = true;
  m_loginRunning->store(true);
  // The worker owns what it uses: the window may go before the login ends.
  m_login.Start("halvern-login",
                [running = m_loginRunning, window = Handle(), ip, port = static_cast<int>(entry.StreamAccess.PTZPort),
                 user = std::string(entry.UserConfig.Account[0].Username),
                 password = std::string(entry.UserConfig.Account[0].Password), language = zq::WideToAnsi(m_strLanguage),
                 host = static_cast<wxWindow*>(this)](const zq::StopToken&) {
                  auto login = std::make_unique<HalvernLogin>();
                  login->handle = CFG_XJ_Init(ip.c_str(), port, user.c_str(), password.c_str(), language.c_str(), host);
                  zq::ui::PostMessage(window, WM_HALVERN_LOGIN, 0, 0, zq::ui::Payload::Own(std::move(login)));
                  running->store(false);
                });
}

void CRemoteCfgDlg::OnLoggedIn(int handle) {
  m_bConnecting = false;
  if (m_bClosed) {
    if (handle > 0) CFG_XJ_UnInit(handle);
    return;
  }
  // A failed login (no answer, or the account refused) has nothing to show;
  // the window says so instead of staying blank.
  if (handle <= 0) {
    const std::string ip = m_pDevice->m_row.Entry.LANConfig.IPAddress;
    SetItemText(IDC_REMOTE_CFG_STATUS, LangFormat("REMOTE_CFG_NO_ANSWER"_key, {zq::AnsiToWide(ip)}));
    return;
  }
  m_nHandle = handle;
  ShowItem(IDC_REMOTE_CFG_STATUS, SW_HIDE);
  KeepPagesOverClientArea();
}

// The pages take the client area in screen coordinates, and Halvern takes it back
// into this window's. While the window manager still places and sizes a window
// just shown, it can move it between the two, leaving the pages off the window by
// that move, and the size measured first may not be the one it gives. Each move
// or size it reports hands them the client area again, even one handed before
// (that handing may itself have straddled a move): after the last, the two agree.
void CRemoteCfgDlg::KeepPagesOverClientArea() {
  if (m_nHandle <= 0) return;
  const wxRect client = GetClientRect();
  const wxPoint origin = ClientToScreen(client.GetTopLeft());
  CFG_XJ_ShowModelessDlg(m_nHandle, RECT{origin.x, origin.y, origin.x + client.width, origin.y + client.height});
}

void CRemoteCfgDlg::ReleasePages() {
  if (m_nHandle <= 0) return;
  CFG_XJ_ShowModelessDlg(m_nHandle, RECT{0, 0, 0, 0});
  CFG_XJ_UnInit(m_nHandle);
  m_nHandle = 0;
}

void CRemoteCfgDlg::OnClose() {
  OnDestroy();
  DestroyWindow();
}

// The key comes from a field of the pages, which the close destroys: the close
// runs once the key has been handled.
void CRemoteCfgDlg::OnCancel() {
  CallAfter([this] { OnClose(); });
}

bool CRemoteCfgDlg::PreTranslateKey(int key_code) {
  if (key_code == WXK_RETURN || key_code == WXK_NUMPAD_ENTER) return false;
  return zq::ui::Dialog::PreTranslateKey(key_code);
}

void CRemoteCfgDlg::OnDestroy() {
  m_bClosed = true;
  m_bConnecting = false;  // a login that ends now is released on its way
  m_login.Stop(0);        // joined when it has ended, else let go to end on its own
  ReleasePages();
}

}  // namespace tollan
