// The host window of the device maker's remote-configuration pages (Halvern):
// one device, its address and account, a language; the pages' handle is
// released when the window closes or goes.
//
// Threads: UI thread, except the login behind the pages (CFG_XJ_Init, up to
// seconds against a device that does not answer), which runs on a worker of its
// own and hands its handle back by a posted message. The window says meanwhile
// that it connects, and afterwards when the device did not answer. A handle that
// comes back to a window already closed or gone is released on the way.
#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "platform/thread.h"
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
  // Esc ends the window as its close box does: the pages and their login go with it.
  void OnCancel() override;
  void OnDestroy() override;
  // Enter belongs to the pages' fields: it neither hides nor closes the window.
  bool PreTranslateKey(int key_code) override;
  void OpenCfgDialog();

  int HalvernHandle() const { return m_nHandle; }
  // Whether the login behind the pages is still under way (for a closed window: its worker still runs).
  bool IsConnecting() const { return m_bConnecting || m_loginRunning->load(); }

 private:
  void ReleasePages();
  void OnLoggedIn(int handle);
  // Hands the pages the client area where the screen has it now.
  void KeepPagesOverClientArea();
  // Centres the window on its screen at the size RemoteCfgWindowRect gives.
  void PlaceOnScreen();

  std::unique_ptr<CDevInfo> m_pDevice;
  std::wstring m_strLanguage;
  int m_nHandle = 0;
  bool m_bConnecting = false;
  bool m_bClosed = false;  // closed or going: a late login is not shown
  zq::WorkerThread m_login;
  // Cleared by the login's worker as it ends: a closed window lets go of the worker.
  std::shared_ptr<std::atomic<bool>> m_loginRunning = std::make_shared<std::atomic<bool>>(false);
};

// Size and place of the window on a screen: 800 x 840 at most, centred.
void RemoteCfgWindowRect(int screen_width, int screen_height, int* x, int* y, int* width, int* height);

}  // namespace tollan
