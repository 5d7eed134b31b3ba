/*
 * Fills the volume, amplifier and key-answer controls with fixed starting values, lays them out by
 * code, and turns them into one Capture element on OK. A slider's movement arrives in OnCommand,
 * which copies its position into the read-only box of the same row. OnOK reads the boxes and not
 * the sliders, so the two must start with the same number.
 */
#include "tollan/dialogs/media_acapture.h"

#include <tinyxml.h>

#include "platform/codepage.h"
#include "tollan/settings/lang_key.h"

namespace tollan {
namespace {

using zq::ui::CBS_DROPDOWNLIST;
using zq::ui::ES_READONLY;
using zq::ui::Kind;
using zq::ui::WS_BORDER;
using zq::ui::WS_VISIBLE;
using D = CMediaACapture;

// The 10 x 10 rectangles at the origin are placeholders: OnInitDialog places the shown rows
// through LayoutRows and the button through MoveItem.
const zq::ui::ControlSpec kControls[] = {
    {D::IDC_FRAME_LINE, Kind::Static, {5, 25, 360, 1}, WS_VISIBLE},
    {D::IDC_GROUP, Kind::GroupBox, {10, 30, 350, 130}, WS_VISIBLE},
    {D::IDC_LABEL_VOLUME, Kind::Static, {0, 0, 10, 10}, WS_VISIBLE},
    {D::IDC_SLIDER_VOLUME, Kind::Slider, {0, 0, 120, 30}, WS_VISIBLE},
    {D::IDC_EDIT_VOLUME, Kind::Edit, {0, 0, 10, 10}, WS_VISIBLE | WS_BORDER | ES_READONLY},
    {D::IDC_LABEL_VOLUME_PLAY, Kind::Static, {0, 0, 10, 10}, WS_VISIBLE},
    {D::IDC_SLIDER_VOLUME_PLAY, Kind::Slider, {0, 0, 120, 30}, WS_VISIBLE},
    {D::IDC_EDIT_VOLUME_PLAY, Kind::Edit, {0, 0, 10, 10}, WS_VISIBLE | WS_BORDER | ES_READONLY},
    {D::IDC_LABEL_AMPLIFY, Kind::Static, {0, 0, 10, 10}, WS_VISIBLE},
    {D::IDC_COMBO_AMPLIFY, Kind::Combo, {0, 0, 10, 10}, WS_VISIBLE | CBS_DROPDOWNLIST},
    {D::IDC_LABEL_ANSWER, Kind::Static, {0, 0, 10, 10}, WS_VISIBLE},
    {D::IDC_COMBO_ANSWER, Kind::Combo, {0, 0, 10, 10}, WS_VISIBLE | CBS_DROPDOWNLIST},
    {D::IDC_BTN_SAVE, Kind::Button, {0, 0, 10, 10}, WS_VISIBLE},
};

const CXDlgRow kVolumeRows[] = {
    {D::IDC_LABEL_VOLUME, D::IDC_SLIDER_VOLUME, D::IDC_EDIT_VOLUME, -1},
    {D::IDC_LABEL_VOLUME_PLAY, D::IDC_SLIDER_VOLUME_PLAY, D::IDC_EDIT_VOLUME_PLAY, -1},
};
const CXDlgRow kAmplifyRow[] = {{D::IDC_LABEL_AMPLIFY, D::IDC_COMBO_AMPLIFY, -1, -1}};
const CXDlgRow kAnswerRow[] = {{D::IDC_LABEL_ANSWER, D::IDC_COMBO_ANSWER, -1, -1}};

}  // namespace

const zq::ui::DialogSpec CMediaACapture::kTemplate{IDD, L"", 400, 240, kControls, false, false, true};

void CMediaACapture::OnInitDialog() {
  SetLangTexts({{IDC_GROUP, "IDS_STR_ZH_CN_MEDIA_ACAPTURE"_key},
                {IDC_LABEL_VOLUME, "IDS_STR_ZH_CN_AC_TIPS1"_key},
                {IDC_LABEL_VOLUME_PLAY, "IDS_STR_ZH_CN_AP_TIPS1"_key},
                {IDC_LABEL_AMPLIFY, "IDS_STR_AMPLIFY"_key},
                {IDC_LABEL_ANSWER, "IDS_STR_RAANSWER"_key},
                {IDC_BTN_SAVE, "IDS_STR_ZH_CN_SAVE"_key}});
  // OnOK saves the list index itself, so Disable must stay entry 0 and Enable entry 1 in both
  // lists.
  for (int id : {IDC_COMBO_AMPLIFY, IDC_COMBO_ANSWER}) {
    ComboReset(id);
    ComboAddLangItem(id, "IDS_STR_ZH_CN_DISABLE"_key, 0, 1);
    ComboAddLangItem(id, "IDS_STR_ZH_CN_ENABLE"_key, 1, 0);
  }
  m_host.SetEditLimit(IDC_EDIT_VOLUME, 3);
  m_host.SetEditLimit(IDC_EDIT_VOLUME_PLAY, 3);
  SetControlText(IDC_EDIT_VOLUME, L"50");
  SetControlText(IDC_SLIDER_VOLUME, L"50");
  SetControlText(IDC_EDIT_VOLUME_PLAY, L"100");
  SetControlText(IDC_SLIDER_VOLUME_PLAY, L"100");

  // The rows placed by code, the key-answer row hidden.
  const int x0 = 5, y0 = 5;
  m_nControlHeight = 28;
  m_nRowHeight = 30;
  m_nLeftMargin = 15;
  BeginGroup(IDC_GROUP, 10, 30);
  // The second argument is the number of rows in the array, here and in the two calls below, and
  // has to change along with it.
  LayoutRows(kVolumeRows, 2, 160, 120, 50, 40, 1, 0);
  LayoutRows(kAmplifyRow, 1, 160, 120, 50, 40, 0, 0);
  HideRows(kAnswerRow, 1);
  EndGroup(IDC_GROUP, 350);  // within the 360-pixel content, so that the box's right edge shows
  // The button's place depends on the m_nLayoutY that the rows and EndGroup leave behind, so this
  // comes last.
  m_host.MoveItem(IDC_BTN_SAVE, {x0 + 360 - 100, y0 + m_nLayoutY + 10, 80, 28});
}

// The volume boxes follow their sliders (never the other way round).
bool CMediaACapture::OnCommand(int id, int code) {
  // Only a slider's position change is of interest; for another code or control the result is
  // false, that is, not handled here.
  if (code != zq::ui::SLN_POSCHANGED) return false;
  if (id == IDC_SLIDER_VOLUME) SetControlText(IDC_EDIT_VOLUME, m_host.GetItemText(IDC_SLIDER_VOLUME));
  if (id == IDC_SLIDER_VOLUME_PLAY) SetControlText(IDC_EDIT_VOLUME_PLAY, m_host.GetItemText(IDC_SLIDER_VOLUME_PLAY));
  return id == IDC_SLIDER_VOLUME || id == IDC_SLIDER_VOLUME_PLAY;
}

void CMediaACapture::OnOK() {
  auto* capture = new TiXmlElement("Capture");
  // The box's text is saved as it stands. As the person cannot type in it, it holds the starting
  // number or a slider position, which is why no range check comes first.
  capture->SetAttribute("Volume", zq::WideToAnsi(m_host.GetItemText(IDC_EDIT_VOLUME)).c_str());
  capture->SetAttribute("VolumePlay", zq::WideToAnsi(m_host.GetItemText(IDC_EDIT_VOLUME_PLAY)).c_str());
  capture->SetAttribute("amplify", m_host.CbGetCurSel(IDC_COMBO_AMPLIFY));
  // The key-answer list is hidden but still saved, so the element carries ra_answer with the
  // selection made in OnInitDialog.
  capture->SetAttribute("ra_answer", m_host.CbGetCurSel(IDC_COMBO_ANSWER));
  m_strXml = PrintSettingXml(capture);
  Accept();
}

}  // namespace tollan
