// Template 736: how the devices keep their time (NTP, manual, P2P), their time
// zone, the NTP server and interval, and daylight saving; leaves one TimeConfig
// element (command 222). Enter and Escape do not end it.
#pragma once
#include <string>
#include <vector>

#include "tollan/dialogs/setting_dialog.h"
#include "tollan/dialogs/time_zones.h"

namespace tollan {

class CSYSTimeSet : public CSettingDialog {
 public:
  static const zq::ui::DialogSpec kTemplate;
  enum {
    IDD = 736,
    IDC_EDIT_PORT = 523,
    IDC_EDIT_INTERVAL = 555,
    IDC_GROUP_TIME = 1071,
    IDC_GROUP_SUMMER = 1072,
    IDC_LOCAL_TIME = 1085,
    IDC_REMOTE_TIME = 1086,
    IDC_CHECK_AUTO_TIME = 1087,
    IDC_CHECK_SUMMER = 1088,
    IDC_CHECK_SUMMER_AUTO = 1089,
    IDC_LIST_MODE = 1093,
    IDC_LIST_START_MONTH = 1094,
    IDC_LIST_END_MONTH = 1096,
    IDC_LIST_ZONE = 1097,
    IDC_LIST_START_WEEK = 1098,
    IDC_EDIT_SERVER = 1101,
    IDC_LIST_END_WEEK = 1104,
    IDC_BTN_SAVE = 1108,
    IDC_LIST_START_WEEKDAY = 1109,
    IDC_LIST_END_WEEKDAY = 1110,
    IDC_LIST_OFFSET = 1112,
    IDC_LIST_START_HOUR = 1114,
    IDC_LIST_END_HOUR = 1115,
    IDC_LIST_START_MINUTE = 1116,
    IDC_LIST_END_MINUTE = 1117,
  };
  static constexpr zq::ui::UINT_PTR kTimerClock = 3333;

  // rules: the daylight-saving rules (the file beside the program by default).
  CSYSTimeSet(zq::ui::ControlHost& host, std::vector<ZoneRule> rules = LoadZoneRules());

  void OnInitDialog() override;
  void OnOK() override;
  bool OnCommand(int id, int code) override;
  void OnTimer(zq::ui::UINT_PTR id) override;
  int OkButtonId() const override { return IDC_BTN_SAVE; }
  bool SwallowsEnterEscape() const override { return true; }

  void Layout();
  void OnZoneChange();

 private:
  const TimeZoneRow* ZoneTable() const;
  int ItemData(int id) const;

  std::vector<ZoneRule> m_rules;
};

}  // namespace tollan
