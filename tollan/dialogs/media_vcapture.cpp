/*
 * Shows one page of camera picture, exposure and day/night settings and turns its controls into a
 * Capture XML fragment when the user saves. Tables of control ids drive three jobs: building the
 * template, placing the rows and copying values. A record holds the defaults; ApplyRecord copies
 * it into the controls, and from then on the controls hold the user's edits, which OnOK reads back
 * directly. ApplyEnableRules derives from the current list choices which controls can be used, so
 * it has to run after every change to those lists. The lists must be filled before the record is
 * applied, because values are matched to entries.
 */
#include "tollan/dialogs/media_vcapture.h"

#include <tinyxml.h>

#include <cstdio>
#include <vector>

#include "platform/codepage.h"
#include "tollan/base/debug_log.h"
#include "tollan/base/utils.h"
#include "tollan/settings/lang_key.h"

namespace tollan {
namespace {

using zq::ui::ControlSpec;
using zq::ui::Kind;
using D = CMediaVCapture;

constexpr int kW = 757;  // 772 less a vertical scroll bar
constexpr uint32_t kSliderStyle = zq::ui::WS_VISIBLE | 255;

// Labels, groups and buttons with their language keys.
struct LangId {
  int id;
  LangKey key;
};
// BuildControls makes a static label for each entry apart from the groups and buttons it filters
// out, and OnInitDialog sets the text of every entry. A label added here therefore gets both its
// control and its text, but still needs a row to be placed.
constexpr LangId kTexts[] = {
    {1564, "IDS_STR_ZH_CN_VC_TIPS1"_key}, {1179, "IDS_STR_ZH_CN_VC_TIPS9"_key}, {1183, "IDS_STR_ZH_CN_VC_TIPS23"_key},
    {1185, "IDS_STR_ZH_CN_VC_TIPS24"_key}, {1187, "IDS_STR_ZH_CN_VC_TIPS10"_key}, {1191, "IDS_STR_ZH_CN_VC_TIPS11"_key},
    {1193, "IDS_STR_ZH_CN_VC_TIPS12"_key}, {1195, "IDS_STR_ZH_CN_VC_TIPS13"_key}, {1928, "IDS_LED_MODE"_key},
    {1929, "IDS_ISP_ADV_MODE"_key}, {1180, "IDC_MEDIA_VCIRCUT_LED_BRIGHTMODE_NAME"_key},
    {1184, "IDC_MEDIA_VCIRCUT_LED_BRIGHT_NAME"_key}, {1196, "IDC_MEDIA_VCIRCUT_LEDDELAY_NAME"_key},
    {1197, "IDS_STR_ZH_CN_MEDIA_VIDEOCAPTURE"_key}, {1165, "IDS_STR_ZH_CN_MEDIA_VIDEOCAPTURE"_key},
    {1205, "IDS_STR_ZH_CN_VC_TIPS14"_key}, {1207, "IDS_STR_ZH_CN_VC_TIPS25"_key}, {1209, "IDS_STR_ZH_CN_VC_TIPS15"_key},
    {1199, "IDS_STR_ZH_CN_VC_TIPS6"_key}, {1201, "IDS_STR_ZH_CN_VC_TIPS16"_key}, {1192, "IDS_STR_HLC"_key},
    {1202, "IDC_NR2D_NAME"_key}, {1204, "IDC_NR3D_NAME"_key}, {1973, "IDC_VCPAD_AWBMODE_NAME"_key},
    {2006, "IDC_VCPAD_AWBRGAIN_NAME"_key}, {2017, "IDC_VCPAD_AWBGGAIN_NAME"_key}, {2008, "IDC_VCPAD_AWBBGAIN_NAME"_key},
    {1188, "IDC_MANUAL_GAIN"_key}, {1211, "IDS_STR_ZH_CN_VC_TIPS2"_key},
    {1208, "IDC_MEDIA_VIDEOCAPTURE_FORCEANTIFLICK_NAME"_key}, {1577, "IDS_STR_ANTI_FOG_FLAG"_key},
    {1443, "IDS_STR_ANTI_FOG_SCOPE"_key}, {1570, "IDS_STR_ZH_CN_VE_TIPS9"_key}, {1441, "IDS_STR_WDR_SCOPE"_key},
    {1923, "IDS_STR_SHUTTER_MODE"_key}, {1942, "IDS_STR_ZH_CN_VC_TIPS33"_key}, {1930, "IDS_STR_SHUTTER_MODE_NIGHT"_key},
    {1943, "IDS_STR_ZH_CN_VC_TIPS32"_key}, {1926, "IDS_ISP_MODE_COLOR"_key}, {1927, "IDS_ISP_MODE_NIGHT"_key},
    {1200, "IDC_MEDIA_VCIRCUT_VIDEO_ENCODE_MODE_NAME"_key}, {1212, "IDC_MEDIA_VIDEOCAPTURE_XCROP_NAME"_key},
    {1214, "IDC_MEDIA_VIDEOCAPTURE_YCROP_NAME"_key}, {1232, "IDS_STR_ZH_CN_VC_TIPS21"_key},
    {1236, "IDS_STR_ZH_CN_VC_TIPS22"_key}, {1233, "IDC_ROTATE"_key}, {1924, "IDS_STR_SHUTTER_SPEED"_key},
    {1571, "IDS_STR_ZH_CN_VE_TIPS10"_key}, {1572, "IDS_STR_ZH_CN_VE_TIPS11"_key},
    {D::IDC_BTN_DEFAULTS, "IDS_STR_ZH_CN_DEFAULT"_key}, {D::IDC_BTN_SAVE, "IDS_STR_ZH_CN_SAVE"_key},
};

// Rows of the three groups, each with the layout arguments it is placed with.
struct RowSet {
  // Each row holds four control ids, a label and its control followed by up to two more, with -1
  // for an unused place.
  std::vector<CXDlgRow> rows;
  int label, control, extra1, extra2, disable, hide;
};
// Kept apart from the other rows of this group because it is laid out with narrower third and
// fourth columns, 80 instead of 160, and a different last flag.
const CXDlgRow kIrcutFirst[] = {{1179, D::IDC_LIST_IRCUT, D::IDC_BTN_DAY, D::IDC_BTN_NIGHT}};
const CXDlgRow kIrcutRows[] = {{1187, 1189, 1191, D::IDC_EDIT_SENSITIVITY},
                               {1193, D::IDC_TIME_NIGHT_START, 1195, D::IDC_TIME_NIGHT_END},
                               {1928, 1580, 1929, 1581},
                               {1180, 1182, 1184, 1186},
                               {1196, 1198, -1, -1}};
// The sets are laid out in this order, so it is the order on screen. A new set starts wherever the
// layout arguments change, which is why single rows stand in sets of their own.
const std::vector<RowSet>& PictureRows() {
  static const std::vector<RowSet> rows = {
      {{{1205, 859, 1203, -1}, {1207, 860, 597, -1}, {1209, 861, 605, -1}, {1199, 863, 609, -1},
        {1201, 864, 614, -1}, {1192, D::IDC_SLIDER_HLC, D::IDC_EDIT_HLC, -1}, {1202, 868, 615, -1},
        {1204, 869, 616, -1}, {1973, D::IDC_LIST_WB, -1, -1}, {2006, D::IDC_SLIDER_RED, D::IDC_EDIT_RED, -1},
        {2017, D::IDC_SLIDER_GREEN, D::IDC_EDIT_GREEN, -1}, {2008, D::IDC_SLIDER_BLUE, D::IDC_EDIT_BLUE, -1}},
       160, 120, 50, 50, 1, 0},
      {{{1188, D::IDC_LIST_GAIN, -1, -1}}, 160, 120, 50, 50, 0, 0},
      {{{1211, D::IDC_LIST_TV, -1, -1}}, 160, 120, 50, 50, 1, 0},
      {{{1208, 1210, -1, -1}}, 160, 120, 50, 50, 0, 0},
      {{{1577, 1576, -1, -1}, {1443, 867, 1444, -1}}, 160, 120, 50, 50, 1, 0},
  };
  return rows;
}
// Goes to HideRows instead of LayoutRows. Its slider and box still exist, are filled from the
// record, and the box is checked and sent as WDRValue.
const CXDlgRow kWdrValueRow[] = {{1441, 866, 1442, -1}};
const std::vector<RowSet>& ExposureRows() {
  static const std::vector<RowSet> rows = {
      {{{1570, 1568, -1, -1}}, 160, 120, 50, 50, 0, 0},
      {{{1923, D::IDC_LIST_SHUTTER_DAY, -1, -1}, {1942, D::IDC_EDIT_SHUTTER_DAY, 1925, -1},
        {1930, D::IDC_LIST_SHUTTER_NIGHT, -1, -1}, {1943, D::IDC_EDIT_SHUTTER_NIGHT, 1941, -1},
        {1926, 1578, -1, -1}, {1927, 1579, -1, -1}, {1200, 1206, -1, -1}},
       130, 120, 80, 50, 0, 0},  // the shutter speeds' unit inside the group and the scrolled pane
      {{{1212, 590, -1, -1}, {1214, 591, -1, -1}}, 160, 120, 50, 50, 0, 0},
      {{{1232, 1234, -1, -1}, {1236, 1238, -1, -1}}, 160, 120, 50, 50, 1, 0},
      {{{1233, 1235, -1, -1}}, 160, 120, 50, 50, 0, 0},
  };
  return rows;
}

// Sliders and the boxes that show them.
struct SliderBox {
  int slider, box;
  // Null for the three colour sliders: their values are packed together in white_balance, so
  // ApplyRecord unpacks them separately and skips them in the general loop.
  int VideoCaptureRecord::*field;
};
const SliderBox kSliders[] = {
    {859, 1203, &VideoCaptureRecord::brightness}, {860, 597, &VideoCaptureRecord::saturation},
    {861, 605, &VideoCaptureRecord::sharpness},   {863, 609, &VideoCaptureRecord::contrast},
    {864, 614, &VideoCaptureRecord::backlight},   {D::IDC_SLIDER_HLC, D::IDC_EDIT_HLC, &VideoCaptureRecord::hlc},
    {868, 615, &VideoCaptureRecord::tnf},         {869, 616, &VideoCaptureRecord::snf},
    {866, 1442, &VideoCaptureRecord::wdr_value},  {867, 1444, &VideoCaptureRecord::defog_value},
    {D::IDC_SLIDER_RED, D::IDC_EDIT_RED, nullptr}, {D::IDC_SLIDER_GREEN, D::IDC_EDIT_GREEN, nullptr},
    {D::IDC_SLIDER_BLUE, D::IDC_EDIT_BLUE, nullptr},
};

// Lists whose selected position is itself the value: ApplyRecord selects them by index and OnOK
// sends the index. Reordering their entries would change the meaning of what is sent.
constexpr int kIndexLists[] = {1189, 1234, 1238, 1235, 1568, 1576, D::IDC_LIST_WB, D::IDC_LIST_SHUTTER_DAY,
                               D::IDC_LIST_SHUTTER_NIGHT, D::IDC_LIST_TV};
// Lists selected through the data stored with each entry, so position and value may differ. In
// list 1186, for example, position 2 carries the value 30.
constexpr int kDataLists[] = {D::IDC_LIST_IRCUT, D::IDC_LIST_GAIN, 1578, 1579, 1580, 1581, 1198, 1182, 1186, 1206, 1210};
constexpr int kEdits[] = {D::IDC_EDIT_SENSITIVITY, 1203, 597, 605, 609, 614, D::IDC_EDIT_HLC, 615, 616,
                          D::IDC_EDIT_RED, D::IDC_EDIT_GREEN, D::IDC_EDIT_BLUE, 1442, 1444,
                          D::IDC_EDIT_SHUTTER_DAY, D::IDC_EDIT_SHUTTER_NIGHT, 590, 591};
// The last two, 1565 and 1566, are hidden at the end of OnInitDialog, yet OnOK still reads them
// for the WDR start and end times, so they must stay in the template.
constexpr int kPickers[] = {D::IDC_TIME_NIGHT_START, D::IDC_TIME_NIGHT_END, 1565, 1566};
constexpr int kButtons[] = {D::IDC_BTN_DAY, D::IDC_BTN_NIGHT, D::IDC_BTN_DEFAULTS, D::IDC_BTN_SAVE};

// Collects the controls from the id tables, all with the same placeholder rectangle; OnInitDialog
// gives them their real places. An id should appear in just one of the tables, or it would be
// added twice, as the filter on kTexts shows.
std::vector<ControlSpec> BuildControls() {
  std::vector<ControlSpec> c;
  auto add = [&](int id, Kind kind, uint32_t style) { c.push_back({id, kind, {0, 0, 120, 22}, style, nullptr}); };
  const uint32_t v = zq::ui::WS_VISIBLE;
  for (int id : {1564, 1197, 1971}) add(id, Kind::GroupBox, v);
  // The group boxes and buttons are in kTexts for their captions only. They are created with their
  // own kinds in the other loops, so they are left out here.
  for (const LangId& t : kTexts)
    if (t.id != 1564 && t.id != 1197 && t.id != D::IDC_BTN_DAY && t.id != D::IDC_BTN_NIGHT &&
        t.id != D::IDC_BTN_DEFAULTS && t.id != D::IDC_BTN_SAVE)
      add(t.id, Kind::Static, v);
  // These two unit labels have no language key; OnInitDialog gives them a fixed text.
  for (int id : {1925, 1941}) add(id, Kind::Static, v);
  for (const SliderBox& s : kSliders) add(s.slider, Kind::Slider, kSliderStyle);
  for (int id : kIndexLists) add(id, Kind::Combo, v | zq::ui::CBS_DROPDOWNLIST);
  for (int id : kDataLists) add(id, Kind::Combo, v | zq::ui::CBS_DROPDOWNLIST);
  for (int id : kEdits) add(id, Kind::Edit, v | zq::ui::WS_BORDER);
  for (int id : kPickers) add(id, Kind::TimePicker, v);
  for (int id : kButtons) add(id, Kind::Button, v);
  return c;
}

// The list is built on the first call and then lives as long as the program, so the static
// template below can be initialised from it.
const std::vector<ControlSpec>& Controls() {
  static const std::vector<ControlSpec> controls = BuildControls();
  return controls;
}

// Pads each part to two digits, so 7, 0, 0 becomes 07:00:00. OnOK sends the pickers' text as it
// stands, which makes this the form in which the times start out.
std::wstring TimeText(const int t[3]) {
  wchar_t text[16];
  std::swprintf(text, 16, L"%02d:%02d:%02d", t[0], t[1], t[2]);
  return text;
}

}  // namespace

// The gain rises by 6 with each doubling of the ISO number: 100 gives 0, 200 gives 6, 400 gives
// 12. OnInitDialog walks the table without a count and stops at the first entry with an empty
// name, so an end entry is required.
const IsoGain IsoGainTable[17] = {
    {L"ISO_100", 0},     {L"ISO_150", 3},     {L"ISO_200", 6},      {L"ISO_300", 9},      {L"ISO_400", 12},
    {L"ISO_600", 15},    {L"ISO_800", 18},    {L"ISO_1600", 24},    {L"ISO_3200", 30},    {L"ISO_6400", 36},
    {L"ISO_12800", 42},  {L"ISO_25600", 48},  {L"ISO_51200", 54},   {L"ISO_102400", 60},  {L"ISO_204800", 66},
    {L"ISO_409600", 72}, {L"", 0},
};

const zq::ui::DialogSpec CMediaVCapture::kTemplate{IDD, L"", 780, 860, Controls(), false, false, true};

// The record needs its defaults before OnInitDialog runs, since that ends by copying it into the
// controls.
CMediaVCapture::CMediaVCapture(zq::ui::ControlHost& host) : CSettingDialog(host, kTemplate) { ResetRecord(); }

// Starts from a fresh record rather than changing the old one, so fields not named here also
// return to their initial values. It touches no control; ApplyRecord has to follow for the change
// to be seen.
void CMediaVCapture::ResetRecord() {
  VideoCaptureRecord r{};
  r.brightness = r.contrast = r.saturation = r.sharpness = 128;
  r.tv_system = 1;
  // The byte above the three colours is zero, which ApplyRecord shows as the first white balance
  // entry, with red, green and blue at 128 each.
  r.white_balance = 0x808080;
  r.tnf = r.snf = 128;
  r.wdr_value = r.defog_value = 128;
  r.shutter_speed_day = r.shutter_speed_night = 25;
  r.ircut_sensitivity = 50;
  // Has to equal the data of an entry in list 1186, which runs from 10 to 100 in tens; 10 is its
  // first entry.
  r.led_brightness = 10;
  r.night_start[0] = 18;
  r.night_end[0] = 7;
  m_record = r;
}

// Goes through a signed type so that an entry stored as -1 comes back as -1. The gain list depends
// on this for its automatic entry.
int CMediaVCapture::Data(int id) const { return static_cast<int>(static_cast<intptr_t>(ComboGetCurSelData(id))); }

// Writes a log line and does nothing else, although the text reads like a call.
void CMediaVCapture::OnDestroy() { DebugLog("CMediaVCapture::StreamConfig(SUB_STREAM, NULL, this)\n"); }

// Works in a fixed order: captions, list entries, edit limits, layout, and last the record.
// Selecting by data finds nothing in an empty list, so ApplyRecord cannot move ahead of the
// filling.
void CMediaVCapture::OnInitDialog() {
  for (const LangId& t : kTexts) SetControlText(t.id, GetLangText(t.key));
  SetControlText(1925, L"1/(10~10000s)");
  SetControlText(1941, L"1/(10~10000s)");
  // With data, the entries are numbered 0, 1, 2 in the order given, so that order fixes the values
  // sent. Without it every entry carries 0 and only its position counts.
  auto fill = [this](int id, std::initializer_list<LangKey> keys, bool with_data) {
    ComboReset(id);
    uintptr_t data = 0;
    for (LangKey key : keys) ComboAddLangItem(id, key, with_data ? data++ : 0, 0);
  };
  // Entry n carries first_data + n * step, so a first value of 10 and a step of 10 give the third
  // text the value 30.
  auto fill_text = [this](int id, std::initializer_list<const wchar_t*> texts, int first_data, int step) {
    ComboReset(id);
    int data = first_data;
    for (const wchar_t* text : texts) {
      ComboAddItem(id, text, static_cast<uintptr_t>(data), 0);
      data += step;
    }
  };
  // The order matters beyond the values sent: ApplyEnableRules ties mode 0 to the sensitivity box,
  // mode 1 to the night times and mode 3 to the day and night buttons.
  fill(IDC_LIST_IRCUT, {"IDS_STR_ZH_CN_VC_TIPS28"_key, "IDS_STR_ZH_CN_VC_TIPS27"_key, "IDS_STR_ZH_CN_VC_TIPS26"_key,
                        "IDS_STR_ZH_CN_VC_TIPS29"_key}, true);
  fill(1189, {"IDS_STR_ZH_CN_VC_TIPS31"_key, "IDS_STR_ZH_CN_VC_TIPS30"_key}, false);
  for (int id : {1234, 1238, 1235, 1568, 1576}) fill(id, {"IDS_STR_ZH_CN_DISABLE"_key, "IDS_STR_ZH_CN_ENABLE"_key}, false);
  fill(IDC_LIST_WB, {"IDS_STR_ZH_CN_VC_TIPS28"_key, "IDS_STR_ZH_CN_VC_TIPS29"_key}, false);
  for (int id : {IDC_LIST_SHUTTER_DAY, IDC_LIST_SHUTTER_NIGHT}) fill(id, {"IDS_STR_AUTO_KM_TIP"_key, "IDS_STR_ZH_CN_MANUAL"_key}, false);
  ComboReset(IDC_LIST_GAIN);
  // Automatic gain is stored as -1 because 0 is already the gain of ISO_100. OnOK tells manual
  // from automatic by this value.
  ComboAddLangItem(IDC_LIST_GAIN, "IDC_AUTO_GAIN"_key, static_cast<uintptr_t>(-1), 0);
  for (int i = 0; IsoGainTable[i].name[0] != L'\0'; ++i)
    ComboAddItem(IDC_LIST_GAIN, IsoGainTable[i].name, static_cast<uintptr_t>(IsoGainTable[i].db), 0);
  fill_text(1578, {L"0", L"1", L"2", L"3"}, 0, 1);
  fill_text(1579, {L"0", L"1", L"2", L"3"}, 0, 1);
  fill(1580, {"IDS_LED_MODE_PURERED"_key, "IDS_LED_MODE_PUREWHITE"_key, "IDS_LED_MODE_RED_THEN_WHITE"_key,
              "IDS_LED_MODE_WHITE_THEN_RED"_key}, true);
  fill(1581, {"IDS_ISP_NORMAL"_key, "IDS_ISP_PREVENT_FACE_OVER_EXPOSURE"_key, "IDS_ISP_CAR_LICENSE"_key}, true);
  // The device gets the entry's number, not the figure shown: choosing 0.10 sends 3.
  fill_text(1198, {L"0.01", L"0.05", L"0.08", L"0.10", L"0.20", L"0.30"}, 0, 1);
  fill(1182, {"IDS_STR_ZH_CN_VC_TIPS28"_key, "IDS_STR_ZH_CN_VC_TIPS29"_key}, true);
  fill_text(1186, {L"10%", L"20%", L"30%", L"40%", L"50%", L"60%", L"70%", L"80%", L"90%", L"100%"}, 10, 10);
  fill(1206, {"IDC_MEDIA_VCIRCUT_VIDEO_ENCODE_MODE_NORMAL"_key, "IDC_MEDIA_VCIRCUT_VIDEO_ENCODE_MODE_FORCEFRAMERATE"_key,
              "IDC_MEDIA_VCIRCUT_VIDEO_ENCODE_MODE_SUPERSTAR"_key}, true);
  fill(1210, {"IDS_STR_ZH_CN_DISABLE"_key, "IDS_STR_ZH_CN_ENABLE"_key}, false);
  // The TV-system list has its two entries, so a selected index is always 0 (NTSC) or 1 (PAL).
  ComboReset(IDC_LIST_TV);
  ComboAddItem(IDC_LIST_TV, L"NTSC", 0, 0);
  ComboAddItem(IDC_LIST_TV, L"PAL", 1, 0);
  // Plain number edits: a value with a blank is refused by the save's checks
  // with the field's message, never trimmed behind the person's back.
  for (int id : {int{IDC_EDIT_SENSITIVITY}, 614, 1203, 597, 605, 609}) m_host.SetEditLimit(id, 3);

  // The groups, placed once (the window is not resized); GTK's lists need taller rows.
  m_nControlHeight = 28;
  m_nRowHeight = 30;
  m_nLeftMargin = 15;
  BeginGroup(1564, 10, 25);
  LayoutRows(kIrcutFirst, 1, 160, 160, 80, 80, 0, 1);
  LayoutRows(kIrcutRows, 5, 160, 160, 160, 160, 0, 0);
  EndGroup(1564, kW);
  // Both lower groups start from this height, which puts them side by side under the first group.
  const int top = m_nLayoutY + 10;
  BeginGroup(1197, 10, top);
  for (const RowSet& s : PictureRows())
    LayoutRows(s.rows.data(), static_cast<int>(s.rows.size()), s.label, s.control, s.extra1, s.extra2, s.disable,
               s.hide);
  EndGroup(1197, kW / 2 - 2);
  // Saved now because laying out the right column moves m_nLayoutY again.
  const int left_bottom = m_nLayoutY;
  // 757 / 2 is 378 in whole numbers, so the right group starts at 390 and its rows at 395.
  m_nLeftMargin = kW / 2 + 17;
  BeginGroup(1971, kW / 2 + 12, top);
  const std::vector<RowSet>& exposure = ExposureRows();
  LayoutRows(exposure[0].rows.data(), 1, 160, 120, 50, 50, 0, 0);
  HideRows(kWdrValueRow, 1);
  // Starts at 1 because set 0 was placed above, ahead of the WDR value row.
  for (size_t i = 1; i < exposure.size(); ++i)
    LayoutRows(exposure[i].rows.data(), static_cast<int>(exposure[i].rows.size()), exposure[i].label,
               exposure[i].control, exposure[i].extra1, exposure[i].extra2, exposure[i].disable, exposure[i].hide);
  EndGroup(1971, kW / 2 - 2);
  // The two columns can end at different heights; the buttons go below the longer one.
  const int bottom = std::max(left_bottom, m_nLayoutY);
  // This puts the defaults button at 562 and the save button at 662; at 80 wide each, 20 remain
  // between them.
  m_host.MoveItem(IDC_BTN_DEFAULTS, {5 + kW - 200, 5 + bottom + 10, 80, 28});
  m_host.MoveItem(IDC_BTN_SAVE, {5 + kW - 100, 5 + bottom + 10, 80, 28});
  m_host.MoveItem(1165, {10, 2, 300, 20});
  // These controls are part of the template but have no row in the layout, so they would otherwise
  // stay visible at their placeholder position.
  for (int id : {1924, 1571, 1572, 1565, 1566}) m_host.ShowItem(id, SW_HIDE);
  for (int id : {IDC_TIME_NIGHT_START, IDC_TIME_NIGHT_END}) {  // GTK's time entry wants more height
    zq::ui::Rect r = m_host.GetItemRect(id);
    // The height is 8 more than the control height of 28 set above; moving up by 4 spreads the
    // extra evenly over both sides.
    m_host.MoveItem(id, {r.x, r.y - 4, r.cx, 36});
  }
  ApplyRecord();
}

// Copies the record into the controls, overwriting whatever was typed or chosen. Used when the
// dialog opens and when the defaults are restored, and it ends by refreshing the enabled states
// for the new choices.
void CMediaVCapture::ApplyRecord() {
  const VideoCaptureRecord& r = m_record;
  for (const SliderBox& s : kSliders) {
    if (s.field == nullptr) continue;
    SetControlText(s.slider, std::to_wstring(r.*s.field));
    SetControlText(s.box, std::to_wstring(static_cast<unsigned>(r.*s.field)));
  }
  const int colours[3][2] = {{IDC_SLIDER_RED, IDC_EDIT_RED}, {IDC_SLIDER_GREEN, IDC_EDIT_GREEN},
                             {IDC_SLIDER_BLUE, IDC_EDIT_BLUE}};
  for (int i = 0; i < 3; ++i) {
    // The shifts are 16, 8 and 0, taking red, green and blue in turn; 0x808080 yields 128 for
    // each.
    unsigned byte = (r.white_balance >> (16 - 8 * i)) & 0xFF;
    SetControlText(colours[i][0], std::to_wstring(byte));
    SetControlText(colours[i][1], std::to_wstring(byte));
  }
  // Anything in the top byte selects the manual entry. OnOK packs the same layout when it builds
  // WB_RGB.
  m_host.CbSetCurSel(IDC_LIST_WB, (r.white_balance >> 24) != 0 ? 1 : 0);
  m_host.CbSetCurSel(IDC_LIST_TV, r.tv_system);
  m_host.CbSetCurSel(1234, r.hflip);
  m_host.CbSetCurSel(1238, r.vflip);
  m_host.CbSetCurSel(1235, r.rotate);
  m_host.CbSetCurSel(1568, r.wdr_mode);
  m_host.CbSetCurSel(1576, r.defog_flag);
  m_host.CbSetCurSel(1189, r.keep_color);
  // The list has two entries, so a mode above 1 falls back to the first, automatic.
  m_host.CbSetCurSel(IDC_LIST_SHUTTER_DAY, r.shutter_mode > 1 ? 0 : r.shutter_mode);
  m_host.CbSetCurSel(IDC_LIST_SHUTTER_NIGHT, r.shutter_mode_night > 1 ? 0 : r.shutter_mode_night);
  SetControlText(IDC_EDIT_SHUTTER_DAY, std::to_wstring(static_cast<unsigned>(r.shutter_speed_day)));
  SetControlText(IDC_EDIT_SHUTTER_NIGHT, std::to_wstring(static_cast<unsigned>(r.shutter_speed_night)));
  // Choosing the first entry beforehand leaves a valid choice if no entry carries the recorded
  // gain.
  m_host.CbSetCurSel(IDC_LIST_GAIN, 0);
  ComboSelectByData(IDC_LIST_GAIN, static_cast<uintptr_t>(r.gain));
  // Each pair is a list and the value to find among its entries' data. List 1210 has no field in
  // the record and is set to its first entry.
  for (auto [id, value] : {std::pair{1578, r.isp_mode_color}, {1579, r.isp_mode_night}, {1206, r.video_encode_mode},
                          {1580, r.led_mode}, {1581, r.isp_adv_mode}, {1198, int{r.ircut_led_delay}},
                          {1182, int{r.led_brightness_mode}}, {1186, int{r.led_brightness}}, {1210, 0}}) {
    m_host.CbSetCurSel(id, 0);
    ComboSelectByData(id, static_cast<uintptr_t>(value));
  }
  // Here the selection is cleared first, unlike the lists above, so that a mode without an entry
  // can be noticed. It is then replaced by mode 2 in both the record and the list.
  m_host.CbSetCurSel(IDC_LIST_IRCUT, -1);
  ComboSelectByData(IDC_LIST_IRCUT, static_cast<uintptr_t>(r.ircut_mode));
  if (m_host.CbGetCurSel(IDC_LIST_IRCUT) < 0) {
    m_record.ircut_mode = 2;
    ComboSelectByData(IDC_LIST_IRCUT, 2);
  }
  SetControlText(IDC_EDIT_SENSITIVITY, std::to_wstring(r.ircut_sensitivity));
  SetControlText(IDC_TIME_NIGHT_START, TimeText(r.night_start));
  SetControlText(IDC_TIME_NIGHT_END, TimeText(r.night_end));
  const int zero[3] = {0, 0, 0};
  SetControlText(1565, TimeText(zero));
  SetControlText(1566, TimeText(zero));
  SetControlText(590, std::to_wstring(r.x_crop));
  SetControlText(591, std::to_wstring(r.y_crop));
  ApplyEnableRules();
}

// Reads the current choices from the controls and not from the record, so it gives the right
// result after a user's change as well as after ApplyRecord.
void CMediaVCapture::ApplyEnableRules() {
  // No selection counts as mode 2, the same fallback OnOK uses.
  int ircut = m_host.CbGetCurSel(IDC_LIST_IRCUT) < 0 ? 2 : Data(IDC_LIST_IRCUT);
  // The buttons need mode 3 to be selected now and also to be the mode noted by OnOK, so merely
  // choosing it in the list is not enough.
  bool buttons = ircut == 3 && m_nLastIrcutMode == 3;
  m_host.ShowItem(IDC_BTN_DAY, buttons ? SW_SHOW : SW_HIDE);
  m_host.ShowItem(IDC_BTN_NIGHT, buttons ? SW_SHOW : SW_HIDE);
  // Modes 2 to 4 match none of the comparisons and so disable both night times and the sensitivity
  // box.
  if (ircut >= 0 && ircut <= 4) {
    EnableControl(IDC_TIME_NIGHT_START, ircut == 1);
    EnableControl(IDC_TIME_NIGHT_END, ircut == 1);
    EnableControl(IDC_EDIT_SENSITIVITY, ircut == 0);
  }
  EnableControl(1186, Data(1182) > 0);
  bool manual_wb = m_host.CbGetCurSel(IDC_LIST_WB) > 0;
  for (int id : {IDC_SLIDER_RED, IDC_SLIDER_GREEN, IDC_SLIDER_BLUE}) EnableControl(id, manual_wb);
  // The colour boxes only display: they follow their sliders through OnCommand and cannot be typed
  // into.
  for (int id : {IDC_EDIT_RED, IDC_EDIT_GREEN, IDC_EDIT_BLUE}) EnableControl(id, 0);
  EnableControl(IDC_EDIT_SHUTTER_DAY, m_host.CbGetCurSel(IDC_LIST_SHUTTER_DAY) > 0);
  EnableControl(IDC_EDIT_SHUTTER_NIGHT, m_host.CbGetCurSel(IDC_LIST_SHUTTER_NIGHT) > 0);
  EnableControl(866, m_host.CbGetCurSel(1568) != 0);
  EnableControl(867, m_host.CbGetCurSel(1576) != 0);
  for (int id : {1442, 1444, 1565, 1566}) EnableControl(id, 0);
}

// Returns true for what it has dealt with and false for the rest.
bool CMediaVCapture::OnCommand(int id, int code) {
  if (code == zq::ui::SLN_POSCHANGED) {
    // The box must follow its slider, because OnOK reads the boxes and never the sliders. Without
    // this a moved slider would have no effect on what is saved.
    for (const SliderBox& s : kSliders) {
      if (s.slider != id) continue;
      SetControlText(s.box, m_host.GetItemText(id));
      return true;
    }
    return false;
  }
  if (code == zq::ui::CBN_SELCHANGE) {
    // Only the lists that ApplyEnableRules looks at are named; a list added to its rules has to be
    // added here too.
    for (int list : std::initializer_list<int>{IDC_LIST_IRCUT, 1182, IDC_LIST_WB, IDC_LIST_SHUTTER_DAY, IDC_LIST_SHUTTER_NIGHT, 1568, 1576}) {
      if (list != id) continue;
      ApplyEnableRules();
      return true;
    }
    return false;
  }
  if (code == zq::ui::BN_CLICKED && id == IDC_BTN_DEFAULTS) {
    // Restores the form only. The XML is not rebuilt until the user saves.
    ResetRecord();
    ApplyRecord();
    return true;
  }
  if (code == zq::ui::BN_CLICKED && (id == IDC_BTN_DAY || id == IDC_BTN_NIGHT)) return true;  // nothing is sent
  // Leaving the sensitivity box only checks it; saving stays with the save button:
  // a save on leaving a box would send to every checked device unasked.
  if (code == zq::ui::EN_KILLFOCUS && id == IDC_EDIT_SENSITIVITY) {
    // A save has told of this text already (the click on Save that took the focus away).
    if (!IsDecimalInRange(m_host.GetItemText(id), 0, 100) && !m_bSensitivityToldBySave) TellBadSensitivity();
    return true;
  }
  // New text has not been reported yet, so leaving the box may show the message again. There is no
  // return here, so the change still counts as not handled.
  if (code == zq::ui::EN_CHANGE && id == IDC_EDIT_SENSITIVITY) m_bSensitivityToldBySave = false;
  return false;
}

// Showing the message can take the focus from the sensitivity box, which would report the same
// text a second time through OnCommand. The flag is set for as long as the message is up and stops
// that.
void CMediaVCapture::TellBadSensitivity() {
  if (m_bSensitivityBoxUp) return;  // the box about it is showing
  m_bSensitivityBoxUp = true;
  ShowMessage(GetLangText("IDS_STR_ZH_CN_MSG_TIPS56"_key), GetLangText("IDS_STR_ZH_CN_ERROR"_key));
  m_bSensitivityBoxUp = false;
}

// Checks the fields one after another and stops at the first bad one with its message, leaving the
// dialog open and m_strXml unchanged. Only when all pass is the XML built from the controls and
// the dialog accepted.
void CMediaVCapture::OnOK() {
  struct Check {
    int id, min, max;
    LangKey key;
  };
  const std::wstring caption = GetLangText("IDS_STR_ZH_CN_ERROR"_key);
  auto passes = [&](const Check& c) {
    if (IsDecimalInRange(m_host.GetItemText(c.id), c.min, c.max)) return true;
    if (c.id == IDC_EDIT_SENSITIVITY) {
      // Set before the message appears, so that a focus loss caused by the same click on Save does
      // not repeat it.
      m_bSensitivityToldBySave = true;
      TellBadSensitivity();
      return false;
    }
    ShowMessage(GetLangText(c.key), caption);
    return false;
  };
  // The order decides which message comes first when several fields are bad. The shutter speeds
  // are checked even while their boxes are disabled: 25 passes and 5 is refused in either shutter
  // mode.
  static constexpr Check kLevels[] = {
      {1203, 0, 255, "IDS_STR_ZH_CN_MSG_TIPS47"_key}, {597, 0, 255, "IDS_STR_ZH_CN_MSG_TIPS53"_key},
      {605, 0, 255, "IDS_STR_ZH_CN_MSG_TIPS54"_key},  {609, 0, 255, "IDS_STR_ZH_CN_MSG_TIPS50"_key},
      {614, 0, 255, "IDS_STR_ZH_CN_MSG_TIPS55"_key},  {IDC_EDIT_HLC, 0, 255, "IDS_STR_HLC_VALUE_INVALID"_key},
      {IDC_EDIT_SHUTTER_DAY, 10, 10000, "IDS_STR_SHUTTER_SPEED_ERROR"_key},
      {IDC_EDIT_SHUTTER_NIGHT, 10, 10000, "IDS_STR_SHUTTER_SPEED_ERROR"_key},
  };
  static constexpr Check kAfterMode[] = {{IDC_EDIT_SENSITIVITY, 0, 100, "IDS_STR_ZH_CN_MSG_TIPS56"_key},
                                         {1442, 0, 255, "IDS_STR_PARAM_SCOPE_ERROR"_key},
                                         {1444, 0, 255, "IDS_STR_PARAM_SCOPE_ERROR"_key}};
  for (const Check& c : kLevels)
    if (!passes(c)) return;
  const int ircut = m_host.CbGetCurSel(IDC_LIST_IRCUT) < 0 ? 2 : Data(IDC_LIST_IRCUT);
  // Noted for ApplyEnableRules, which compares it with the selected mode to decide on the day and
  // night buttons.
  m_nLastIrcutMode = ircut;
  for (const Check& c : kAfterMode)
    if (!passes(c)) return;

  // Passes the characters on as they stand in the control, while number converts them first; the
  // times need this one.
  auto text = [this](int id) { return zq::WideToAnsi(m_host.GetItemText(id)); };
  auto number = [this](int id) { return static_cast<int>(ParseUInt(m_host.GetItemText(id))); };
  auto* capture = new TiXmlElement("Capture");
  capture->SetAttribute("Brightness", number(1203));
  capture->SetAttribute("Contrast", number(609));
  capture->SetAttribute("Saturation", number(597));
  capture->SetAttribute("Sharpness", number(605));
  capture->SetAttribute("BackLight", text(614).c_str());
  capture->SetAttribute("TVSystem", m_host.CbGetCurSel(IDC_LIST_TV));
  capture->SetAttribute("HFlip", m_host.CbGetCurSel(1234));
  capture->SetAttribute("VFlip", m_host.CbGetCurSel(1238));
  capture->SetAttribute("rotate", m_host.CbGetCurSel(1235));
  // ISO_400 is sent as bManualGain 1 with gainValue 12, automatic as 0 with -1. A list without a
  // selection counts as a manual gain of 0.
  const int gain = m_host.CbGetCurSel(IDC_LIST_GAIN) < 0 ? 0 : Data(IDC_LIST_GAIN);
  capture->SetAttribute("bManualGain", gain != -1 ? 1 : 0);
  capture->SetAttribute("gainValue", gain);
  capture->SetAttribute("HLC", number(IDC_EDIT_HLC));
  capture->SetAttribute("shutter_mode", m_host.CbGetCurSel(IDC_LIST_SHUTTER_DAY));
  capture->SetAttribute("shutter_mode_night", m_host.CbGetCurSel(IDC_LIST_SHUTTER_NIGHT));
  capture->SetAttribute("shutter_speed_day", text(IDC_EDIT_SHUTTER_DAY).c_str());
  capture->SetAttribute("shutter_speed_night", text(IDC_EDIT_SHUTTER_NIGHT).c_str());
  capture->SetAttribute("IrcutMode", ircut);
  capture->SetAttribute("IrcutSensitivity", text(IDC_EDIT_SENSITIVITY).c_str());
  capture->SetAttribute("IrcutOpenLedDelay", Data(1198));
  capture->SetAttribute("led_brightness_mode", Data(1182));
  capture->SetAttribute("led_brightness_value", Data(1186));
  capture->SetAttribute("IrcutNightStartTime", text(IDC_TIME_NIGHT_START).c_str());
  capture->SetAttribute("IrcutNightEndTime", text(IDC_TIME_NIGHT_END).c_str());
  capture->SetAttribute("IrcutKeepColor", m_host.CbGetCurSel(1189));
  capture->SetAttribute("WDRMode", m_host.CbGetCurSel(1568));
  capture->SetAttribute("WDRValue", text(1442).c_str());
  capture->SetAttribute("DfrogFlag", m_host.CbGetCurSel(1576));
  capture->SetAttribute("DfrogValue", text(1444).c_str());
  capture->SetAttribute("WDRStartTime", text(1565).c_str());
  capture->SetAttribute("WDREndTime", text(1566).c_str());
  // Packs the list position above the three colour bytes. Manual with red 255, green 128 and blue
  // 0 gives 16777216 + 16711680 + 32768 = 33521664; the defaults give 8421504.
  const int64_t wb = int64_t{m_host.CbGetCurSel(IDC_LIST_WB)} * (1 << 24) + (number(IDC_EDIT_RED) & 0xFF) * 65536 +
                     (number(IDC_EDIT_GREEN) & 0xFF) * 256 + (number(IDC_EDIT_BLUE) & 0xFF);
  capture->SetAttribute("WB_RGB", std::to_string(wb).c_str());
  capture->SetAttribute("TNF", text(615).c_str());
  capture->SetAttribute("SNF", text(616).c_str());
  capture->SetAttribute("isp_mode_color", Data(1578));
  capture->SetAttribute("isp_mode_night", Data(1579));
  capture->SetAttribute("led_mode", Data(1580));
  capture->SetAttribute("ispadvmode", Data(1581));
  capture->SetAttribute("videoEncodeMode", Data(1206));
  auto* video = new TiXmlElement("Video");
  // TinyXML's parent element owns a linked child and deletes it along with itself, so capture must
  // not be deleted here.
  video->LinkEndChild(capture);
  // The text has to be stored before Accept, since that ends the save and the caller then relies
  // on m_strXml.
  m_strXml = PrintSettingXml(video);
  Accept();
}

}  // namespace tollan
