// The image parameter dialog (template 825: MCTF level, gain, longest shutter;
// leaves a REQUEST_PARAM line for system control 1081) and the motion detection
// dialog (template 824: switch, sensitivity, threshold, grid; leaves members).
#pragma once
#include <string>

#include "tollan/dialogs/setting_dialog.h"

namespace tollan {

struct ImageParamGain {
  char name[64];
  int value;
};
extern const ImageParamGain ImageParamGainTable[18];

struct MotionGrid {
  int id;
  char name[32];
};
extern const MotionGrid MotionGridTable[9];

class CImageParamDialog : public CSettingDialog {
 public:
  static const zq::ui::DialogSpec kTemplate;
  enum {
    IDD = 825,
    IDC_LABEL_MCTF = 1022,
    IDC_EDIT_MCTF = 1023,
    IDC_LABEL_SHUTTER = 1024,
    IDC_EDIT_SHUTTER = 1025,
    IDC_COMBO_GAIN = 1026,
    IDC_LABEL_GAIN = 1027,
  };

  explicit CImageParamDialog(zq::ui::ControlHost& host) : CSettingDialog(host, kTemplate) {}

  int m_nMctf = -1;
  int m_nShutterMax = -1;
  int m_nGain = -1;

  void OnInitDialog() override;
  void OnOK() override;
};

class CMdAlarmDialog : public CSettingDialog {
 public:
  static const zq::ui::DialogSpec kTemplate;
  enum {
    IDD = 824,
    IDC_EDIT_THRESHOLD = 526,
    IDC_LABEL_SWITCH = 1474,
    IDC_COMBO_SWITCH = 1475,
    IDC_LABEL_SENSITIVITY = 1476,
    IDC_EDIT_SENSITIVITY = 1477,
    IDC_LABEL_THRESHOLD = 1478,
    IDC_LABEL_GRID = 1485,
    IDC_COMBO_GRID = 1486,
  };

  explicit CMdAlarmDialog(zq::ui::ControlHost& host) : CSettingDialog(host, kTemplate) {}

  int m_nEnable = 0;
  int m_nSensitivity = 80;
  int m_nThreshold = 20;
  int m_nBlockCols = 4;
  int m_nBlockRows = 3;

  void OnInitDialog() override;
  void OnOK() override;
  // Columns and rows of a grid entry id; 4 by 3 for any other value.
  static void GridOfEntry(intptr_t id, int* columns, int* rows);
};

}  // namespace tollan
