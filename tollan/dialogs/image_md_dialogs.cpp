/*
 * Runs two small dialogs, one for image parameters and one for motion detection, on top of tables
 * that feed their combo boxes. Each opens by writing its numbers into edits and filling its
 * combos, with a value or id from the table attached to each gain and grid item. On OK the edits
 * are parsed against fixed ranges, and the first refusal shows a message and keeps the dialog
 * open. The image dialog then also builds a REQUEST_PARAM line from its three numbers, while the
 * motion dialog turns the chosen grid id into columns and rows.
 */
#include "tollan/dialogs/image_md_dialogs.h"

#include <cstdio>

#include "platform/codepage.h"
#include "tollan/settings/lang_key.h"

namespace tollan {
namespace {

using zq::ui::BS_DEFPUSHBUTTON;
using zq::ui::CBS_DROPDOWNLIST;
using zq::ui::Kind;
using zq::ui::WS_BORDER;
using zq::ui::WS_VISIBLE;
using zq::ui::WS_VSCROLL;
using I = CImageParamDialog;
using M = CMdAlarmDialog;

const zq::ui::ControlSpec kImageControls[] = {
    {I::IDC_LABEL_MCTF, Kind::Static, {24, 22, 140, 22}, WS_VISIBLE},
    {I::IDC_EDIT_MCTF, Kind::Edit, {170, 18, 130, 26}, WS_VISIBLE | WS_BORDER},
    {I::IDC_LABEL_SHUTTER, Kind::Static, {24, 56, 140, 22}, WS_VISIBLE},
    {I::IDC_EDIT_SHUTTER, Kind::Edit, {170, 52, 130, 26}, WS_VISIBLE | WS_BORDER},
    {I::IDC_LABEL_GAIN, Kind::Static, {24, 90, 140, 22}, WS_VISIBLE},
    {I::IDC_COMBO_GAIN, Kind::Combo, {170, 86, 130, 28}, WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL},
    {zq::ui::IDOK, Kind::Button, {24, 128, 95, 28}, WS_VISIBLE | BS_DEFPUSHBUTTON},
    {zq::ui::IDCANCEL, Kind::Button, {205, 128, 95, 28}, WS_VISIBLE},
};

// Neither combo asks for a sorting style: OnInitDialog and OnOK rely on the items staying in the
// order they were added.
const zq::ui::ControlSpec kMdControls[] = {
    {M::IDC_LABEL_SWITCH, Kind::Static, {18, 30, 140, 22}, WS_VISIBLE},
    {M::IDC_COMBO_SWITCH, Kind::Combo, {165, 26, 130, 28}, WS_VISIBLE | CBS_DROPDOWNLIST},
    {M::IDC_LABEL_SENSITIVITY, Kind::Static, {18, 64, 140, 22}, WS_VISIBLE},
    {M::IDC_EDIT_SENSITIVITY, Kind::Edit, {165, 60, 130, 26}, WS_VISIBLE | WS_BORDER},
    {M::IDC_LABEL_THRESHOLD, Kind::Static, {18, 98, 140, 22}, WS_VISIBLE},
    {M::IDC_EDIT_THRESHOLD, Kind::Edit, {165, 94, 130, 26}, WS_VISIBLE | WS_BORDER},
    {M::IDC_LABEL_GRID, Kind::Static, {18, 132, 140, 22}, WS_VISIBLE},
    {M::IDC_COMBO_GRID, Kind::Combo, {165, 128, 130, 28}, WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL},
    {zq::ui::IDOK, Kind::Button, {18, 172, 95, 28}, WS_VISIBLE | BS_DEFPUSHBUTTON},
    {zq::ui::IDCANCEL, Kind::Button, {200, 172, 95, 28}, WS_VISIBLE},
};

struct GridSize {
  int columns, rows;
};
// Indexed by the ids of MotionGridTable, so both tables must keep the same order: id 6 is "8X8"
// there and {8, 8} here.
constexpr GridSize kGridSizes[] = {{1, 1}, {2, 2}, {3, 2}, {3, 3}, {4, 3}, {4, 4}, {8, 8}, {16, 16}, {22, 18}};
// Used both as an index into kGridSizes and as a position in the grid combo, which agree because
// the combo is filled in table order.
constexpr int kDefaultGridEntry = 4;  // "4X3"
// This is a value from ImageParamGainTable and not a position in it: the entry with value 30
// stands at index 9.
constexpr int kSelectedGain = 30;     // "ISO_3200"

}  // namespace

// Each doubling of the ISO number adds 6 to the value: ISO_100 is 0, ISO_200 is 6, ISO_400 is 12.
// The value -1 belongs to "DO NOT SET".
const ImageParamGain ImageParamGainTable[18] = {
    {"DO NOT SET", -1}, {"ISO_100", 0},     {"ISO_150", 3},     {"ISO_200", 6},     {"ISO_300", 9},
    {"ISO_400", 12},    {"ISO_600", 15},    {"ISO_800", 18},    {"ISO_1600", 24},   {"ISO_3200", 30},
    {"ISO_6400", 36},   {"ISO_12800", 42},  {"ISO_25600", 48},  {"ISO_51200", 54},  {"ISO_102400", 60},
    {"ISO_204800", 66}, {"ISO_409600", 72}, {"", 0},
};

const MotionGrid MotionGridTable[9] = {{0, "1X1"}, {1, "2X2"}, {2, "3X2"},   {3, "3X3"},  {4, "4X3"},
                                       {5, "4X4"}, {6, "8X8"}, {7, "16X16"}, {8, "22X18"}};

const zq::ui::DialogSpec CImageParamDialog::kTemplate{IDD, L"", 325, 172, kImageControls};
const zq::ui::DialogSpec CMdAlarmDialog::kTemplate{IDD, L"", 320, 216, kMdControls};

void CImageParamDialog::OnInitDialog() {
  SetCaption(GetLangText("IMAGEPARAMDLG"_key));
  SetLangTexts({{IDC_LABEL_MCTF, "MCTF"_key},
                {IDC_LABEL_SHUTTER, "SHUTTERMAX"_key},
                {IDC_LABEL_GAIN, "GAIN"_key},
                {zq::ui::IDOK, "OK"_key},
                {zq::ui::IDCANCEL, "CANCEL"_key}});
  SetControlText(IDC_EDIT_MCTF, std::to_wstring(m_nMctf));
  SetControlText(IDC_EDIT_SHUTTER, std::to_wstring(m_nShutterMax));
  for (const ImageParamGain& g : ImageParamGainTable) {
    // Entries without a name are left out of the list, so a position in the combo need not be a
    // position in the table; OnOK therefore reads the item data.
    if (g.name[0] == '\0') continue;
    // Going through intptr_t keeps the sign: -1 is stored as an all-ones pointer-sized number, and
    // the reverse casts in OnOK give -1 again. The preselected gain comes from kSelectedGain, not
    // from m_nGain.
    ComboAddItem(IDC_COMBO_GAIN, zq::AnsiToWide(g.name), static_cast<uintptr_t>(static_cast<intptr_t>(g.value)),
                 g.value == kSelectedGain);
  }
}

// Texts that are no number in range are refused ("abc" too). The refusals of
// both dialogs speak through language keys, so that each language says them,
// where a fixed English or Chinese text would stand.
void CImageParamDialog::OnOK() {
  std::optional<int> mctf = ReadDialogInt(m_host.GetItemText(IDC_EDIT_MCTF), -1, 11);
  if (!mctf) {
    ShowMessage(GetLangText("IMAGE_MCTF_ERROR"_key));
    return;
  }
  std::optional<int> shutter = ReadDialogInt(m_host.GetItemText(IDC_EDIT_SHUTTER), -1, 8000);
  // The range passed to ReadDialogInt includes 0, which has to be refused separately: -1 and 1
  // pass, 0 does not.
  if (!shutter || *shutter == 0) {
    ShowMessage(GetLangText("IMAGE_SHUTTER_ERROR"_key));
    return;
  }
  // Both edits have been checked by now, so a refused entry leaves the members and m_strXml as
  // they were.
  m_nMctf = *mctf;
  m_nShutterMax = *shutter;
  int sel = m_host.CbGetCurSel(IDC_COMBO_GAIN);
  // With nothing selected there is no item data to read, and the gain becomes -1, the same value
  // as "DO NOT SET".
  m_nGain = sel < 0 ? -1 : static_cast<int>(static_cast<intptr_t>(m_host.CbGetItemData(IDC_COMBO_GAIN, sel)));
  // The fixed text takes 47 characters and an int at most 11, so 47 + 33 and the terminator make
  // 81 bytes and fit.
  char text[96];
  std::snprintf(text, sizeof(text), "<REQUEST_PARAM mctf=\"%d\" gain=\"%d\" shuttermax=\"%d\" />", m_nMctf, m_nGain,
                m_nShutterMax);
  m_strXml = zq::AnsiToWide(text);
  Accept();
}

// The bounds are tested before the table is read, so -1 from an empty selection or an id of 9
// gives the default entry, while 8 gives 22 columns and 18 rows. Both pointers are written without
// a null test.
void CMdAlarmDialog::GridOfEntry(intptr_t id, int* columns, int* rows) {
  const GridSize& g = id >= 0 && id < static_cast<intptr_t>(std::size(kGridSizes)) ? kGridSizes[id]
                                                                                     : kGridSizes[kDefaultGridEntry];
  *columns = g.columns;
  *rows = g.rows;
}

void CMdAlarmDialog::OnInitDialog() {
  SetCaption(GetLangText("TEXT16"_key));
  SetLangTexts({{IDC_LABEL_SWITCH, "TEXT17"_key},
                {IDC_LABEL_SENSITIVITY, "SENSITIVITY"_key},
                {IDC_LABEL_THRESHOLD, "TEXT18"_key},
                {IDC_LABEL_GRID, "TEXT19"_key},
                {zq::ui::IDOK, "OK"_key},
                {zq::ui::IDCANCEL, "CANCEL"_key}});
  SetControlText(IDC_EDIT_SENSITIVITY, std::to_wstring(m_nSensitivity));
  SetControlText(IDC_EDIT_THRESHOLD, std::to_wstring(m_nThreshold));
  ComboReset(IDC_COMBO_GRID);
  for (const MotionGrid& g : MotionGridTable)
    ComboAddItem(IDC_COMBO_GRID, zq::AnsiToWide(g.name), static_cast<uintptr_t>(g.id), 0);
  // Selects by position, so it has to follow the loop that adds the items.
  m_host.CbSetCurSel(IDC_COMBO_GRID, kDefaultGridEntry);
  ComboReset(IDC_COMBO_SWITCH);
  ComboAddLangText(IDC_COMBO_SWITCH, "DISABLE"_key, 1);
  ComboAddLangText(IDC_COMBO_SWITCH, "ENABLE"_key, 0);
}

void CMdAlarmDialog::OnOK() {
  // The position itself is the stored value: DISABLE is added first and gives 0, ENABLE second and
  // gives 1. Swapping the two adds in OnInitDialog would invert the setting.
  m_nEnable = m_host.CbGetCurSel(IDC_COMBO_SWITCH);
  std::optional<int> sensitivity = ReadDialogInt(m_host.GetItemText(IDC_EDIT_SENSITIVITY), 0, 100);
  if (!sensitivity) {
    ShowMessage(GetLangText("MD_SENSITIVITY_ERROR"_key));
    return;
  }
  std::optional<int> threshold = ReadDialogInt(m_host.GetItemText(IDC_EDIT_THRESHOLD), 0, 100);
  if (!threshold) {
    ShowMessage(GetLangText("MD_THRESHOLD_ERROR"_key));
    return;
  }
  // Taken over only once both numbers are within 0 to 100, so neither changes when the other is
  // refused.
  m_nSensitivity = *sensitivity;
  m_nThreshold = *threshold;
  int sel = m_host.CbGetCurSel(IDC_COMBO_GRID);
  GridOfEntry(sel < 0 ? -1 : static_cast<intptr_t>(m_host.CbGetItemData(IDC_COMBO_GRID, sel)), &m_nBlockCols,
              &m_nBlockRows);
  Accept();
}

}  // namespace tollan
