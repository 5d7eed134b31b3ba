// The main window's two layouts (classic and compact), the compact layout's
// shaded buttons and row images, and the buttons that open popup menus.
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/tooltip.h>
#include <wx/utils.h>

#include "platform/ui/common_dialogs.h"
#include "tollan/base/resource_ids.h"
#include "tollan/main_window/tollan_dlg.h"

namespace tollan {
namespace {

constexpr int ID_TV_PAL = 32970;
constexpr int ID_TV_NTSC = 32971;

// Controls only the classic layout shows.
constexpr int kClassicExtras[] = {IDC_BTN_BATCH_CLEAR_CUSTDEVTYPE,
                                  ID_BATCH_DOWNLOAD_CFG,
                                  ID_BATCH_SET_TITLE,
                                  ID_BATCH_SET_MD,
                                  IDC_BTN_START_TALK,
                                  IDC_EDIT_DEV_CUST_TYPE,
                                  ID_BATCH_TV_SYSTEM,
                                  ID_BATCH_SNAP_JPEG,
                                  ID_BATCH_IO_OUTPUT,
                                  IDC_BTN_AUDIO_TALK,
                                  IDC_BTN_BATCH_MODIFY_CUSTDEVTYPE,
                                  IDC_BTN_PREVIEW_IRCUT_NIGHT,
                                  ID_BATCH_TIME,
                                  ID_BATCH_SET_PWD,
                                  ID_BATCH_SET_LANGUAGE,
                                  ID_BATCH_SET_QOXA};
constexpr int kClassicBatch[] = {ID_BATCH_DEFAULT,         ID_BATCH_REBOOT_DEV,      ID_BATCH_IP,
                                 ID_BATCH_SET_VIDEO,       ID_BATCH_SET_VIDEO_ENCODE_TYPE,
                                 ID_BATCH_SET_VIDEOENCODE, ID_BATCH_SET_AUDIOCAPTURE, ID_BATCH_SET_AUDIOENCODE,
                                 IDC_BATCH_ONVIF_ALLNET,   ID_BATCH_MAINTANCE,       ID_BATCH_CCD,
                                 IDC_BTN_VIDEO_WINDOWS,    IDC_BTN_PRINT};
constexpr int kCompactBatch[] = {ID_BATCH_DEFAULT, ID_BATCH_REBOOT_DEV,   ID_BATCH_IP,     ID_BATCH_TV_SYSTEM,
                                 ID_BATCH_SET_LANGUAGE, ID_BATCH_TIME, ID_BATCH_SET_PWD};
constexpr int kFileButtons[] = {IDC_BTN_SEARCH,     IDC_BTN_EXPORT_EXCEL, IDC_BTN_UPGRADE_DIR,
                                IDC_BTN_UPGRADE,    IDC_BTN_UPLOAD_CFG,   IDC_BTN_BROWSER2,
                                IDC_BTN_BROWSER,    IDC_BTN_BROWSER_CFG};

// The file rows the compact layout has no room for.
constexpr int kCompactHidden[] = {IDC_BTN_UPGRADE_DIR,        IDC_EDIT_FILE_DIR,      IDC_BTN_BROWSER2,
                                  IDC_BTN_UPLOAD_CFG,         IDC_EDIT_FILE_CFG,      IDC_BTN_BROWSER_CFG,
                                  IDC_BTN_BROWSER_DEFAULTCFG, IDC_EDIT_FILE_DEFAULTCFG, IDC_BTN_CLEAR_ALL_CUST};

constexpr COLORREF kCompactBackground = 0xDCE9E9;
constexpr COLORREF kShadeNormal = 0xE8E8E8;
constexpr COLORREF kShadePressed = 0xC8C8C8;
constexpr int kCompactRowHeight = 22;

bool IsButtonInTemplate(int id) {
  const zq::ui::DialogSpec* spec = zq::ui::FindTemplate(IDD_TOLLAN_DIALOG);
  if (spec == nullptr) return false;
  for (const zq::ui::ControlSpec& control : spec->controls)
    if (control.id == id) return control.kind == zq::ui::Kind::Button;
  return false;
}

}  // namespace

// Before the window is built: every push button of the four tables gets a
// shaded-button object, in table order, each control once.
void CTollanDlg::BindShadedButtons() {
  std::vector<int> bound;
  auto bind = [&](int id) {
    if (m_nShadedButtons >= static_cast<int>(m_shadedButtons.size()) || !IsButtonInTemplate(id)) return;
    for (int done : bound)
      if (done == id) return;
    CButtonEx& button = m_shadedButtons[static_cast<size_t>(m_nShadedButtons++)];
    button.SetNormalColor(kShadeNormal);
    button.SetPressedColor(kShadePressed);
    BindControl(id, &button);
    bound.push_back(id);
  };
  for (int id : kClassicExtras) bind(id);
  for (int id : kClassicBatch) bind(id);
  for (int id : kCompactBatch) bind(id);
  for (int id : kFileButtons) bind(id);
}

void CTollanDlg::ApplyLayoutLook() {
  if (m_nCompactLayout == 0) {
    // GTK draws tips in the theme's colours and width; only the delay can be set.
    wxToolTip::SetDelay(200);
    return;
  }
  SetBackgroundColor(kCompactBackground);
  // One-pixel-wide images of the rows' height: they set the row height only.
  wxBitmap image(1, kCompactRowHeight);
  {
    wxMemoryDC dc(image);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
  }
  m_pRowImages = std::make_unique<wxImageList>(1, kCompactRowHeight, true, 1);
  m_pRowImages->Add(image, *wxWHITE);
  m_list.SetImageList(m_pRowImages.get());
}

void CTollanDlg::UpdateLayout() {
  if (!HasItem(IDC_BTN_UPLOAD_CFG)) return;
  const bool compact = m_nCompactLayout > 0;
  if (compact) {
    for (int id : kCompactHidden) ShowControl(id, 0);
    for (int id : kClassicExtras) ShowControl(id, 0);
    for (int id : kCompactBatch) ShowControl(id, 1);
    ShowControl(IDC_STATIC_NETCARD, 0);
    ShowControl(IDC_COMBO_NETCARD, 0);
  } else {
    for (int id : {IDC_BTN_BATCH_MODIFY_CUSTDEVTYPE, IDC_EDIT_DEV_CUST_TYPE, IDC_BTN_BATCH_CLEAR_CUSTDEVTYPE})
      ShowControl(id, m_bQJ ? 1 : 0);
  }
  for (int id : {IDC_EDIT_USER, IDC_EDIT_PASSWORD}) ShowControl(id, compact ? 1 : 0);
  for (int id : {IDC_CHECK_QR, IDC_CHECK_AUDIO, IDC_CHECK_FULLSWITCH}) ShowControl(id, compact ? 0 : 1);
  if (wxWindow* logo = GetItem(IDC_LOGO_PNG)) {
    // The bottom of the controls' area: a scrolled pane's whole height where the
    // screen is too small for the window.
    wxSize client = logo->GetParent()->GetVirtualSize();
    MoveItem(IDC_LOGO_PNG, zq::ui::Rect{10, client.y - 70, 200, 60});
    DrawLogo();
  }
  for (int id : {IDC_EDIT_USER, IDC_EDIT_PASSWORD, IDC_EDIT_FILE, IDC_EDIT_FILE_DIR, IDC_EDIT_FILE_CFG})
    CenterEditText(id);
}

void CTollanDlg::DrawLogo() {
  wxWindow* control = GetItem(IDC_LOGO_PNG);
  if (control == nullptr || !control->IsShown()) return;
  m_logo.Attach(control);
  m_logo.Load(DataFilePath("main_logo.png"));
}

void CTollanDlg::OnSizeChanged(int cx, int cy) {
  CXDlg::OnSizeChanged(cx, cy);
  UpdateLayout();
}

// At the pointer, where a click leaves it (the flat buttons take no focus on a
// click). A button pressed with a key, the pointer resting on no control of the
// window (maybe far from it), opens its menu below itself.
void CTollanDlg::ShowButtonMenu(const zq::ui::Menu& menu) {
  wxPoint at = wxGetMousePosition();
  wxWindow* focus = FindFocus();
  wxWindow* under = wxFindWindowAtPoint(at);
  const bool on_control = under != nullptr && under != this && IsDescendant(under) && under->AcceptsFocusFromKeyboard();
  if (!on_control && focus != nullptr && focus != this && IsDescendant(focus))
    at = focus->GetScreenRect().GetBottomLeft();
  TrackPopupMenu(menu, at.x, at.y);
}

// Shown by button 32988 and as a submenu of button 1034's popup.
zq::ui::Menu CTollanDlg::VideoTypeMenu() {
  zq::ui::Menu menu;
  menu.Append(ID_VIDEO_TYPE_H264, L"H264")
      .Append(ID_VIDEO_TYPE_H265, L"H265")
      .Append(ID_VIDEO_TYPE_H265_PLUS, L"H265+");
  return menu;
}

void CTollanDlg::RegisterLayoutHandlers() {
  OnCommandId(ID_BATCH_TV_SYSTEM, [this] {
    zq::ui::Menu menu;
    menu.Append(ID_TV_PAL, L"PAL (50HZ)").Append(ID_TV_NTSC, L"NTSC (60HZ)");
    ShowButtonMenu(menu);
  });
  OnCommandId(ID_BATCH_IO_OUTPUT, [this] {
    zq::ui::Menu menu;
    menu.Append(ID_IO_OUTPUT_OFF, L"0").Append(ID_IO_OUTPUT_ON, L"1");
    ShowButtonMenu(menu);
  });
  OnCommandId(ID_BATCH_SET_VIDEO_ENCODE_TYPE, [this] { ShowButtonMenu(VideoTypeMenu()); });
}

}  // namespace tollan
