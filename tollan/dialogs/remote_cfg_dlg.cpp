#include "tollan/dialogs/remote_cfg_dlg.h"

#include <wx/display.h>

#include "outside/halvern/Halvern.h"
#include "platform/codepage.h"
#include "tollan/discovery/device_records.h"
#include "tollan/settings/language.h"

namespace tollan {
namespace {

const zq::ui::DialogSpec kSpec{IDD_REMOTE_CFG, L"远程配置", 900, 600, {}};
const zq::ui::TemplateRegistrar kRegistrar(kSpec);

}  // namespace

void RemoteCfgWindowRect(int screen_width, int screen_height, int* x, int* y, int* width, int* height) {
  *width = screen_width > 799 ? 800 : screen_width;
  *height = screen_height > 839 ? 840 : screen_height;
  *x = (screen_width - *width) / 2;
  *y = (screen_height - *height) / 2;
}

CRemoteCfgDlg::CRemoteCfgDlg(const CDevInfo* source, const std::wstring& language, wxWindow* parent)
    : zq::ui::Dialog(IDD_REMOTE_CFG, parent), m_pDevice(std::make_unique<CDevInfo>(*source)), m_strLanguage(language) {}

// A window that goes while its pages are open releases them (the pages live in it).
CRemoteCfgDlg::~CRemoteCfgDlg() { ReleasePages(); }

BOOL CRemoteCfgDlg::OnInitDialog() {
  SetWindowText(LangText("TEXT37"_key));
  wxSize screen = wxGetDisplaySize();
  int x, y, width, height;
  RemoteCfgWindowRect(screen.x, screen.y, &x, &y, &width, &height);
  SetSize(x, y, width, height);
  Show();  // the pages are placed in screen coordinates of the shown window
  OpenCfgDialog();
  return TRUE;
}

void CRemoteCfgDlg::OpenCfgDialog() {
  if (m_nHandle > 0) return;
  const IpcSearchStruct& entry = m_pDevice->m_row.Entry;
  wxRect client = GetClientRect();
  wxPoint origin = ClientToScreen(client.GetTopLeft());
  m_nHandle = CFG_XJ_Init(entry.LANConfig.IPAddress, entry.StreamAccess.PTZPort, entry.UserConfig.Account[0].Username,
                          entry.UserConfig.Account[0].Password, zq::WideToAnsi(m_strLanguage).c_str(),
                          static_cast<wxWindow*>(this));
  // A failed login has nothing to show.
  if (m_nHandle <= 0) return;
  RECT screen{origin.x, origin.y, origin.x + client.width, origin.y + client.height};
  CFG_XJ_ShowModelessDlg(m_nHandle, screen);
}

void CRemoteCfgDlg::ReleasePages() {
  if (m_nHandle <= 0) return;
  CFG_XJ_ShowModelessDlg(m_nHandle, RECT{0, 0, 0, 0});
  CFG_XJ_UnInit(m_nHandle);
  m_nHandle = 0;
}

void CRemoteCfgDlg::OnClose() {
  ReleasePages();
  DestroyWindow();
}

void CRemoteCfgDlg::OnDestroy() { ReleasePages(); }

}  // namespace tollan
