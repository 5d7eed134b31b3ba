/*
 * Runs the dialog that collects time mode, zone, NTP server and daylight-saving rule and turns
 * them into one TimeConfig XML text. OnInitDialog fills the lists and start values and then calls
 * Layout, which places the rows from the current mode and check boxes and runs again whenever one
 * of them changes. Choosing a zone copies its daylight-saving rule, if one was passed in, into the
 * lists. OnOK validates the NTP fields, builds the XML into m_strXml and accepts; a refused value
 * leaves the dialog open. List positions of mode and zone carry meaning, so the filling order and
 * the code reading them must change together.
 */
#include "tollan/dialogs/sys_time_set.h"

#include <tinyxml.h>

#include <ctime>
#include <cwchar>

#include "platform/codepage.h"
#include "tollan/base/utils.h"
#include "tollan/settings/language.h"

namespace tollan {
namespace {

using zq::ui::BS_AUTOCHECKBOX;
using zq::ui::CBS_DROPDOWNLIST;
using zq::ui::ControlSpec;
using zq::ui::ES_NUMBER;
using zq::ui::Kind;
using zq::ui::WS_BORDER;
using zq::ui::WS_VISIBLE;
using D = CSYSTimeSet;

constexpr int kWidth = 700, kHeight = 470;
constexpr int kX0 = 5, kY0 = 5;
// 700 - 10 - 5 = 685, used for both group boxes.
constexpr int kGroupWidth = kWidth - 10 - 5;
constexpr int kRowHeight = 32;

// Control ids of one line of the time group, shown, hidden and placed together by Layout.
struct Row {
  int label, control, third;  // third: -1 none
};
constexpr Row kModeRow{1091, D::IDC_LIST_MODE, -1};
constexpr Row kZoneRow{1095, D::IDC_LIST_ZONE, -1};
constexpr Row kNtpRows[] = {{1099, D::IDC_EDIT_SERVER, -1}, {1103, D::IDC_EDIT_PORT, -1}, {1105, D::IDC_EDIT_INTERVAL, 1106}};
constexpr Row kLocalTimeRow{1107, D::IDC_LOCAL_TIME, D::IDC_CHECK_AUTO_TIME};
// The order is shared: kListWidths runs parallel to it, and OnOK pairs the first four entries with
// its attribute names.
constexpr int kStartLists[] = {D::IDC_LIST_START_MONTH, D::IDC_LIST_START_WEEK, D::IDC_LIST_START_WEEKDAY,
                               D::IDC_LIST_START_HOUR, D::IDC_LIST_START_MINUTE};
constexpr int kEndLists[] = {D::IDC_LIST_END_MONTH, D::IDC_LIST_END_WEEK, D::IDC_LIST_END_WEEKDAY,
                             D::IDC_LIST_END_HOUR, D::IDC_LIST_END_MINUTE};
constexpr int kListWidths[] = {100, 100, 100, 60, 60};
constexpr char kNtpHost[] = "pool.ntp.org";

// Every control starts with the same dummy rectangle; Layout gives the ones in use their real
// place.
std::vector<ControlSpec> BuildControls() {
  std::vector<ControlSpec> c;
  auto add = [&](int id, Kind kind, uint32_t style = 0, const wchar_t* text = nullptr) {
    c.push_back({id, kind, {0, 0, 100, 22}, WS_VISIBLE | style, text});
  };
  add(D::IDC_GROUP_TIME, Kind::GroupBox);
  for (int id : {1091, 1095, 1099, 1103, 1105, 1106, 1107, 1113, 1100, 1102, 1111}) add(id, Kind::Static);
  add(D::IDC_LIST_MODE, Kind::Combo, CBS_DROPDOWNLIST);
  add(D::IDC_LIST_ZONE, Kind::Combo, CBS_DROPDOWNLIST);
  add(D::IDC_EDIT_SERVER, Kind::Edit, WS_BORDER);
  add(D::IDC_EDIT_PORT, Kind::Edit, WS_BORDER | ES_NUMBER);
  add(D::IDC_EDIT_INTERVAL, Kind::Edit, WS_BORDER | ES_NUMBER);
  // This computer's time is only shown (the timer rewrites it every second and
  // the save never reads it), the device's is never shown: plain texts, not
  // date-time pickers that would take an input that goes nowhere.
  add(D::IDC_LOCAL_TIME, Kind::Static);
  add(D::IDC_REMOTE_TIME, Kind::Static);
  add(D::IDC_CHECK_AUTO_TIME, Kind::CheckBox, BS_AUTOCHECKBOX);
  add(D::IDC_GROUP_SUMMER, Kind::GroupBox);
  add(D::IDC_CHECK_SUMMER, Kind::CheckBox, BS_AUTOCHECKBOX);
  add(D::IDC_CHECK_SUMMER_AUTO, Kind::CheckBox, BS_AUTOCHECKBOX);
  for (int id : kStartLists) add(id, Kind::Combo, CBS_DROPDOWNLIST);
  for (int id : kEndLists) add(id, Kind::Combo, CBS_DROPDOWNLIST);
  add(D::IDC_LIST_OFFSET, Kind::Combo, CBS_DROPDOWNLIST);
  add(D::IDC_BTN_SAVE, Kind::Button);
  return c;
}

// Built on the first call, which the initialisation of kTemplate makes.
const std::vector<ControlSpec>& Controls() {
  static const std::vector<ControlSpec> controls = BuildControls();
  return controls;
}

std::wstring LocalTimeText() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // The format gives 19 characters for a four-digit year, so 32 leaves room for the terminator.
  wchar_t text[32];
  std::wcsftime(text, 32, L"%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// The daylight-saving rule's choices: months 1..12, weeks 1..5, weekdays from Sunday (0).
constexpr LangKey kMonthKeys[] = {"IDS_STR_SUMMERTIME_MONTH_1"_key, "IDS_STR_SUMMERTIME_MONTH_2"_key, "IDS_STR_SUMMERTIME_MONTH_3"_key, "IDS_STR_SUMMERTIME_MONTH_4"_key, "IDS_STR_SUMMERTIME_MONTH_5"_key, "IDS_STR_SUMMERTIME_MONTH_6"_key, "IDS_STR_SUMMERTIME_MONTH_7"_key, "IDS_STR_SUMMERTIME_MONTH_8"_key, "IDS_STR_SUMMERTIME_MONTH_9"_key, "IDS_STR_SUMMERTIME_MONTH_10"_key, "IDS_STR_SUMMERTIME_MONTH_11"_key, "IDS_STR_SUMMERTIME_MONTH_12"_key};
constexpr LangKey kWeekKeys[] = {"IDS_STR_SUMMERTIME_WEEK_1"_key, "IDS_STR_SUMMERTIME_WEEK_2"_key, "IDS_STR_SUMMERTIME_WEEK_3"_key, "IDS_STR_SUMMERTIME_WEEK_4"_key, "IDS_STR_SUMMERTIME_WEEK_5"_key};
constexpr LangKey kWeekdayKeys[] = {"timeweek0"_key, "timeweek1"_key, "timeweek2"_key, "timeweek3"_key, "timeweek4"_key, "timeweek5"_key, "timeweek6"_key};

}  // namespace

const zq::ui::DialogSpec CSYSTimeSet::kTemplate{IDD, L"", kWidth, kHeight, Controls()};

CSYSTimeSet::CSYSTimeSet(zq::ui::ControlHost& host, std::vector<ZoneRule> rules)
    : CSettingDialog(host, kTemplate), m_rules(std::move(rules)) {}

// A negative value ends the table. The zone list is filled from it row by row and its selection is
// used as an index into it, so the language must stay the same while the dialog is open.
const TimeZoneRow* CSYSTimeSet::ZoneTable() const {
  return CLanguage::GetInstance()->GetLanguageCode() == L"zh-cn" ? TimeZoneTableZh : TimeZoneTable;
}

// Item data is pointer-wide; the lists read through here hold small numbers, 240 at most, so the
// narrowing loses nothing.
int CSYSTimeSet::ItemData(int id) const { return static_cast<int>(static_cast<intptr_t>(ComboGetCurSelData(id))); }

void CSYSTimeSet::OnInitDialog() {
  // Each row's value becomes the item data, and the row with value 1200 starts selected.
  const TimeZoneRow* zones = ZoneTable();
  // No drop-down width is set: GTK opens the list as wide as its widest label.
  for (int i = 0; zones[i].value >= 0; ++i)
    ComboAddItem(IDC_LIST_ZONE, zones[i].label, static_cast<uintptr_t>(zones[i].value), zones[i].value == 1200);
  // Layout never touches these two, so they stay hidden for the life of the window.
  m_host.ShowItem(1113, SW_HIDE);
  m_host.ShowItem(IDC_REMOTE_TIME, SW_HIDE);
  SetLangTexts({{IDC_GROUP_TIME, "IDS_STR_ZH_CN_TIMESETUP_TITLE"_key},
                {1091, "IDS_STR_ZH_CN_TIMESETUP_TIPS1"_key},
                {1095, "IDS_STR_ZH_CN_TIMESETUP_TIPS2"_key},
                {1099, "IDS_STR_ZH_CN_TIMESETUP_TIPS5"_key},
                {1103, "IDS_STR_ZH_CN_TIMESETUP_TIPS6"_key},
                {1105, "IDS_STR_ZH_CN_TIMESETUP_TIPS7"_key},
                {1106, "IDS_STR_ZH_CN_SECOND"_key},
                {1107, "IDS_STR_ZH_CN_TIME"_key},
                {IDC_CHECK_AUTO_TIME, "IDS_STR_ZH_CN_TIMESETUP_TIPS3"_key},
                {1113, "IDS_STR_ZH_CN_REMOTE_TIME"_key},
                {IDC_GROUP_SUMMER, "IDS_STR_SUMMERTIME_SETTING"_key},
                {IDC_CHECK_SUMMER, "IDS_STR_SUMMERTIME_ENABLE"_key},
                {IDC_CHECK_SUMMER_AUTO, "IDS_STR_SUMMERTIME_AUTO"_key},
                {1100, "IDS_STR_SUMMERTIME_FROM"_key},
                {1102, "IDS_STR_SUMMERTIME_TO"_key},
                {1111, "IDS_STR_SUMMERTIME_OFFSET"_key},
                {IDC_BTN_SAVE, "IDS_STR_ZH_CN_SAVE"_key}});
  // Positions matter here: 0 is NTP, 1 manual, 2 P2P, and both Layout and OnOK go by the index.
  ComboReset(IDC_LIST_MODE);
  ComboAddLangText(IDC_LIST_MODE, "IDS_STR_ZH_CN_TIMESETUP_TIPS4"_key, 0);
  ComboAddLangText(IDC_LIST_MODE, "IDS_STR_ZH_CN_MANUAL"_key, 0);
  m_host.CbAddString(IDC_LIST_MODE, L"P2P");
  m_host.SetItemCheck(IDC_CHECK_AUTO_TIME, zq::ui::BST_CHECKED);
  // Written once by hand, as the timer's first tick comes only after a second.
  SetControlText(IDC_LOCAL_TIME, LocalTimeText());
  SetDialogTimer(kTimerClock, 1000);

  // The start and the end of daylight saving get identical choices, one pass for each.
  for (int pass = 0; pass < 2; ++pass) {
    const int month = pass == 0 ? IDC_LIST_START_MONTH : IDC_LIST_END_MONTH;
    const int week = pass == 0 ? IDC_LIST_START_WEEK : IDC_LIST_END_WEEK;
    const int weekday = pass == 0 ? IDC_LIST_START_WEEKDAY : IDC_LIST_END_WEEKDAY;
    const int hour = pass == 0 ? IDC_LIST_START_HOUR : IDC_LIST_END_HOUR;
    const int minute = pass == 0 ? IDC_LIST_START_MINUTE : IDC_LIST_END_MINUTE;
    // The item data is the value that goes into the XML; the key arrays count from 0, so month 1
    // takes kMonthKeys[0].
    for (int m = 1; m <= 12; ++m) ComboAddLangItem(month, kMonthKeys[m - 1], m, m == 1);
    for (int w = 1; w <= 5; ++w) ComboAddLangItem(week, kWeekKeys[w - 1], w, w == 1);
    for (int d = 0; d <= 6; ++d) ComboAddLangItem(weekday, kWeekdayKeys[d], d, d == 0);
    for (int h = 0; h <= 23; ++h) ComboAddItem(hour, std::to_wstring(h), h, h == 0);
    // The only minute offered is 0; Layout keeps this list disabled and OnOK does not write it.
    ComboAddItem(minute, L":00", 0, 1);
  }
  // Eight choices, 30, 60 and so on to 240, with 30 selected.
  for (int offset = 30; offset <= 240; offset += 30)
    ComboAddItem(IDC_LIST_OFFSET, std::to_wstring(offset), offset, offset == 30);
  SetControlText(IDC_EDIT_SERVER, zq::AnsiToWide(kNtpHost));
  // 123 is the standard NTP port, and the interval of 60 is the lowest that OnOK accepts.
  SetControlText(IDC_EDIT_PORT, L"123");
  SetControlText(IDC_EDIT_INTERVAL, L"60");
  // The mode must be chosen before Layout, which reads it to decide which rows to show.
  m_host.CbSetCurSel(IDC_LIST_MODE, 1);
  Layout();
}

// Rows in the group's order; the NTP rows only for NTP (or no mode), the local
// time row otherwise. Daylight-saving lists follow their check boxes.
void CSYSTimeSet::Layout() {
  m_nLeftMargin = 20;
  m_nControlHeight = 28;
  BeginGroup(IDC_GROUP_TIME, kX0, kY0 + 25);
  // A hidden row returns before adding its height, so the rows below close up. The id test skips
  // the -1 of a row without a third control.
  auto place = [this](const Row& row, bool show) {
    int cmd = show ? SW_SHOW : SW_HIDE;
    for (int id : {row.label, row.control, row.third})
      if (id > 0) m_host.ShowItem(id, cmd);
    if (!show) return;
    PlaceRow(row.label, row.control, 0, 190, 160);
    // With the margin of 20 this is x = 20 + 190 + 10 + 160 + 20 = 400.
    if (row.third > 0) PlaceControl(row.third, 200, m_nLeftMargin + 190 + 10 + 160 + 20);
    AddLayoutY(kRowHeight);
  };
  int mode = m_host.CbGetCurSel(IDC_LIST_MODE);
  // P2P counts with manual here. NTP shows five rows and the other modes three, so switching moves
  // everything below by 2 * 32 = 64.
  bool ntp = mode <= 0;
  place(kModeRow, true);
  place(kZoneRow, true);
  for (const Row& row : kNtpRows) place(row, ntp);
  place(kLocalTimeRow, !ntp);
  EndGroup(IDC_GROUP_TIME, kGroupWidth);
  AddLayoutY(10);
  BeginGroup(IDC_GROUP_SUMMER, kX0, m_nLayoutY);
  PlaceControl(IDC_CHECK_SUMMER, 400, m_nLeftMargin);
  AddLayoutY(kRowHeight);
  m_host.ShowItem(IDC_CHECK_SUMMER_AUTO, SW_HIDE);
  bool summer = IsChecked(IDC_CHECK_SUMMER) != 0;
  EnableControl(IDC_CHECK_SUMMER_AUTO, summer);
  // The lists can be edited only with daylight saving on and its automatic setting off.
  bool lists_on = summer && IsChecked(IDC_CHECK_SUMMER_AUTO) == 0;
  // Places a label and its lists on one line, with an extra gap of 20 after the first list. For
  // the start line x runs 230, 350, 450, 550, 610, and the last list ends at 670.
  auto place_lists = [&](int label, const int* lists, int count) {
    PlaceControl(label, 200, m_nLeftMargin);
    int x = m_nLeftMargin + 200 + 10;
    for (int i = 0; i < count; ++i) {
      PlaceControl(lists[i], kListWidths[i], x);
      x += kListWidths[i] + (i == 0 ? 20 : 0);
      EnableControl(lists[i], lists_on && lists[i] != IDC_LIST_START_MINUTE && lists[i] != IDC_LIST_END_MINUTE);
    }
    AddLayoutY(kRowHeight);
  };
  place_lists(1100, kStartLists, 5);
  place_lists(1102, kEndLists, 5);
  // A one-element array lets the offset list share the placing and enabling of the others; it gets
  // the first width, 100.
  const int offset[] = {IDC_LIST_OFFSET};
  place_lists(1111, offset, 1);
  EndGroup(IDC_GROUP_SUMMER, kGroupWidth);
  AddLayoutY(10);
  // The button follows the last group, so its height in the window changes with the mode.
  m_host.MoveItem(IDC_BTN_SAVE, {kX0 + 572, m_nLayoutY, 80, 28});
}

// Returns false for everything else, so that CSettingWindow passes the command on to its base
// class.
bool CSYSTimeSet::OnCommand(int id, int code) {
  if ((id == IDC_LIST_MODE && code == zq::ui::CBN_SELCHANGE) ||
      ((id == IDC_CHECK_SUMMER || id == IDC_CHECK_SUMMER_AUTO) && code == zq::ui::BN_CLICKED)) {
    Layout();
    return true;
  }
  if (id == IDC_LIST_ZONE && code == zq::ui::CBN_SELCHANGE) {
    OnZoneChange();
    return true;
  }
  if (id == IDC_CHECK_AUTO_TIME && code == zq::ui::BN_CLICKED) {
    // With the box cleared the clock stops and the last time stays on show; checking it again
    // updates the text from the next tick.
    SetDialogTimer(kTimerClock, IsChecked(IDC_CHECK_AUTO_TIME) ? 1000 : 0);
    return true;
  }
  return false;
}

void CSYSTimeSet::OnTimer(zq::ui::UINT_PTR id) {
  if (id == kTimerClock) SetControlText(IDC_LOCAL_TIME, LocalTimeText());
}

void CSYSTimeSet::OnZoneChange() {
  int sel = m_host.CbGetCurSel(IDC_LIST_ZONE);
  // Without a selection there is no table row to index.
  if (sel < 0) return;
  const int zone = ZoneTable()[sel].value;
  // The first rule for the zone wins; a zone without one leaves the lists as they are.
  for (const ZoneRule& r : m_rules) {
    if (r.zone != zone) continue;
    // This order must match the rule's arrays: entries 0 to 3 take start[0..3], and entry 4 takes
    // end[0].
    const int lists[] = {IDC_LIST_START_MONTH, IDC_LIST_START_WEEK, IDC_LIST_START_WEEKDAY, IDC_LIST_START_HOUR,
                         IDC_LIST_END_MONTH,   IDC_LIST_END_WEEK,   IDC_LIST_END_WEEKDAY,   IDC_LIST_END_HOUR};
    for (int i = 0; i < 8; ++i) ComboSelectByData(lists[i], i < 4 ? r.start[i] : r.end[i - 4]);
    return;
  }
}

void CSYSTimeSet::OnOK() {
  const std::wstring port = m_host.GetItemText(IDC_EDIT_PORT);
  const std::wstring interval = m_host.GetItemText(IDC_EDIT_INTERVAL);
  // Only the server is trimmed; port and interval are checked as typed.
  std::wstring server = CEditExEx::TrimBlanks(m_host.GetItemText(IDC_EDIT_SERVER));
  // The three checks apply in every mode, even with the NTP rows hidden, because NTPConfig is
  // always written. The cast to void allows message and return in one statement.
  if (!IsDecimalInRange(port, 1, 65535)) return (void)ShowMessage(GetLangText("IDS_STR_ZH_CN_MSG_TIPS126"_key));
  if (!IsDecimalInRange(interval, 60, 999999)) return (void)ShowMessage(GetLangText("IDS_STR_ZH_CN_MSG_TIPS127"_key));
  bool mask = server == L"255.255.255.0" || server == L"255.0.0.0" || server == L"255.255.0.0";
  bool address = IsValidIPv4(server) && !mask;
  if (!address && (mask || !IsValidHostName(server)))
    return (void)ShowMessage(GetLangText("IDS_STR_ZH_CN_MSG_TIPS128"_key));

  int mode = m_host.CbGetCurSel(IDC_LIST_MODE);
  int zone_sel = m_host.CbGetCurSel(IDC_LIST_ZONE);
  // Created only after all checks, so no early return leaves an element behind. LinkEndChild hands
  // each child to its parent.
  auto* time = new TiXmlElement("TimeConfig");
  // Any index other than 0 and 2, no selection included, is written as MANUAL.
  time->SetAttribute("TimeMode", mode == 0 ? "NTP" : mode == 2 ? "P2P" : "MANUAL");
  // No selected zone is written as 0.
  time->SetAttribute("TimeZone", zone_sel < 0 ? 0 : ZoneTable()[zone_sel].value);
  auto* ntp = new TiXmlElement("NTPConfig");
  ntp->SetAttribute("ServerIP", zq::WideToAnsi(server).c_str());
  ntp->SetAttribute("ServerPort", zq::WideToAnsi(port).c_str());
  ntp->SetAttribute("RefreshInterval", zq::WideToAnsi(interval).c_str());
  time->LinkEndChild(ntp);
  auto* summer = new TiXmlElement("SummerTime");
  summer->SetAttribute("enable", IsChecked(IDC_CHECK_SUMMER) ? 1 : 0);
  summer->SetAttribute("auto", IsChecked(IDC_CHECK_SUMMER_AUTO) ? 1 : 0);
  summer->SetAttribute("offset", ItemData(IDC_LIST_OFFSET));
  // Names the first four lists in order; the loop below stops before the minute.
  const char* names[] = {"month", "week", "weekday", "hour"};
  for (const int* lists : {kStartLists, kEndLists}) {
    // Compares array addresses to tell which of the two is being written.
    auto* part = new TiXmlElement(lists == kStartLists ? "start" : "end");
    for (int i = 0; i < 4; ++i) part->SetAttribute(names[i], ItemData(lists[i]));
    summer->LinkEndChild(part);
  }
  time->LinkEndChild(summer);
  // PrintSettingXml takes ownership of the tree, so time must not be used afterwards. The text has
  // to be stored before Accept, which ends the modal run after which the opener reads it.
  m_strXml = PrintSettingXml(time);
  Accept();
}

}  // namespace tollan
