/*
 * Fills the maintenance reboot dialog, disables its day and time while the schedule is switched
 * off, and turns the three choices into one XML element on save. The combo boxes are filled in a
 * fixed order because OnOK sends their selected positions as the values. A time that cannot be
 * read keeps the dialog open, and m_strXml is written only once the time has passed the check.
 */
#include "tollan/dialogs/sysrm_dlg.h"

#include <cstdio>
#include <cwchar>

#include "platform/codepage.h"
#include "tollan/settings/lang_key.h"

namespace tollan {
namespace {

using zq::ui::CBS_DROPDOWNLIST;
using zq::ui::Kind;
using zq::ui::WS_VISIBLE;
using D = CSYSRMDlg;

const zq::ui::ControlSpec kControls[] = {
    {D::IDC_GROUP, Kind::GroupBox, {30, 40, 380, 150}, WS_VISIBLE},
    {D::IDC_LABEL_SWITCH, Kind::Static, {50, 72, 140, 22}, WS_VISIBLE},
    {D::IDC_COMBO_SWITCH, Kind::Combo, {200, 66, 150, 30}, WS_VISIBLE | CBS_DROPDOWNLIST},
    {D::IDC_LABEL_DAY, Kind::Static, {50, 108, 140, 22}, WS_VISIBLE},
    {D::IDC_COMBO_DAY, Kind::Combo, {200, 104, 150, 28}, WS_VISIBLE | CBS_DROPDOWNLIST},
    {D::IDC_LABEL_TIME, Kind::Static, {50, 144, 140, 22}, WS_VISIBLE},
    {D::IDC_TIME, Kind::TimePicker, {200, 136, 190, 36}, WS_VISIBLE},
    {D::IDC_BTN_SAVE, Kind::Button, {300, 206, 95, 28}, WS_VISIBLE},
};

// The position in this list is the Day value sent: Monday is 0, Sunday 6 and the entry for every
// day 7, so kEveryDay has to change with the list.
constexpr LangKey kDays[] = {"IDS_STR_ZH_CN_MON"_key,  "IDS_STR_ZH_CN_TUE"_key, "IDS_STR_ZH_CN_WED"_key,
                                 "IDS_STR_ZH_CN_THUR"_key, "IDS_STR_ZH_CN_FRID"_key, "IDS_STR_ZH_CN_SAT"_key,
                                 "IDS_STR_ZH_CN_SUN"_key,  "IDS_STR_ZH_CN_EDAY"_key};
constexpr int kEveryDay = 7;

}  // namespace

const zq::ui::DialogSpec CSYSRMDlg::kTemplate{IDD, L"", 440, 250, kControls};

void CSYSRMDlg::OnInitDialog() {
  SetControlText(IDC_TIME, L"02:00:00");
  SetLangTexts({{IDC_GROUP, "IDS_STR_ZH_CN_SYSRM"_key},
                {IDC_LABEL_SWITCH, "IDS_STR_ZH_CN_SYSRM"_key},
                {IDC_LABEL_DAY, "IDS_STR_ZH_CN_SYSRMDATE"_key},
                {IDC_LABEL_TIME, "IDS_STR_ZH_CN_SYSRMTIME"_key},
                {IDC_BTN_SAVE, "IDS_STR_ZH_CN_SAVE"_key}});
  // Disable must come first: position 0 means off both to ApplyEnableRule and in the Enable value
  // that OnOK sends.
  ComboReset(IDC_COMBO_SWITCH);
  ComboAddLangText(IDC_COMBO_SWITCH, "IDS_STR_ZH_CN_DISABLE"_key, 1);
  ComboAddLangText(IDC_COMBO_SWITCH, "IDS_STR_ZH_CN_ENABLE"_key, 0);
  ComboReset(IDC_COMBO_DAY);
  for (LangKey key : kDays) ComboAddLangText(IDC_COMBO_DAY, key, 0);
  m_host.CbSetCurSel(IDC_COMBO_DAY, kEveryDay);
  ApplyEnableRule();
}

bool CSYSRMDlg::OnCommand(int id, int code) {
  if (id != IDC_COMBO_SWITCH || code != zq::ui::CBN_SELCHANGE) return false;
  ApplyEnableRule();
  return true;
}

void CSYSRMDlg::ApplyEnableRule() {
  int on = m_host.CbGetCurSel(IDC_COMBO_SWITCH) != 0;
  EnableControl(IDC_COMBO_DAY, on);
  EnableControl(IDC_TIME, on);
}

// The picker only gives times of day; anything else in it is refused, not sent to every device.
void CSYSRMDlg::OnOK() {
  int hour = 0, minute = 0, second = 0;
  // Leading zeros are not needed: 2:5:0 passes and is sent as 02:05:00, while 24:00:00 fails the
  // hour limit. The check runs even when the schedule is off.
  if (std::swscanf(m_host.GetItemText(IDC_TIME).c_str(), L"%d:%d:%d", &hour, &minute, &second) != 3 || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    ShowMessage(GetLangText("IDS_STR_ZH_CN_SYSRMTIME"_key) + L": 00:00:00 - 23:59:59");
    return;
  }
  char text[96];
  // Enable, Wednesday and two o'clock give Enable 1, Day 2 and Time 02:00:00, 53 characters in
  // all.
  std::snprintf(text, sizeof(text), "<MaintainConfig\tEnable=\"%d\" Day=\"%d\" Time=\"%02d:%02d:%02d\" />",
                m_host.CbGetCurSel(IDC_COMBO_SWITCH), m_host.CbGetCurSel(IDC_COMBO_DAY), hour, minute, second);
  m_strXml = zq::AnsiToWide(text);
  Accept();
}

}  // namespace tollan
