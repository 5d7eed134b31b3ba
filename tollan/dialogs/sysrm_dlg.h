// Template 1619: the devices' scheduled maintenance reboot; leaves one
// MaintainConfig element (command 228). Enter and Escape end it without saving.
#pragma once
#include "tollan/dialogs/setting_dialog.h"

namespace tollan {

class CSYSRMDlg : public CSettingDialog {
 public:
  static const zq::ui::DialogSpec kTemplate;
  enum {
    IDD = 1619,
    IDC_COMBO_SWITCH = 1719,
    IDC_COMBO_DAY = 1721,
    IDC_TIME = 1723,
    IDC_BTN_SAVE = 1725,
    IDC_GROUP = 1731,
    IDC_LABEL_SWITCH = 1732,
    IDC_LABEL_DAY = 1733,
    IDC_LABEL_TIME = 1734,
  };

  explicit CSYSRMDlg(zq::ui::ControlHost& host) : CSettingDialog(host, kTemplate) {}

  void OnInitDialog() override;
  void OnOK() override;
  bool OnCommand(int id, int code) override;
  int OkButtonId() const override { return IDC_BTN_SAVE; }
  std::vector<int> FlatButtonIds() const override { return {IDC_BTN_SAVE}; }

 private:
  void ApplyEnableRule();
};

}  // namespace tollan
