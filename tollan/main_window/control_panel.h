// The single-device control panel of the main window: pan/tilt, zoom and focus
// buttons that move the camera while held, presets, the SD card, night vision
// and copying the P2P id. Its buttons act on mouse down and up (not on clicks),
// always on the first selected row.
//
// Threads: UI thread only.
#pragma once
#include <map>
#include <string>

#include "platform/ui/controls.h"

namespace tollan {

struct DeviceRowStruct;

// Controls of the panel (main window template).
constexpr int IDC_PTZ_LEFT = 1077;
constexpr int IDC_PTZ_UP = 1079;
constexpr int IDC_PTZ_ZOOM_IN = 1082;
constexpr int IDC_PTZ_RIGHT = 1083;
constexpr int IDC_PTZ_ZOOM_OUT = 1085;
constexpr int IDC_PTZ_FOCUS_OUT = 1088;
constexpr int IDC_PTZ_FOCUS_IN = 1089;
constexpr int IDC_PRESET_SET = 1090;
constexpr int IDC_PRESET_CALL = 1091;
constexpr int IDC_PRESET_CLEAR = 1092;
constexpr int IDC_SD_CHECK = 1093;
constexpr int IDC_SD_FORMAT = 1094;
constexpr int IDC_PTZ_DOWN = 1095;
constexpr int IDC_NIGHT_NORMAL = 1097;
constexpr int IDC_NIGHT_COLOUR = 1098;
constexpr int IDC_NIGHT_SMART = 1099;
constexpr int IDC_EDIT_PRESET = 1100;
constexpr int IDC_SD_INFO = 1101;
constexpr int IDC_COPY_P2P_ID = 1102;

class CLanguage;
// Sets the panel's button texts from the language table (null: the process-wide one).
void LocalizeControlPanel(zq::ui::ControlHost& dlg, const CLanguage* language = nullptr);

// What the panel needs from the main window.
class ControlPanelHost {
 public:
  virtual ~ControlPanelHost() = default;
  virtual zq::ui::ControlHost& PanelControls() = 0;
  // The record of the first selected row, or null.
  virtual DeviceRowStruct* PanelRow() = 0;
  // Asks the user; true for yes.
  virtual bool PanelConfirm(const std::wstring& text) = 0;
  virtual bool PanelCopyText(const std::wstring& text) = 0;
};

class CDialogControlPanel {
 public:
  explicit CDialogControlPanel(ControlPanelHost& host) : m_host(host) {}

  static bool IsPanelButton(int id);
  // Mouse button down / up over a panel button.
  void OnButtonDown(int id);
  void OnButtonUp(int id);

  // The night-vision block: Video/Capture with IrcutMode 0 and IrcutTwoLight mode.
  static std::string NightVisionXml(int mode);
  // Leading decimal digits of the preset edit; 0 when there are none.
  static int PresetNumber(const std::wstring& text);

 private:
  void CheckSdCard(DeviceRowStruct& row);
  void FormatSdCard(DeviceRowStruct& row);

  ControlPanelHost& m_host;
  std::map<int, int> m_mapPressed;  // motion button -> login handle that got the press
};

}  // namespace tollan
