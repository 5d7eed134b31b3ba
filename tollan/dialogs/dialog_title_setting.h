// Template 168: the on-screen title and time overlay of the devices.
#pragma once
#include <string>

#include "tollan/dialogs/setting_dialog.h"

namespace tollan {

// Longest title text the dialog takes (ANSI bytes); the per-device suffixes come on top.
constexpr size_t kTitleBytes = 64;

class CDialogTitleSetting : public CSettingDialog {
 public:
  static const zq::ui::DialogSpec kTemplate;
  enum {
    IDD = 168,
    IDC_EDIT_TITLE = 1009,
    IDC_COMBO_POSITION = 1011,
    IDC_CHECK_IP = 1012,
    IDC_CHECK_SERIAL = 1013,
    IDC_COMBO_TRANSPARENCY = 1014,
    IDC_CHECK_MODEL = 1015,
    IDC_CHECK_ENABLE = 1016,
    IDC_COMBO_STYLE = 1017,
    IDC_LABEL_POSITION = 1020,
    IDC_GROUP_TITLE = 1021,
    IDC_LABEL_TRANSPARENCY = 1022,
    IDC_LABEL_STYLE = 1023,
    IDC_LABEL_FONT_SIZE = 1400,
    IDC_COMBO_FONT_SIZE = 1402,
    IDC_LABEL_WEEK = 1404,
    IDC_COMBO_WEEK = 1406,
  };

  explicit CDialogTitleSetting(zq::ui::ControlHost& host) : CSettingDialog(host, kTemplate) {}

  int m_bEnable = 1;
  int m_nPosition = 0;  // time X, time Y, title X, title Y: one nibble each, high to low
  int m_nTransparency = 0;
  int m_nStyle = 0;
  int m_bAddIp = 0;
  int m_bAddModel = 0;
  int m_bAddSerial = 0;
  int m_nWeek = 1;
  int m_nFontSize = 0;
  std::wstring m_strTitle;

  void OnInitDialog() override;
  void OnOK() override;
};

}  // namespace tollan
