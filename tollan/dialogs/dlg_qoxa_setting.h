// Template 169: the platform access (server, port, account) of the devices.
#pragma once
#include <cstdint>
#include <string>

#include "tollan/dialogs/setting_dialog.h"

namespace tollan {

// Serves both as the typing limit of the server edit and as the length OnOK checks against.
constexpr size_t kPlatformServerBytes = 63;

// OnOK writes the controls back into the members below. A refused OK has already changed the flags
// and texts, while m_nPort changes only on acceptance.
class CDlgQoxaSetting : public CSettingDialog {
 public:
  static const zq::ui::DialogSpec kTemplate;
  enum {
    IDD = 169,
    IDC_EDIT_SERVER = 1013,
    IDC_EDIT_PORT = 1014,
    IDC_CHECK_ENABLE = 1015,
    IDC_LABEL_ACCOUNT = 1020,
    IDC_LABEL_PASSWORD = 1021,
    IDC_LABEL_SERVER = 1032,
    IDC_LABEL_PORT = 1033,
    IDC_CHECK_PLAY_TONE = 1941,
    IDC_EDIT_ACCOUNT = 1942,
    IDC_EDIT_PASSWORD = 1943,
    IDC_CHECK_INC_USER = 1944,
  };

  explicit CDlgQoxaSetting(zq::ui::ControlHost& host) : CSettingDialog(host, kTemplate) {}

  // OnOK stores this and the other two flags as exactly 0 or 1.
  uint8_t m_bEnable = 0;
  std::wstring m_strServer;
  uint16_t m_nPort = 10001;
  std::wstring m_strUser;
  std::wstring m_strPassword2;
  uint8_t m_bPlayTone = 0;
  uint8_t m_bIncUser = 1;

  void OnInitDialog() override;
  void OnOK() override;
  bool OnCommand(int id, int code) override;

 private:
  void EnableFields();
};

}  // namespace tollan
