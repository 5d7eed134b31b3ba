// The two account dialogs: the default login user of the program and the new
// password of the devices' "admin" account. Both edits of a password are masked.
#pragma once
#include <string>

#include "tollan/dialogs/setting_dialog.h"

namespace tollan {

// Longest user name or password a device account field holds (ANSI bytes).
constexpr size_t kAccountFieldBytes = 39;

// Template 1621: the account the program logs in with when a row has none.
class CDialogDefaultUser : public CSettingDialog {
 public:
  static const zq::ui::DialogSpec kTemplate;
  enum { IDD = 1621, IDC_LABEL_USER = 1083, IDC_LABEL_PASSWORD = 1084, IDC_EDIT_USER = 1085, IDC_EDIT_PASSWORD = 1017 };

  explicit CDialogDefaultUser(zq::ui::ControlHost& host) : CSettingDialog(host, kTemplate) {}

  std::wstring m_strUserName = L"admin";
  std::wstring m_strPassword;  // the opener copies the stored default in

  void OnInitDialog() override;
  void OnOK() override;
};

// Template 132: the new password; the opener compares the two texts.
class CDialogPwd : public CSettingDialog {
 public:
  static const zq::ui::DialogSpec kTemplate;
  enum { IDD = 132, IDC_EDIT_PASSWORD = 1017, IDC_LABEL_PASSWORD = 1018, IDC_LABEL_CONFIRM = 1019, IDC_EDIT_CONFIRM = 1010 };

  explicit CDialogPwd(zq::ui::ControlHost& host) : CSettingDialog(host, kTemplate) {}

  std::wstring m_strPassword;
  std::wstring m_strConfirm;

  void OnInitDialog() override;
  void OnOK() override;
};

}  // namespace tollan
