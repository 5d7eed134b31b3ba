/*
 * Edits the video encoding of a main and a sub stream side by side, with a few settings common to
 * both, and saves them as one Encode element. The same code serves both streams: a StreamIds value
 * names the controls of one column, and kMain and kSub are passed or looped over. A format or
 * resolution change goes through ApplyResolution, which takes bit rate, frame rates and limits
 * from the resolution table; a change in the main stream also resets the sub stream. OnOK looks
 * the limits up again, checks the typed numbers, builds the element and asks for confirmation
 * before accepting.
 */
#include "tollan/dialogs/media_code.h"

#include <tinyxml.h>

#include <cstdio>
#include <vector>

#include "platform/codepage.h"
#include "tollan/base/utils.h"
#include "tollan/dialogs/resolution_table.h"
#include "tollan/settings/lang_key.h"

namespace tollan {
namespace {

using zq::ui::ControlSpec;
using zq::ui::Kind;
using zq::ui::WS_BORDER;
using zq::ui::WS_VISIBLE;
using D = CMediaCode;

constexpr int kX0 = 5, kY0 = 5, kW = 757;
// The labels, kLabelKeys and the result of Column are parallel: entry i of each belongs to row i.
// A row added or moved in one must be added or moved in the others, or labels and controls no
// longer match.
constexpr int kLabels[] = {1419, 1422, 1424, 1426, 1428, 1430, 1927, 1930, 1933, 1439, 1936, 1939};
constexpr LangKey kLabelKeys[] = {
    "IDS_STR_ZH_CN_VE_TIPS1"_key,           "IDS_STR_ZH_CN_VE_TIPS2"_key,          "IDS_STR_ZH_CN_VE_TIPS3"_key,
    "IDS_STR_ZH_CN_VE_TIPS4"_key,           "IDS_STR_ZH_CN_VE_TIPS5"_key,          "IDS_STR_ZH_CN_VE_TIPS6"_key,
    "IDS_STR_ZH_CN_VE_LBR_ENABLE"_key,      "IDS_STR_ZH_CN_VE_LBR_STYLE"_key,      "IDS_STR_ZH_CN_VE_LBR_BITRATEMODE"_key,
    "IDS_STR_ZH_CN_VE_LBR_BITRATE"_key,     "IDS_STR_ZH_CN_VE_LBR_MOTIONLEVE"_key, "IDS_STR_ZH_CN_VE_LBR_NOICELEVE"_key};

// A column's controls in row order, with the kind of each (edits for the typed numbers).
std::vector<std::pair<int, Kind>> Column(const D::StreamIds& s) {
  // BuildControls refers to some of these rows by number: 3 is the iframe edit, 4 the bit rate and
  // 9 the LBR bit rate. Moving one here means moving its unit text there.
  return {{s.format, Kind::Combo},       {s.resolution, Kind::Combo},    {s.bit_rate_control, Kind::Combo},
          {s.iframe, Kind::Edit},        {s.bit_rate, Kind::Edit},       {s.frame_rate, Kind::Combo},
          {s.lbr_enable, Kind::Combo},   {s.lbr_style, Kind::Combo},     {s.lbr_bit_rate_mode, Kind::Combo},
          {s.lbr_bit_rate, Kind::Edit},  {s.lbr_motion, Kind::Combo},    {s.lbr_noise, Kind::Combo}};
}

// Rows of the dialog's layout, 32 pixels apart instead of 25 so that GTK's lists fit.
constexpr int kRowGap = 32, kControlHeight = 28;
// Rows are counted from 0, so row 0 is at 75 and row 3 at 171. RowY(12), the place just after the
// twelve rows, is 459, which puts the lower group at 474.
constexpr int RowY(int row) { return kY0 + 70 + kRowGap * row; }
constexpr int kAdvanceTop = RowY(12) + 15;

std::vector<ControlSpec> BuildControls() {
  std::vector<ControlSpec> c;
  auto add = [&](int id, Kind kind, int x, int y, int cx, int cy, const wchar_t* text = nullptr) {
    // Edits get a border and combos become pure choice lists, so a combo's text can only be one of
    // the entries filled in by code.
    uint32_t style = WS_VISIBLE | (kind == Kind::Edit ? WS_BORDER : 0) | (kind == Kind::Combo ? zq::ui::CBS_DROPDOWNLIST : 0);
    c.push_back({id, kind, {x, y, cx, cy}, style, text});
  };
  add(1465, Kind::Static, kX0, kY0 + 20, kW, 1);
  // The height ends the box at 464, ten pixels above the lower group.
  add(1464, Kind::GroupBox, kX0, kY0 + 30, kW - 5, RowY(12) - kY0 - 25);
  add(1436, Kind::Static, kX0 + 170, kY0 + 45, 150, 20);
  add(1437, Kind::Static, kX0 + 400, kY0 + 45, 150, 20);
  std::vector<std::pair<int, Kind>> main = Column(D::kMain), sub = Column(D::kSub);
  for (size_t row = 0; row < std::size(kLabels); ++row) {
    int y = RowY(static_cast<int>(row));
    add(kLabels[row], Kind::Static, kX0 + 10, y + 4, 150, 20);
    add(main[row].first, main[row].second, kX0 + 170, y, 120, kControlHeight);
    add(sub[row].first, sub[row].second, kX0 + 400, y, 120, kControlHeight);
  }
  add(1700, Kind::Static, kX0 + 295, RowY(3) + 4, 80, 20, L"s(1-200)");
  add(1701, Kind::Static, kX0 + 525, RowY(3) + 4, 80, 20, L"s(1-200)");
  add(1689, Kind::Static, kX0 + 295, RowY(4) + 4, 100, 20, L"kbps (500-8000)");
  add(1690, Kind::Static, kX0 + 525, RowY(4) + 4, 100, 20, L"kbps (50-2000)");
  add(1691, Kind::Static, kX0 + 295, RowY(9) + 4, 100, 20, L"kbps (500-8000)");
  add(1692, Kind::Static, kX0 + 525, RowY(9) + 4, 100, 20, L"kbps (50-2000)");
  add(1468, Kind::GroupBox, kX0, kAdvanceTop, kW - 5, 95);
  add(1569, Kind::Static, kX0 + 10, kAdvanceTop + 24, 150, 20);
  add(D::IDC_LIST_PROFILE, Kind::Combo, kX0 + 170, kAdvanceTop + 20, 120, kControlHeight);
  add(1920, Kind::Static, kX0 + 10, kAdvanceTop + 56, 150, 20);
  add(D::IDC_LIST_PRIVATE_DATA, Kind::Combo, kX0 + 170, kAdvanceTop + 52, 120, kControlHeight);
  add(1921, Kind::Static, kX0 + 350, kAdvanceTop + 24, 150, 20);
  add(D::IDC_LIST_ENC_MODE, Kind::Combo, kX0 + 510, kAdvanceTop + 20, 120, kControlHeight);
  add(1922, Kind::Static, kX0 + 350, kAdvanceTop + 56, 150, 20);
  add(D::IDC_LIST_NOISE, Kind::Combo, kX0 + 510, kAdvanceTop + 52, 120, kControlHeight);
  add(D::IDC_BTN_DEFAULTS, Kind::Button, kX0 + kW - 200, kAdvanceTop + 110, 80, kControlHeight);
  add(D::IDC_BTN_SAVE, Kind::Button, kX0 + kW - 100, kAdvanceTop + 110, 80, kControlHeight);
  return c;
}

// The vector is built on first use, which here is the initialisation of kTemplate, and then lives
// until the program ends, so that a template referring to its elements stays valid.
const std::vector<ControlSpec>& Controls() {
  static const std::vector<ControlSpec> controls = BuildControls();
  return controls;
}

// The order of the keys is the order of the entries, and OnOK saves the indexes of these lists, so
// reordering keys changes what is saved. No selection is made here; the callers do that next.
void FillLang(CXDlgCore& dlg, int id, std::initializer_list<LangKey> keys) {
  dlg.ComboReset(id);
  for (LangKey key : keys) dlg.ComboAddLangText(id, key, 0);
}

void FillLiterals(zq::ui::ControlHost& host, int id, std::initializer_list<const wchar_t*> items) {
  host.CbResetContent(id);
  for (const wchar_t* item : items) host.CbAddString(id, item);
}

}  // namespace

const zq::ui::DialogSpec CMediaCode::kTemplate{IDD, L"", 770, kAdvanceTop + 150, Controls()};

// Without a selection the result is an empty text, or the first entry's text when first_when_none
// is set. The format is read that way, so that a table lookup has a format to work with as long as
// the list is not empty.
std::wstring CMediaCode::SelectedText(int id, bool first_when_none) const {
  int sel = m_host.CbGetCurSel(id);
  if (sel < 0 && first_when_none && m_host.CbGetCount(id) > 0) sel = 0;
  return sel < 0 ? L"" : m_host.CbGetString(id, sel);
}

// The comparison is exact. Without a match the old selection stays, which is why OnDefaults clears
// it first.
void CMediaCode::SelectText(int id, const std::wstring& text) {
  for (int i = 0, n = m_host.CbGetCount(id); i < n; ++i) {
    if (m_host.CbGetString(id, i) == text) {
      m_host.CbSetCurSel(id, i);
      return;
    }
  }
}

void CMediaCode::OnInitDialog() {
  SetLangTexts({{1436, "IDS_STR_ZH_CN_MDAR_TIPS9"_key},
                {1437, "IDS_STR_ZH_CN_MDAR_TIPS10"_key},
                {1464, "IDS_STR_ZH_CN_MEDIA_VIDEOENCODE"_key},
                {1468, "IDS_STR_ZH_CN_VE_TIPS7"_key},
                {1569, "IDS_STR_ZH_CN_VE_TIPS8"_key},
                {1920, "CMediaCode_privatedata"_key},
                {1921, "CMediaCode_encodemode"_key},
                {1922, "CMediaCode_noicelevel"_key},
                {IDC_BTN_DEFAULTS, "IDS_STR_ZH_CN_DEFAULT"_key},
                {IDC_BTN_SAVE, "IDS_STR_ZH_CN_SAVE"_key}});
  for (size_t i = 0; i < std::size(kLabels); ++i) SetControlText(kLabels[i], GetLangText(kLabelKeys[i]));
  for (const StreamIds* s : {&kMain, &kSub}) {
    FillLiterals(m_host, s->format, {L"H264", L"H265", L"H265+"});
    FillLiterals(m_host, s->bit_rate_control, {L"CBR", L"VBR", L"CVBR"});
    FillLang(*this, s->lbr_enable, {"IDS_STR_ZH_CN_DISABLE"_key, "IDS_STR_ZH_CN_ENABLE"_key});
    FillLang(*this, s->lbr_style, {"IDS_STR_ZH_CN_VE_LBR_STYLE_0"_key, "IDS_STR_ZH_CN_VE_LBR_STYLE_1"_key});
    FillLang(*this, s->lbr_bit_rate_mode, {"IDS_STR_ZH_CN_VE_LBR_BITRATEMODE_0"_key, "IDS_STR_ZH_CN_VE_LBR_BITRATEMODE_1"_key});
    FillLang(*this, s->lbr_motion,
             {"IDS_STR_ZH_CN_VE_LBR_MOTIONLEVEL_0"_key, "IDS_STR_ZH_CN_VE_LBR_MOTIONLEVEL_1"_key,
              "IDS_STR_ZH_CN_VE_LBR_MOTIONLEVEL_2"_key});
    FillLang(*this, s->lbr_noise,
             {"IDS_STR_ZH_CN_VE_LBR_NOICELEVEL_0"_key, "IDS_STR_ZH_CN_VE_LBR_NOICELEVEL_1"_key,
              "IDS_STR_ZH_CN_VE_LBR_NOICELEVEL_2"_key});
    // Entry 0 is the start for the switch, the mode and the noise level, entry 1 for style and
    // motion. OnDefaults restores the same values, so a change here belongs there too.
    for (int id : {s->lbr_enable, s->lbr_bit_rate_mode, s->lbr_noise}) m_host.CbSetCurSel(id, 0);
    for (int id : {s->lbr_style, s->lbr_motion}) m_host.CbSetCurSel(id, 1);
  }
  FillLiterals(m_host, IDC_LIST_NOISE, {L"0", L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9", L"10"});
  FillLang(*this, IDC_LIST_PROFILE, {"IDS_STR_ZH_CN_VE_HIGHPROFILE"_key, "IDS_STR_ZH_CN_VE_MAINPROFILE"_key});
  FillLang(*this, IDC_LIST_PRIVATE_DATA, {"IDS_STR_ZH_CN_ENABLE"_key, "IDS_STR_ZH_CN_DISABLE"_key});
  FillLang(*this, IDC_LIST_ENC_MODE, {"CMediaCode_basemode"_key, "CMediaCode_advancemode"_key});
  for (int id : {IDC_LIST_PROFILE, IDC_LIST_PRIVATE_DATA, IDC_LIST_ENC_MODE}) m_host.CbSetCurSel(id, 0);
  // These limits only bound the number of characters; the value ranges are checked in OnOK.
  m_host.SetEditLimit(kMain.iframe, 3);
  m_host.SetEditLimit(kSub.iframe, 3);
  m_host.SetEditLimit(kMain.bit_rate, 5);
  m_host.SetEditLimit(kMain.lbr_bit_rate, 5);
  m_host.SetEditLimit(kSub.bit_rate, 4);
  m_host.SetEditLimit(kSub.lbr_bit_rate, 4);
  UpdateLbrState(kMain);
  UpdateLbrState(kSub);
  // The resolution lists have to be filled before OnDefaults, which looks for the default
  // resolutions among their entries.
  RebuildResolutionLists();
  OnDefaults();
}

// Finds the stream whose control changed and runs the update for that column. Controls on which
// nothing else depends, such as the frame rate, fall through to false.
bool CMediaCode::OnCommand(int id, int code) {
  if (id == IDC_BTN_DEFAULTS && code == zq::ui::BN_CLICKED) {
    OnDefaults();
    return true;
  }
  if (code != zq::ui::CBN_SELCHANGE) return false;
  for (const StreamIds* s : {&kMain, &kSub}) {
    if (id == s->format) {
      // The lists of both streams are refilled, but only the stream whose format changed is
      // applied. For the main stream ApplyResolution goes on to the sub stream by itself.
      RebuildResolutionLists();
      ApplyResolution(*s);
    } else if (id == s->resolution) {
      ApplyResolution(*s);
    } else if (id == s->lbr_enable) {
      UpdateLbrState(*s);
    } else if (id == s->lbr_bit_rate_mode) {
      // Only the LBR bit rate follows the mode; the save reads it only with LBR enabled.
      EnableControl(s->lbr_bit_rate, m_host.CbGetCurSel(id) != 0);
    } else {
      continue;
    }
    return true;
  }
  return false;
}

// Refills both resolution lists and keeps each selection by its index. An index beyond the new end
// becomes 0: entry 5 in a list of four turns into the first entry. No selection, -1, passes the
// comparison and stays -1, so the lists remain unselected until OnDefaults or the person chooses.
void CMediaCode::RebuildResolutionLists() {
  for (const StreamIds* s : {&kMain, &kSub}) {
    int remembered = m_host.CbGetCurSel(s->resolution);
    m_host.CbResetContent(s->resolution);
    for (const std::wstring& name : ResolutionNames(s->stream)) m_host.CbAddString(s->resolution, name);
    m_host.CbSetCurSel(s->resolution, remembered < m_host.CbGetCount(s->resolution) ? remembered : 0);
  }
  UpdateLbrState(kMain);
  UpdateLbrState(kSub);
}

// Takes over the table row for the stream's resolution and format: suggested bit rate, limits,
// frame rates. Without such a row the frame rate list stays empty and the bit rate edits keep
// their text. For the main stream it calls itself once for the sub stream; that call has another
// stream number and goes no deeper.
void CMediaCode::ApplyResolution(const StreamIds& s) {
  const bool main = s.stream == 0;
  // Without a main resolution nothing is touched, the sub stream included.
  if (main && m_host.CbGetCurSel(s.resolution) < 0) return;
  const std::wstring name = SelectedText(s.resolution);
  m_host.CbResetContent(s.frame_rate);
  const ResolutionRow* row = FindResolution(name, s.stream, SelectedText(s.format, true));
  if (row != nullptr) {
    SetControlText(s.bit_rate, std::to_wstring(row->bit_rate));
    SetControlText(s.lbr_bit_rate, std::to_wstring(row->bit_rate));
    wchar_t range[48];
    std::swprintf(range, 48, L"kbps(%d-%d)", row->min_bit_rate, row->max_bit_rate);
    SetControlText(s.range_bit_rate, range);
    SetControlText(s.range_lbr_bit_rate, range);
    // Both ends are included, so limits of 1 and 30 give thirty entries.
    for (int fps = row->min_frame_rate; fps <= row->max_frame_rate; ++fps)
      m_host.CbAddString(s.frame_rate, std::to_wstring(fps));
    const std::wstring wanted = std::to_wstring(row->frame_rate);
    for (int i = 0, n = m_host.CbGetCount(s.frame_rate); i < n; ++i) {
      // This compares beginnings, and the ascending order makes that sufficient: for a wanted 2
      // the entry "2" comes before "20" and ends the loop first.
      if (StartsWithNoCase(m_host.CbGetString(s.frame_rate, i), wanted)) {
        m_host.CbSetCurSel(s.frame_rate, i);
        break;
      }
    }
    // With equal limits the list has one entry, which is selected outright and cannot be changed.
    // The bit rate edit is likewise closed when its limits are equal.
    bool fixed_rate = row->min_frame_rate == row->max_frame_rate;
    EnableControl(s.frame_rate, !fixed_rate);
    if (fixed_rate) m_host.CbSetCurSel(s.frame_rate, 0);
    EnableControl(s.bit_rate, row->min_bit_rate != row->max_bit_rate);
  }
  if (main) {
    // A sub resolution already chosen is kept, but its row is applied afresh, so bit rate and
    // frame rate values entered for the sub stream are replaced on each main change.
    if (m_host.CbGetCurSel(kSub.resolution) < 0) SelectText(kSub.resolution, DefaultResolution(1));
    ApplyResolution(kSub);
    // The name read at the top is used here, so the value depends on the main resolution alone: 40
    // for 5MP, 100 for any other. The sub stream gets 100 in its own call.
    SetControlText(s.iframe, name == L"5MP" ? L"40" : L"100");
  } else {
    SetControlText(s.iframe, L"100");
  }
}

// Entry 1 of the switch is Enable; an unselected list counts as off. The LBR bit rate needs the
// switch on and a mode other than entry 0, the same two conditions under which OnOK reads it.
void CMediaCode::UpdateLbrState(const StreamIds& s) {
  bool on = m_host.CbGetCurSel(s.lbr_enable) == 1;
  for (int id : {s.lbr_style, s.lbr_bit_rate_mode, s.lbr_motion, s.lbr_noise}) EnableControl(id, on);
  EnableControl(s.lbr_bit_rate, on && m_host.CbGetCurSel(s.lbr_bit_rate_mode) != 0);
}

void CMediaCode::OnDefaults() {
  for (const StreamIds* s : {&kMain, &kSub}) {
    m_host.CbSetCurSel(s->bit_rate_control, 1);
    // The formats must be set before ApplyResolution runs, since the table row is found by format
    // as well as by resolution.
    m_host.CbSetCurSel(s->format, 1);
  }
  m_host.CbSetCurSel(IDC_LIST_PROFILE, 0);
  m_host.CbSetCurSel(IDC_LIST_PRIVATE_DATA, 1);
  m_host.CbSetCurSel(IDC_LIST_ENC_MODE, 1);
  m_host.CbSetCurSel(IDC_LIST_NOISE, 6);
  // Clearing first matters when the default name is not in the list: SelectText then leaves -1,
  // and ApplyResolution returns instead of applying the previous choice.
  m_host.CbSetCurSel(kMain.resolution, -1);
  SelectText(kMain.resolution, DefaultResolution(0));
  ApplyResolution(kMain);
  // Applying the main stream has kept any earlier sub choice, so the sub default is selected
  // explicitly and applied again.
  m_host.CbSetCurSel(kSub.resolution, -1);
  SelectText(kSub.resolution, DefaultResolution(1));
  ApplyResolution(kSub);
  for (const StreamIds* s : {&kMain, &kSub}) {
    for (int id : {s->lbr_enable, s->lbr_bit_rate_mode, s->lbr_noise}) m_host.CbSetCurSel(id, 0);
    for (int id : {s->lbr_style, s->lbr_motion}) m_host.CbSetCurSel(id, 1);
  }
}

// Works in three steps: read both columns, check or replace the numbers, then build the element. A
// refusal shows its message and returns with the dialog still open and m_strXml untouched.
void CMediaCode::OnOK() {
  // The "0" for lbr_bit_rate is what gets saved when the LBR bit rate does not apply. Index 0 of r
  // is the main stream, index 1 the sub stream.
  struct Read {
    std::wstring format, resolution, control, iframe, bit_rate, frame_rate, lbr_bit_rate = L"0";
    int lbr[5] = {};  // enable, style, bit-rate mode, motion, noise
  } r[2];
  // The texts repeat the entries OnInitDialog puts in these lists and must keep their order. An
  // unselected list gives an empty text.
  auto control_text = [this](int id) {
    int sel = m_host.CbGetCurSel(id);
    return sel >= 0 && sel <= 2 ? std::wstring(sel == 0 ? L"CBR" : sel == 1 ? L"VBR" : L"CVBR") : std::wstring();
  };
  auto refuse = [this](LangKey key) { ShowMessage(GetLangText(key)); };
  const StreamIds* streams[2] = {&kMain, &kSub};
  const ResolutionRow* rows[2] = {};
  for (int i = 0; i < 2; ++i) {
    const StreamIds& s = *streams[i];
    r[i].format = SelectedText(s.format, true);
    if (m_host.CbGetCurSel(s.resolution) < 0) return;  // silently, as before
    r[i].resolution = SelectedText(s.resolution);
    r[i].control = control_text(s.bit_rate_control);
    r[i].iframe = m_host.GetItemText(s.iframe);
    r[i].bit_rate = m_host.GetItemText(s.bit_rate);
    r[i].frame_rate = SelectedText(s.frame_rate);
    // The limits come from the choices as they stand now, not from the range texts on screen.
    rows[i] = FindResolution(r[i].resolution, s.stream, r[i].format);
  }
  // The number edits are plain ones: a value with a blank ("3200 ") is refused
  // here with the field's message, never trimmed or cut behind the person's back.
  auto in_row = [&](const std::wstring& text, int i) {
    // Without a table row the range shrinks to 0 to 0, so an ordinary bit rate is refused.
    return rows[i] != nullptr ? IsDecimalInRange(text, rows[i]->min_bit_rate, rows[i]->max_bit_rate)
                              : IsDecimalInRange(text, 0, 0);
  };
  if (!IsDecimalInRange(r[0].iframe, 1, 200)) return refuse("IDS_STR_ZH_CN_MSG_TIPS25"_key);
  if (!in_row(r[0].bit_rate, 0)) return refuse("IDS_STR_ZH_CN_MSG_TIPS26"_key);
  // With a 5MP main stream the sub stream's values are replaced instead of refused.
  const bool five_mp = r[0].resolution == L"5MP";
  // A replacement goes into both r and the control, so that the person sees what will be saved.
  if (!IsDecimalInRange(r[1].iframe, 1, 200)) {
    if (!five_mp) return refuse("IDS_STR_ZH_CN_MSG_TIPS28"_key);
    r[1].iframe = L"100";
    SetControlText(kSub.iframe, r[1].iframe);
  }
  if (!IsDecimalInRange(r[1].frame_rate, 1, 30)) {
    if (!five_mp) return refuse("IDS_STR_ZH_CN_MSG_TIPS30"_key);
    r[1].frame_rate = L"10";
    SelectText(kSub.frame_rate, r[1].frame_rate);
  }
  if (!in_row(r[1].bit_rate, 1)) {
    if (!five_mp) return refuse("IDS_STR_ZH_CN_MSG_TIPS29"_key);
    // The replacement is the lowest bit rate the row allows, or 0 without a row, matching the
    // range in_row uses in each case.
    r[1].bit_rate = std::to_wstring(rows[1] != nullptr ? rows[1]->min_bit_rate : 0);
    SetControlText(kSub.bit_rate, r[1].bit_rate);
  }
  // LBR bit rates are refused with the messages of the ordinary ones, by stream. Here a 5MP main
  // stream brings no replacement.
  const LangKey lbr_keys[2] = {"IDS_STR_ZH_CN_MSG_TIPS26"_key, "IDS_STR_ZH_CN_MSG_TIPS29"_key};
  for (int i = 0; i < 2; ++i) {
    const StreamIds& s = *streams[i];
    int ids[5] = {s.lbr_enable, s.lbr_style, s.lbr_bit_rate_mode, s.lbr_motion, s.lbr_noise};
    for (int k = 0; k < 5; ++k) r[i].lbr[k] = m_host.CbGetCurSel(ids[k]);
    // The list index is -1 without a selection, so the test for greater than 0 also excludes that
    // case. With mode entry 0 the edit is not even read, and leftover text in it cannot block the
    // save.
    if (r[i].lbr[0] > 0 && r[i].lbr[2] > 0) {
      std::wstring text = m_host.GetItemText(s.lbr_bit_rate);
      if (!in_row(text, i)) return refuse(lbr_keys[i]);
      r[i].lbr_bit_rate = text;
    }
  }

  // The elements are created only after the last check, so none of the refusals above leaves an
  // allocated one behind.
  auto* encode = new TiXmlElement("Encode");
  for (int i = 0; i < 2; ++i) {
    auto* e = new TiXmlElement("EncodeConfig");
    // Streams count from 0 in the dialog and from 1 in the saved element: main is 1, sub is 2.
    e->SetAttribute("Stream", i + 1);
    e->SetAttribute("Resolution", zq::WideToAnsi(r[i].resolution).c_str());
    e->SetAttribute("EncodeFormat", zq::WideToAnsi(r[i].format).c_str());
    e->SetAttribute("BitRateControl", zq::WideToAnsi(r[i].control).c_str());
    e->SetAttribute("Initquant", zq::WideToAnsi(r[i].iframe).c_str());
    e->SetAttribute("BitRate", zq::WideToAnsi(r[i].bit_rate).c_str());
    e->SetAttribute("FrameRate", zq::WideToAnsi(r[i].frame_rate).c_str());
    e->SetAttribute("lbr_enable", r[i].lbr[0]);
    e->SetAttribute("lbr_style", r[i].lbr[1]);
    e->SetAttribute("lbr_bitratemode", r[i].lbr[2]);
    e->SetAttribute("lbr_bitrate", zq::WideToAnsi(r[i].lbr_bit_rate).c_str());
    e->SetAttribute("lbr_motionlevel", r[i].lbr[3]);
    e->SetAttribute("lbr_noicelevel", r[i].lbr[4]);
    encode->LinkEndChild(e);
  }
  auto* advance = new TiXmlElement("AdvanceEncodeConfig");
  advance->SetAttribute("EncodeProfile", m_host.CbGetCurSel(IDC_LIST_PROFILE));
  // The list starts with Enable, so its index already has the sense of the attribute: 0 keeps
  // private data on, 1 disables it.
  advance->SetAttribute("DisablePrivateData", m_host.CbGetCurSel(IDC_LIST_PRIVATE_DATA));
  // The second mode is saved as 4, not as its index 1, so this list cannot be written out like its
  // neighbours.
  advance->SetAttribute("EncMode", m_host.CbGetCurSel(IDC_LIST_ENC_MODE) == 0 ? 0 : 4);
  advance->SetAttribute("NoiceLevel", m_host.CbGetCurSel(IDC_LIST_NOISE));
  encode->LinkEndChild(advance);
  m_strXml = PrintSettingXml(encode);

  // The question names both resolutions, main first. m_strXml is already filled by then, and a No
  // leaves the dialog open with it, so its content alone does not mean that the settings were
  // accepted.
  std::wstring question = GetLangText("MSG_VIDEO_ENCODE_SET"_key) + L" " + r[0].resolution + L" " + r[1].resolution;
  if (ShowMessage(question, GetLangText("TEXT21"_key), zq::ui::MB_YESNO) == zq::ui::IDYES) Accept();
}

}  // namespace tollan
