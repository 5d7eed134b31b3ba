// Template 158: opens the device's P2P page for a new P2P identifier. Its texts
// are the template's own (no language keys). The page opens through the desktop's
// URL handler with an argument vector; the address is checked and the identifier
// percent-encoded first.
#pragma once
#include <functional>
#include <string>

#include "tollan/dialogs/setting_dialog.h"

namespace tollan {

class CDialogSetP2P : public CSettingDialog {
 public:
  static const zq::ui::DialogSpec kTemplate;
  enum { IDD = 158, IDC_EDIT_P2PID = 1009, IDC_IPADDRESS = 1106, IDC_EDIT_USER = 1110, IDC_EDIT_PASSWORD = 1111 };
  static constexpr size_t kMaxUrlChars = 255;

  explicit CDialogSetP2P(zq::ui::ControlHost& host);

  char m_szIp[256] = {};  // the device's dotted address; filled by the opener

  // Opens a URL (the desktop's handler by default; tests replace it).
  std::function<bool(const std::string& url)> m_fnOpen;

  void OnInitDialog() override;
  void OnOK() override;

  // m_szIp cut at "." into four decimal numbers (missing parts 0), as "%d.%d.%d.%d".
  std::string AddressText() const;
  // "http://<address>/vb.htm?p2puid=<identifier percent-encoded>".
  static std::string PageUrl(const std::string& address, const std::wstring& identifier);
};

}  // namespace tollan
