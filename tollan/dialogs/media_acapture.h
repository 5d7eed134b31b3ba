// Template 817: capture and playback volume, amplifier and key answer of the
// devices; leaves one Capture element (command 527). Enter and Escape do not end it.
#pragma once
#include "tollan/dialogs/setting_dialog.h"

namespace tollan {

class CMediaACapture : public CSettingDialog {
 public:
  static const zq::ui::DialogSpec kTemplate;
  enum {
    IDD = 817,
    IDC_FRAME_LINE = 1451,
    IDC_GROUP = 1452,
    IDC_LABEL_VOLUME = 1453,
    IDC_EDIT_VOLUME = 1454,
    IDC_BTN_SAVE = 1455,
    IDC_LABEL_VOLUME_PLAY = 1456,
    IDC_EDIT_VOLUME_PLAY = 1457,
    IDC_LABEL_AMPLIFY = 4688,
    IDC_COMBO_AMPLIFY = 4689,
    IDC_COMBO_ANSWER = 4690,
    IDC_LABEL_ANSWER = 4691,
    IDC_SLIDER_VOLUME = 4725,
    IDC_SLIDER_VOLUME_PLAY = 4726,
  };

  explicit CMediaACapture(zq::ui::ControlHost& host) : CSettingDialog(host, kTemplate) {}

  void OnInitDialog() override;
  void OnOK() override;
  bool OnCommand(int id, int code) override;
  int OkButtonId() const override { return IDC_BTN_SAVE; }
  std::vector<int> FlatButtonIds() const override { return {IDC_BTN_SAVE}; }
  bool SwallowsEnterEscape() const override { return true; }
};

}  // namespace tollan
