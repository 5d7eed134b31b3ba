// Template 769: the cameras' image and sensor settings (picture levels, white
// balance, gain, shutter, flips, WDR, defog, IR-cut and LED, ISP modes); leaves
// one Video/Capture document (command 524). Opens on its built-in record; Enter,
// Escape and double clicks do not end it.
#pragma once
#include <cstdint>
#include <string>

#include "tollan/dialogs/setting_dialog.h"

namespace tollan {

struct IsoGain {
  const wchar_t* name;
  int db;
};
extern const IsoGain IsoGainTable[17];  // 16 rows, then {L"", 0}

// The values the dialog opens on (the fields it shows).
struct VideoCaptureRecord {
  int brightness, contrast, saturation, sharpness;
  uint8_t tv_system;
  int hflip, vflip, rotate;
  uint32_t white_balance;  // top byte manual flag, then red, green, blue
  int backlight, hlc, tnf, snf, gain;
  int wdr_mode, wdr_value, defog_flag, defog_value;
  int16_t shutter_mode, shutter_mode_night, shutter_speed_day, shutter_speed_night;
  int isp_mode_color, isp_mode_night, video_encode_mode, ircut_mode;
  uint8_t ircut_sensitivity, ircut_led_delay, led_brightness_mode, led_brightness;
  int night_start[3], night_end[3];
  int keep_color, led_mode, isp_adv_mode;
  uint16_t x_crop, y_crop;
};

class CMediaVCapture : public CSettingDialog {
 public:
  static const zq::ui::DialogSpec kTemplate;
  enum {
    IDD = 769,
    IDC_BTN_DEFAULTS = 1172,
    IDC_BTN_SAVE = 1173,
    IDC_LIST_IRCUT = 1181,
    IDC_BTN_DAY = 1183,
    IDC_BTN_NIGHT = 1185,
    IDC_EDIT_SENSITIVITY = 589,
    IDC_LIST_GAIN = 1190,
    IDC_LIST_TV = 1213,
    IDC_LIST_WB = 1978,
    IDC_SLIDER_HLC = 865,
    IDC_EDIT_HLC = 1194,
    IDC_EDIT_SHUTTER_DAY = 1438,
    IDC_EDIT_SHUTTER_NIGHT = 1445,
    IDC_LIST_SHUTTER_DAY = 1575,
    IDC_LIST_SHUTTER_NIGHT = 1582,
    IDC_TIME_NIGHT_START = 1562,
    IDC_TIME_NIGHT_END = 1563,
    IDC_SLIDER_RED = 2007,
    IDC_SLIDER_GREEN = 2018,
    IDC_SLIDER_BLUE = 2009,
    IDC_EDIT_RED = 1991,
    IDC_EDIT_GREEN = 2019,
    IDC_EDIT_BLUE = 1992,
  };

  explicit CMediaVCapture(zq::ui::ControlHost& host);

  VideoCaptureRecord m_record;
  int m_nLastIrcutMode = 0;

  void OnInitDialog() override;
  void OnOK() override;  // OnSave
  bool OnCommand(int id, int code) override;
  int OkButtonId() const override { return IDC_BTN_SAVE; }
  std::vector<int> FlatButtonIds() const override {
    return {IDC_BTN_SAVE, IDC_BTN_DAY, IDC_BTN_NIGHT, IDC_BTN_DEFAULTS};
  }
  bool SwallowsDoubleClicks() const override { return true; }
  void OnDestroy() override;
  bool SwallowsEnterEscape() const override { return true; }

  void ResetRecord();
  void ApplyRecord();
  void ApplyEnableRules();

 private:
  int Data(int id) const;
  // The sensitivity error box. One mistake shows one: a click on Save runs the
  // save, and the toolkit tells the box it lost the focus only afterwards, while
  // the save's box is up.
  void TellBadSensitivity();
  bool m_bSensitivityBoxUp = false;
  bool m_bSensitivityToldBySave = false;  // and not edited since
};

}  // namespace tollan
