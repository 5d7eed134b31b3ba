/*
 * Labels the control panel and turns its buttons into network SDK calls on the login handle of the
 * host's current row. A press starts a motion, runs a preset action or sets a night mode; a
 * release stops the motion or handles the SD card and P2P id buttons. m_mapPressed joins the two
 * halves of a motion by keeping the handle each pressed button started. The row, the controls, the
 * confirmation and the copying of text come from m_host.
 */
#include "tollan/main_window/control_panel.h"

#include <tinyxml.h>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/codepage.h"
#include "tollan/discovery/device_records.h"
#include "tollan/settings/language.h"

namespace tollan {

// A null language means the shared instance. Controls the host does not have are skipped, so a
// dialog with only some of the buttons can be passed.
void LocalizeControlPanel(zq::ui::ControlHost& dlg, const CLanguage* language) {
  struct PanelLabel {
    int id;
    LangKey key;
  };
  static constexpr PanelLabel kPanelLabels[] = {
      {IDC_PTZ_UP, "PANEL_PTZ_UP"_key},
      {IDC_PTZ_DOWN, "PANEL_PTZ_DOWN"_key},
      {IDC_PTZ_LEFT, "PANEL_PTZ_LEFT"_key},
      {IDC_PTZ_RIGHT, "PANEL_PTZ_RIGHT"_key},
      {IDC_PTZ_ZOOM_IN, "PANEL_ZOOM_IN"_key},
      {IDC_PTZ_ZOOM_OUT, "PANEL_ZOOM_OUT"_key},
      {IDC_PTZ_FOCUS_IN, "PANEL_FOCUS_IN"_key},
      {IDC_PTZ_FOCUS_OUT, "PANEL_FOCUS_OUT"_key},
      {IDC_PRESET_SET, "PANEL_PRESET_SET"_key},
      {IDC_PRESET_CALL, "PANEL_PRESET_CALL"_key},
      {IDC_PRESET_CLEAR, "PANEL_PRESET_CLEAR"_key},
      {IDC_SD_CHECK, "PANEL_SD_CHECK"_key},
      {IDC_SD_FORMAT, "PANEL_SD_FORMAT"_key},
      {IDC_NIGHT_NORMAL, "PANEL_NIGHT_NORMAL"_key},
      {IDC_NIGHT_COLOUR, "PANEL_NIGHT_COLOUR"_key},
      {IDC_NIGHT_SMART, "PANEL_NIGHT_SMART"_key},
      {IDC_COPY_P2P_ID, "PANEL_COPY_P2P_ID"_key},
  };
  if (language == nullptr) language = CLanguage::GetInstance();
  for (const PanelLabel& label : kPanelLabels)
    if (dlg.HasItem(label.id)) dlg.SetItemText(label.id, language->GetText(label.key));
}
namespace {

constexpr int kSpeed = 32;
constexpr int kPtzStop = 26;
constexpr int kCommandNightVision = 524;
constexpr int kCommandSdCard = 1014;

// Motion buttons and their PTZ codes; each stops with code 26 on release.
int MotionCode(int id) {
  switch (id) {
    case IDC_PTZ_UP:
      return 17;
    case IDC_PTZ_DOWN:
      return 18;
    case IDC_PTZ_LEFT:
      return 19;
    case IDC_PTZ_RIGHT:
      return 20;
    case IDC_PTZ_ZOOM_IN:
      return 11;
    case IDC_PTZ_ZOOM_OUT:
      return 12;
    case IDC_PTZ_FOCUS_OUT:
      return 13;
    case IDC_PTZ_FOCUS_IN:
      return 14;
    default:
      return 0;
  }
}

// 0 means the id is no preset button, which lets callers use the result as a condition.
int PresetAction(int id) {
  switch (id) {
    case IDC_PRESET_CLEAR:
      return 9;
    case IDC_PRESET_CALL:
      return 39;
    case IDC_PRESET_SET:
      return 8;
    default:
      return 0;
  }
}

// Other ids give -1 because 0 is a real mode, so callers must test for >= 0.
int NightMode(int id) {
  return id == IDC_NIGHT_NORMAL ? 0 : id == IDC_NIGHT_COLOUR ? 1 : id == IDC_NIGHT_SMART ? 2 : -1;
}

}  // namespace

bool CDialogControlPanel::IsPanelButton(int id) {
  return MotionCode(id) != 0 || PresetAction(id) != 0 || NightMode(id) >= 0 || id == IDC_SD_CHECK ||
         id == IDC_SD_FORMAT || id == IDC_COPY_P2P_ID;
}

// LinkEndChild hands each element to its parent, so the document frees them all. The text is
// copied into the returned string before the printer goes.
std::string CDialogControlPanel::NightVisionXml(int mode) {
  TiXmlDocument doc;
  auto* video = new TiXmlElement("Video");
  auto* capture = new TiXmlElement("Capture");
  capture->SetAttribute("IrcutMode", 0);
  capture->SetAttribute("IrcutTwoLight", mode);
  video->LinkEndChild(capture);
  doc.LinkEndChild(video);
  TiXmlPrinter printer;
  printer.SetIndent("\t");
  doc.Accept(&printer);
  return printer.CStr();
}

// Reads leading digits only: "12a" gives 12, while an empty text or "a1" gives 0. The clamp is
// tested after each digit, so a long number ends at 0x7FFFFFFF before the 64-bit value can
// overflow.
int CDialogControlPanel::PresetNumber(const std::wstring& text) {
  long long value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    value = value * 10 + (c - L'0');
    if (value > 0x7FFFFFFF) return 0x7FFFFFFF;
  }
  return static_cast<int>(value);
}

// The SD card and P2P id buttons match no branch here; they act on release.
void CDialogControlPanel::OnButtonDown(int id) {
  DeviceRowStruct* row = m_host.PanelRow();
  if (row == nullptr) return;
  const int handle = row->LoginHandle;
  if (int code = MotionCode(id)) {
    // Remembers the handle for OnButtonUp, as the row may change while the button is held.
    m_mapPressed[id] = handle;
    ZQ_NETSDK_IPC_PTZControl(handle, code, kSpeed, kSpeed);
  } else if (int action = PresetAction(id)) {
    ZQ_NETSDK_IPC_PTZPreset(handle, action, PresetNumber(m_host.PanelControls().GetItemText(IDC_EDIT_PRESET)));
  } else if (int mode = NightMode(id); mode >= 0) {
    ZQ_NETSDK_IPC_SystemControl(handle, kCommandNightVision, 0, NightVisionXml(mode).c_str());
  }
}

void CDialogControlPanel::OnButtonUp(int id) {
  // Handled before the row is looked up, so the stop goes out even when there is no current row
  // any more.
  if (MotionCode(id) != 0) {
    // The stop goes to the device that started moving, whichever row is selected now:
    // sent to another one, the first camera would keep turning with no stop ever coming.
    auto pressed = m_mapPressed.find(id);
    if (pressed != m_mapPressed.end()) {
      ZQ_NETSDK_IPC_PTZControl(pressed->second, kPtzStop, kSpeed, kSpeed);
      // Forgotten once stopped, so a second release without a press sends nothing.
      m_mapPressed.erase(pressed);
    }
    return;
  }
  DeviceRowStruct* row = m_host.PanelRow();
  if (row == nullptr) return;
  if (id == IDC_SD_CHECK) {
    CheckSdCard(*row);
  } else if (id == IDC_SD_FORMAT) {
    FormatSdCard(*row);
  } else if (id == IDC_COPY_P2P_ID) {
    m_host.PanelCopyText(zq::AnsiToWide(row->Entry.P2PID));
  }
}

// Resetting the values to -1 also makes FormatSdCard refuse until an answer has filled them in.
void CDialogControlPanel::CheckSdCard(DeviceRowStruct& row) {
  ZQ_NETSDK_IPC_SystemControl(row.LoginHandle, kCommandSdCard, 0, "");
  row.SdCard[0] = row.SdCard[1] = -1;  // the answer fills them for the row with this handle
  m_host.PanelControls().SetItemText(IDC_SD_INFO, LangText("SD_CHECKING"_key));
}

void CDialogControlPanel::FormatSdCard(DeviceRowStruct& row) {
  zq::ui::ControlHost& controls = m_host.PanelControls();
  // Also true for the -1 of a check still waiting for its answer.
  if (row.SdCard[0] < 1) {
    controls.SetItemText(IDC_SD_INFO, LangText("SD_NONE_CHECK_AGAIN"_key));
    return;
  }
  // Formatting erases the recordings: the user confirms first.
  if (!m_host.PanelConfirm(LangText("MSG_SD_FORMAT_CONFIRM"_key))) return;
  controls.SetItemText(IDC_SD_INFO, LangText("SD_FORMATTING"_key));
  ZQ_NETSDK_IPC_FormatDisk(row.LoginHandle, 0);
}

}  // namespace tollan
