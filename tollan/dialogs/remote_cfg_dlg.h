// The host window of the device maker's remote-configuration pages (Halvern):
// one device, its address and account, a language; the pages' handle is
// released when the window closes or goes.
//
// Threads: UI thread only.
#pragma once
#include <memory>
#include <string>

#include "platform/ui/dialog.h"

namespace tollan {

class CDevInfo;

constexpr int IDD_REMOTE_CFG = 167;

class CRemoteCfgDlg : public zq::ui::Dialog {
 public:
  CRemoteCfgDlg(const CDevInfo* source, const std::wstring& language, wxWindow* parent = nullptr);
  ~CRemoteCfgDlg() override;

  BOOL OnInitDialog() override;
  void OnClose() override;
  void OnDestroy() override;
  void OpenCfgDialog();

  int HalvernHandle() const { return m_nHandle; }

 private:
  void ReleasePages();

  std::unique_ptr<CDevInfo> m_pDevice;
  std::wstring m_strLanguage;
  int m_nHandle = 0;
};

// Size and place of the window on a screen: 800 x 840 at most, centred.
void RemoteCfgWindowRect(int screen_width, int screen_height, int* x, int* y, int* width, int* height);

}  // namespace tollan
