// Template 662: the devices' video encoders, main and sub stream side by side,
// with the advanced settings; leaves one Encode fragment (command 523) after a
// confirmed save. Resolutions and their ranges come from the resolution table.
// Enter and Escape do not end it; it always opens on its defaults.
#pragma once
#include <string>

#include "tollan/dialogs/setting_dialog.h"

namespace tollan {

class CMediaCode : public CSettingDialog {
 public:
  static const zq::ui::DialogSpec kTemplate;
  enum {
    IDD = 662,
    IDC_BTN_SAVE = 799,
    IDC_BTN_DEFAULTS = 1431,
    IDC_LIST_PROFILE = 1567,
    IDC_LIST_PRIVATE_DATA = 1919,
    IDC_LIST_ENC_MODE = 1573,
    IDC_LIST_NOISE = 1574,
  };
  // The controls of one stream's column.
  struct StreamIds {
    int stream;  // 0 main, 1 sub
    int format, resolution, bit_rate_control, iframe, bit_rate, frame_rate;
    int lbr_enable, lbr_style, lbr_bit_rate_mode, lbr_bit_rate, lbr_motion, lbr_noise;
    int range_bit_rate, range_lbr_bit_rate;
  };
  static constexpr StreamIds kMain{0, 1420, 1423, 543, 1427, 572, 560, 1926, 1929, 1932, 573, 1935, 1938, 1689, 1691};
  static constexpr StreamIds kSub{1, 1421, 587, 1425, 608, 1429, 604, 1928, 1931, 1934, 1440, 1937, 1940, 1690, 1692};

  explicit CMediaCode(zq::ui::ControlHost& host) : CSettingDialog(host, kTemplate) {}

  void OnInitDialog() override;
  void OnOK() override;  // OnSave
  bool OnCommand(int id, int code) override;
  int OkButtonId() const override { return IDC_BTN_SAVE; }
  std::vector<int> FlatButtonIds() const override { return {IDC_BTN_DEFAULTS, IDC_BTN_SAVE}; }
  bool SwallowsEnterEscape() const override { return true; }

  void RebuildResolutionLists();
  void ApplyResolution(const StreamIds& s);
  void UpdateLbrState(const StreamIds& s);
  void OnDefaults();

 private:
  std::wstring SelectedText(int id, bool first_when_none = false) const;
  void SelectText(int id, const std::wstring& text);
};

}  // namespace tollan
