// The boot-loader upgrade server window (modeless, owned by the main window):
// firmware folder, adapter choice, start and stop of the server and of the TFTP
// server (ours, serving the firmware folder read-only as the user running Tollan),
// the devices with their steps and a numbered log. UI thread only; the server
// threads reach it through posted messages.
#pragma once
#include <memory>
#include <string>

#include "tollan/boot_server/boot_server.h"
#include "tollan/boot_server/boot_server_host.h"
#include "tollan/boot_server/tftp_server.h"
#include "tollan/widgets/report_ctrl.h"
#include "tollan/widgets/xdlg.h"

namespace tollan {

constexpr int IDD_DIALOG_BOOT_SERVER = 160;
constexpr int IDC_EDIT_BOOT_FOLDER = 1003;
constexpr int IDC_BTN_BOOT_BROWSE = 1005;
constexpr int IDC_BTN_BOOT_OPEN_FOLDER = 1012;
constexpr int IDC_COMBO_BOOT_ADAPTER = 1016;
constexpr int IDC_STATIC_BOOT_ADAPTER = 1018;
constexpr int IDC_BTN_BOOT_START = 1077;
constexpr int IDC_BTN_BOOT_STOP = 1078;
constexpr int IDC_LIST_BOOT_DEVICES = 1090;
constexpr int IDC_EDIT_BOOT_LOG = 1091;
constexpr UINT WM_BOOT_SERVER_UPDATE = WM_USER + 2124;
constexpr UINT WM_BOOT_TFTP_EVENT = WM_USER + 2125;

class CBootServerDlg : public CXDlg {
 public:
  CBootServerDlg(wxWindow* parent, BootServerHost& host);
  ~CBootServerDlg() override;

  BOOL OnInitDialog() override;
  void OnClose() override;
  void OnCancel() override { OnClose(); }
  void OnOK() override {}

  void OnStart();
  void OnStop();
  void OnBrowse();
  void OnOpenFolder();
  // Adapters come and go while the window lives: the list is read again when the
  // window is shown again, at Start and at Stop. The chosen one stays chosen while it is
  // there; when it is gone none is (a start then says so rather than serve
  // another network).
  void RefreshAdapters();
  void AppendLog(const std::wstring& text);
  // A log line of an error: the text in the frame of the language files.
  static std::wstring ErrorLine(const std::wstring& text);
  void AppendError(const std::wstring& text);

  bool IsServerRunning() const { return m_server.IsRunning(); }
  bool IsTftpServing() const { return m_tftp.IsRunning(); }
  CReportCtrl& DeviceList() { return m_list; }
  CBootServer& Server() { return m_server; }
  TftpServer& Tftp() { return m_tftp; }

  // Lines the log keeps: the newest (their numbers go on counting), cut back to
  // kLogLinesKept whenever kLogLinesCut more have come.
  static constexpr int kLogLinesKept = 1000;
  static constexpr int kLogLinesCut = 100;

  // Where the TFTP server listens: 69, the port boot loaders use. Ports below
  // net.ipv4.ip_unprivileged_port_start need a grant (the log says how).
  uint16_t m_nTftpPort = 69;
  uint16_t m_nServerPort = kBootServerPort;

 private:
  void EnableButtons();
  bool LaunchTftpServer(uint32_t adapter, const std::string& folder);
  void OnWatchTimer();
  LRESULT OnTftpEvent(zq::ui::Message& message);
  void ShowRow(const BootDeviceRecord& record);
  int RowOf(const BootDeviceRecord& record);  // -1 when it has none
  LRESULT OnServerUpdate(zq::ui::Message& message);

  BootServerHost& m_host;
  CReportCtrl m_list;
  CBootServer m_server;
  TftpServer m_tftp;
  bool m_bStopPending = false;  // the server thread outlived its stop; the log tells when it ends
  unsigned m_nLogLines = 0;
};

}  // namespace tollan
