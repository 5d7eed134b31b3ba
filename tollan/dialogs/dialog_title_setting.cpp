/*
 * Lays out and runs the dialog for the title shown by a device: position, transparency, style,
 * font size, week display, and the title text with its optional additions. OnInitDialog fills the
 * lists and sets starting values; OnOK checks the title first, then copies the controls into the
 * members and accepts. The position travels as the data of its list item, the other lists as the
 * index of the chosen entry, so the order in which those are filled is part of the result.
 */
#include "tollan/dialogs/dialog_title_setting.h"
#include "tollan/settings/lang_key.h"

namespace tollan {
namespace {

using zq::ui::BS_AUTOCHECKBOX;
using zq::ui::BS_DEFPUSHBUTTON;
using zq::ui::CBS_DROPDOWNLIST;
using zq::ui::Kind;
using zq::ui::WS_BORDER;
using zq::ui::WS_VISIBLE;
using D = CDialogTitleSetting;

// Labels and lists stand in rows 36 apart. The group box spans 230 to 340 and encloses the title
// edit and the three check boxes, which end at 320; the buttons follow below it. Texts are missing
// here because OnInitDialog sets them.
const zq::ui::ControlSpec kControls[] = {
    {D::IDC_CHECK_ENABLE, Kind::CheckBox, {20, 14, 200, 24}, WS_VISIBLE | BS_AUTOCHECKBOX},
    {D::IDC_LABEL_POSITION, Kind::Static, {20, 50, 120, 22}, WS_VISIBLE},
    {D::IDC_COMBO_POSITION, Kind::Combo, {150, 46, 200, 28}, WS_VISIBLE | CBS_DROPDOWNLIST},
    {D::IDC_LABEL_TRANSPARENCY, Kind::Static, {20, 86, 120, 22}, WS_VISIBLE},
    {D::IDC_COMBO_TRANSPARENCY, Kind::Combo, {150, 82, 200, 28}, WS_VISIBLE | CBS_DROPDOWNLIST},
    {D::IDC_LABEL_STYLE, Kind::Static, {20, 122, 120, 22}, WS_VISIBLE},
    {D::IDC_COMBO_STYLE, Kind::Combo, {150, 118, 200, 28}, WS_VISIBLE | CBS_DROPDOWNLIST},
    {D::IDC_LABEL_FONT_SIZE, Kind::Static, {20, 158, 120, 22}, WS_VISIBLE},
    {D::IDC_COMBO_FONT_SIZE, Kind::Combo, {150, 154, 200, 28}, WS_VISIBLE | CBS_DROPDOWNLIST},
    {D::IDC_LABEL_WEEK, Kind::Static, {20, 194, 120, 22}, WS_VISIBLE},
    {D::IDC_COMBO_WEEK, Kind::Combo, {150, 190, 200, 28}, WS_VISIBLE | CBS_DROPDOWNLIST},
    {D::IDC_GROUP_TITLE, Kind::GroupBox, {10, 230, 350, 110}, WS_VISIBLE},
    {D::IDC_EDIT_TITLE, Kind::Edit, {25, 256, 320, 26}, WS_VISIBLE | WS_BORDER},
    {D::IDC_CHECK_IP, Kind::CheckBox, {25, 296, 100, 24}, WS_VISIBLE | BS_AUTOCHECKBOX},
    {D::IDC_CHECK_MODEL, Kind::CheckBox, {130, 296, 100, 24}, WS_VISIBLE | BS_AUTOCHECKBOX},
    {D::IDC_CHECK_SERIAL, Kind::CheckBox, {235, 296, 100, 24}, WS_VISIBLE | BS_AUTOCHECKBOX},
    {zq::ui::IDOK, Kind::Button, {150, 356, 95, 28}, WS_VISIBLE | BS_DEFPUSHBUTTON},
    {zq::ui::IDCANCEL, Kind::Button, {255, 356, 95, 28}, WS_VISIBLE},
};

// One entry of the position list: the language key of its text and the value OnOK hands out for
// it.
struct PositionItem {
  LangKey key;
  int data;
};
// Listed in the order of the combo box. The values follow no count, so an entry may be moved as
// long as key and value stay together: the fifth one yields 0x0011, not its index 4.
constexpr PositionItem kPositions[] = {
    {"IDS_STR_ZH_CN_OSD_TIPS7"_key, 0x0000}, {"IDS_STR_ZH_CN_OSD_TIPS8"_key, 0x1010},
    {"IDS_STR_ZH_CN_OSD_TIPS9"_key, 0x0101}, {"IDS_STR_ZH_CN_OSD_TIPS10"_key, 0x1111},
    {"TEXT5"_key, 0x0011},                   {"TEXT6"_key, 0x0110},
    {"TEXT7"_key, 0x1001},                   {"TEXT8"_key, 0x1100},
    {"TEXT5_1"_key, 0x0001},                 {"TEXT6_1"_key, 0x0100},
    {"TEXT7_1"_key, 0x1011},                 {"TEXT8_1"_key, 0x1110},
};
// Stands in when the list has no selection. It equals the value of the "TEXT8" entry, so both give
// the same position.
constexpr int kNoPosition = 0x1100;

}  // namespace

const zq::ui::DialogSpec CDialogTitleSetting::kTemplate{IDD, L"", 370, 396, kControls};

void CDialogTitleSetting::OnInitDialog() {
  SetCaption(GetLangText("TEXT3"_key));
  SetLangTexts({{IDC_CHECK_ENABLE, "ENABLE"_key},
                {IDC_LABEL_POSITION, "TEXT4"_key},
                {IDC_LABEL_TRANSPARENCY, "IDC_STATIC_OSD_POSITION_OVERLEY"_key},
                {IDC_LABEL_STYLE, "IDC_STATIC_OSD_STYLE"_key},
                {IDC_LABEL_FONT_SIZE, "IDS_STR_FONT_SIZE"_key},
                {IDC_LABEL_WEEK, "IDS_STR_DISPLAY_WEEK"_key},
                {IDC_GROUP_TITLE, "TEXT9"_key},
                {IDC_CHECK_IP, "IP"_key},
                {IDC_CHECK_MODEL, "MODEL"_key},
                {IDC_CHECK_SERIAL, "SN"_key},
                {zq::ui::IDOK, "OK"_key},
                {zq::ui::IDCANCEL, "CANCEL"_key}});
  // The only control filled from a member. The others start from fixed values each time, so an
  // earlier choice held in the members is not shown again.
  m_host.SetItemCheck(IDC_CHECK_ENABLE, m_bEnable ? zq::ui::BST_CHECKED : zq::ui::BST_UNCHECKED);
  for (size_t i = 0; i < std::size(kPositions); ++i)
    ComboAddLangItem(IDC_COMBO_POSITION, kPositions[i].key, kPositions[i].data, i == 0);
  // The item data is 0 throughout and not read back: the index 0 to 3 is the value. Reordering
  // these keys would change what a choice means.
  for (LangKey key : {"TEXT10"_key, "TEXT11"_key, "TEXT12"_key, "TEXT13"_key}) ComboAddLangText(IDC_COMBO_TRANSPARENCY, key, 0);
  m_host.CbSetCurSel(IDC_COMBO_TRANSPARENCY, 3);
  for (LangKey key : {"IDC_OSD_STYLE_1"_key, "IDC_OSD_STYLE_2"_key, "IDC_OSD_STYLE_3"_key, "IDC_OSD_STYLE_4"_key})
    ComboAddLangText(IDC_COMBO_STYLE, key, 0);
  // Index 3 is the last of the four styles; a shorter list needs another start value here.
  m_host.CbSetCurSel(IDC_COMBO_STYLE, 3);
  ComboReset(IDC_COMBO_FONT_SIZE);
  for (LangKey key : {"IDS_STR_FONT_SIZE_NORMAL"_key, "IDS_STR_FONT_SIZE_BIG"_key, "IDS_STR_FONT_SIZE_LARGE"_key})
    ComboAddLangText(IDC_COMBO_FONT_SIZE, key, 0);
  m_host.CbSetCurSel(IDC_COMBO_FONT_SIZE, 0);
  ComboReset(IDC_COMBO_WEEK);
  // Disable must stay first and enable second: OnOK takes the index, so these give 0 and 1, the
  // same numbers as their item data.
  ComboAddLangText(IDC_COMBO_WEEK, "IDS_STR_ZH_CN_DISABLE"_key, 0);
  ComboAddLangText(IDC_COMBO_WEEK, "IDS_STR_ZH_CN_ENABLE"_key, 1);
  m_host.SetEditLimit(IDC_EDIT_TITLE, kTitleBytes);
  SetControlText(IDC_EDIT_TITLE, L"IPCAMERA");
  m_host.SetItemCheck(IDC_CHECK_IP, zq::ui::BST_CHECKED);
  m_host.SetItemCheck(IDC_CHECK_MODEL, zq::ui::BST_CHECKED);
  m_host.SetItemCheck(IDC_CHECK_SERIAL, zq::ui::BST_UNCHECKED);
}

void CDialogTitleSetting::OnOK() {
  std::wstring title = m_host.GetItemText(IDC_EDIT_TITLE);
  // Checked before any member is written, so a refused title leaves the whole earlier result in
  // place and Accept is not reached.
  if (!CheckLength(GetLangText("TEXT9"_key), title, kTitleBytes)) return;
  m_strTitle = title;
  m_bEnable = IsChecked(IDC_CHECK_ENABLE);
  int position = m_host.CbGetCurSel(IDC_COMBO_POSITION);
  // A negative index means no selection and has no item data to ask for, hence the fixed value.
  m_nPosition = position < 0 ? kNoPosition : static_cast<int>(m_host.CbGetItemData(IDC_COMBO_POSITION, position));
  // Plain list indexes from here on, without a substitute for a missing selection. Confirmed with
  // the starting choices, transparency and style are 3 and the font size is 0.
  m_nTransparency = m_host.CbGetCurSel(IDC_COMBO_TRANSPARENCY);
  m_nStyle = m_host.CbGetCurSel(IDC_COMBO_STYLE);
  m_bAddIp = IsChecked(IDC_CHECK_IP);
  m_bAddModel = IsChecked(IDC_CHECK_MODEL);
  m_bAddSerial = IsChecked(IDC_CHECK_SERIAL);
  m_nFontSize = m_host.CbGetCurSel(IDC_COMBO_FONT_SIZE);
  m_nWeek = m_host.CbGetCurSel(IDC_COMBO_WEEK);
  Accept();
}

}  // namespace tollan
