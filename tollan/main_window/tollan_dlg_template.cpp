// The main window's template (dialog 102): positions in client pixels.
#include "tollan/main_window/tollan_dlg_template.h"

#include "tollan/base/resource_ids.h"
#include "tollan/main_window/control_panel.h"
#include "tollan/main_window/tollan_dlg.h"

namespace tollan {
namespace {

using zq::ui::Kind;
using zq::ui::WS_BORDER;
using zq::ui::WS_VISIBLE;
using zq::ui::BS_AUTOCHECKBOX;
using zq::ui::CBS_DROPDOWNLIST;
using zq::ui::ES_PASSWORD;

// Each entry gives an id, a kind, left, top, width and height, styles and, for some, a fixed
// caption. A changed width moves whatever stands to its right: the combo starts at 100, is 206
// wide and ends at 306, and the search button starts at 310. The three button rows from y 540 down
// form a grid with columns 122 apart (116 wide plus 6) and rows 34 apart (28 high plus 6), so the
// tenth column starts at 10 + 9 * 122 = 1108 and ends at 1224, inside the list's right edge of
// 1230.
const zq::ui::ControlSpec kMainControls[] = {
    // The top row holds the longest captions of every shipped language at the dialog font.
    {IDC_STATIC_NETCARD, Kind::Static, {10, 13, 86, 22}, WS_VISIBLE},
    {IDC_COMBO_NETCARD, Kind::Combo, {100, 8, 206, 28}, WS_VISIBLE | CBS_DROPDOWNLIST},
    {IDC_BTN_SEARCH, Kind::Button, {310, 8, 132, 28}, WS_VISIBLE},
    {IDC_STATIC_SEARCH, Kind::Static, {448, 13, 224, 22}, WS_VISIBLE},
    {IDC_CHECK_ALL, Kind::CheckBox, {676, 10, 120, 24}, WS_VISIBLE | BS_AUTOCHECKBOX},
    {IDC_CHECK_AUDIO, Kind::CheckBox, {800, 10, 92, 24}, WS_VISIBLE | BS_AUTOCHECKBOX},
    {IDC_CHECK_FULLSWITCH, Kind::CheckBox, {896, 10, 212, 24}, WS_VISIBLE | BS_AUTOCHECKBOX},
    {IDC_CHECK_QR, Kind::CheckBox, {1112, 10, 72, 24}, WS_VISIBLE | BS_AUTOCHECKBOX},
    {IDC_BTN_SYSTEM_MENU, Kind::Button, {1190, 8, 40, 28}, WS_VISIBLE, L"\u2261"},
    {IDC_LIST_DEVICE, Kind::List, {10, 44, 1220, 450}, WS_VISIBLE | WS_BORDER},
    {IDC_EDIT_USER, Kind::Edit, {10, 504, 130, 26}, WS_VISIBLE},
    {IDC_EDIT_PASSWORD, Kind::Edit, {145, 504, 130, 26}, WS_VISIBLE | ES_PASSWORD},
    {IDC_STATIC_SD_INFO, Kind::Static, {290, 508, 420, 22}, WS_VISIBLE},
    {ID_BATCH_DEFAULT, Kind::Button, {10, 540, 116, 28}, WS_VISIBLE},
    {ID_BATCH_IP, Kind::Button, {132, 540, 116, 28}, WS_VISIBLE},
    {ID_BATCH_MAINTANCE, Kind::Button, {254, 540, 116, 28}, WS_VISIBLE},
    {ID_BATCH_SET_QOXA, Kind::Button, {376, 540, 116, 28}, WS_VISIBLE},
    {IDC_BTN_BATCH_MODIFY_CUSTDEVTYPE, Kind::Button, {498, 540, 116, 28}, WS_VISIBLE},
    {IDC_BTN_BATCH_CLEAR_CUSTDEVTYPE, Kind::Button, {620, 540, 116, 28}, WS_VISIBLE},
    {ID_BATCH_DOWNLOAD_CFG, Kind::Button, {742, 540, 116, 28}, WS_VISIBLE},
    {ID_BATCH_REBOOT_DEV, Kind::Button, {864, 540, 116, 28}, WS_VISIBLE},
    {ID_BATCH_TIME, Kind::Button, {986, 540, 116, 28}, WS_VISIBLE},
    {ID_BATCH_SET_TITLE, Kind::Button, {1108, 540, 116, 28}, WS_VISIBLE},
    {ID_BATCH_SET_PWD, Kind::Button, {10, 574, 116, 28}, WS_VISIBLE},
    {ID_BATCH_SET_LANGUAGE, Kind::Button, {132, 574, 116, 28}, WS_VISIBLE},
    {ID_BATCH_SET_MD, Kind::Button, {254, 574, 116, 28}, WS_VISIBLE},
    {ID_BATCH_SET_VIDEO, Kind::Button, {376, 574, 116, 28}, WS_VISIBLE},
    {ID_BATCH_SET_IMAGE_PARAM, Kind::Button, {498, 574, 116, 28}, WS_VISIBLE},
    {ID_BATCH_SNAP_JPEG, Kind::Button, {620, 574, 116, 28}, WS_VISIBLE},
    {ID_BATCH_CCD, Kind::Button, {742, 574, 116, 28}, WS_VISIBLE},
    {ID_BATCH_IO_OUTPUT, Kind::Button, {864, 574, 116, 28}, WS_VISIBLE},
    {IDC_BTN_AUDIO_TALK, Kind::Button, {986, 574, 116, 28}, WS_VISIBLE},
    {IDC_BTN_PRINT, Kind::Button, {1108, 574, 116, 28}, WS_VISIBLE},
    {IDC_BATCH_ONVIF_ALLNET, Kind::Button, {10, 608, 116, 28}, WS_VISIBLE},
    {ID_BATCH_SET_VIDEO_ENCODE_TYPE, Kind::Button, {132, 608, 116, 28}, WS_VISIBLE},
    {ID_BATCH_SET_VIDEOENCODE, Kind::Button, {254, 608, 116, 28}, WS_VISIBLE},
    {ID_BATCH_SET_AUDIOCAPTURE, Kind::Button, {376, 608, 116, 28}, WS_VISIBLE},
    {ID_BATCH_SET_AUDIOENCODE, Kind::Button, {498, 608, 116, 28}, WS_VISIBLE},
    {IDC_BTN_PREVIEW_IRCUT_NIGHT, Kind::Button, {620, 608, 116, 28}, WS_VISIBLE},
    {IDC_BTN_START_TALK, Kind::Button, {742, 608, 116, 28}, WS_VISIBLE},
    {IDC_BTN_VIDEO_WINDOWS, Kind::Button, {864, 608, 116, 28}, WS_VISIBLE},
    {IDC_BTN_EXPORT_EXCEL, Kind::Button, {986, 608, 116, 28}, WS_VISIBLE},
    {ID_BATCH_TV_SYSTEM, Kind::Button, {1108, 608, 116, 28}, WS_VISIBLE, L"50HZ/60HZ"},
    {IDC_EDIT_FILE, Kind::Edit, {10, 650, 360, 28}, WS_VISIBLE},
    {IDC_BTN_BROWSER, Kind::Button, {376, 650, 110, 28}, WS_VISIBLE},
    {IDC_BTN_UPGRADE, Kind::Button, {492, 650, 116, 28}, WS_VISIBLE},
    {IDC_EDIT_FILE_DIR, Kind::Edit, {625, 650, 360, 28}, WS_VISIBLE},
    {IDC_BTN_BROWSER2, Kind::Button, {991, 650, 110, 28}, WS_VISIBLE},
    {IDC_BTN_UPGRADE_DIR, Kind::Button, {1107, 650, 116, 28}, WS_VISIBLE},
    {IDC_EDIT_FILE_CFG, Kind::Edit, {10, 684, 360, 28}, WS_VISIBLE},
    {IDC_BTN_BROWSER_CFG, Kind::Button, {376, 684, 110, 28}, WS_VISIBLE},
    {IDC_BTN_UPLOAD_CFG, Kind::Button, {492, 684, 116, 28}, WS_VISIBLE},
    {IDC_EDIT_FILE_DEFAULTCFG, Kind::Edit, {625, 684, 360, 28}, WS_VISIBLE},
    {IDC_BTN_CLEAR_ALL_CUST, Kind::Button, {991, 684, 110, 28}, WS_VISIBLE},
    {IDC_BTN_BROWSER_DEFAULTCFG, Kind::Button, {1107, 684, 116, 28}, WS_VISIBLE},
    {IDC_EDIT_DEV_CUST_TYPE, Kind::Edit, {742, 720, 200, 26}, WS_VISIBLE},
    // The logo keeps the bottom-left corner (the layout places it); the single-device
    // control panel sits beside it.
    {IDC_LOGO_PNG, Kind::Panel, {10, 722, 200, 60}, WS_VISIBLE},
    {IDC_COPY_P2P_ID, Kind::Button, {1050, 718, 180, 28}, WS_VISIBLE, L"复制ID号到剪切板"},
    {IDC_PTZ_UP, Kind::Button, {220, 756, 40, 28}, WS_VISIBLE, L"上"},
    {IDC_PTZ_DOWN, Kind::Button, {264, 756, 40, 28}, WS_VISIBLE, L"下"},
    {IDC_PTZ_LEFT, Kind::Button, {308, 756, 40, 28}, WS_VISIBLE, L"左"},
    {IDC_PTZ_RIGHT, Kind::Button, {352, 756, 40, 28}, WS_VISIBLE, L"右"},
    {IDC_PTZ_ZOOM_IN, Kind::Button, {396, 756, 56, 28}, WS_VISIBLE, L"变倍+"},
    {IDC_PTZ_ZOOM_OUT, Kind::Button, {456, 756, 56, 28}, WS_VISIBLE, L"变倍-"},
    {IDC_PTZ_FOCUS_IN, Kind::Button, {516, 756, 56, 28}, WS_VISIBLE, L"聚焦+"},
    {IDC_PTZ_FOCUS_OUT, Kind::Button, {576, 756, 56, 28}, WS_VISIBLE, L"聚焦-"},
    {IDC_EDIT_PRESET, Kind::Edit, {642, 757, 40, 26}, WS_VISIBLE},
    {IDC_PRESET_SET, Kind::Button, {686, 756, 52, 28}, WS_VISIBLE, L" 设置"},
    {IDC_PRESET_CALL, Kind::Button, {742, 756, 52, 28}, WS_VISIBLE, L" 调用"},
    {IDC_PRESET_CLEAR, Kind::Button, {798, 756, 52, 28}, WS_VISIBLE, L" 清除"},
    {IDC_SD_CHECK, Kind::Button, {220, 718, 90, 28}, WS_VISIBLE, L"SD卡检查"},
    {IDC_SD_FORMAT, Kind::Button, {314, 718, 160, 28}, WS_VISIBLE, L"SD卡格式化(FAT32)"},
    {IDC_NIGHT_NORMAL, Kind::Button, {484, 718, 80, 28}, WS_VISIBLE, L"普通夜视"},
    {IDC_NIGHT_COLOUR, Kind::Button, {568, 718, 80, 28}, WS_VISIBLE, L"全彩夜视"},
    {IDC_NIGHT_SMART, Kind::Button, {652, 718, 80, 28}, WS_VISIBLE, L"智能夜视"},
};

// Static 1081 has no caption here, while the button carries its own. Both end at x 380 (20 + 360
// and 290 + 90), which leaves 20 pixels to the right edge of the 400-wide box, and the button ends
// at y 88 of 100. A new box size in RegisterMainTemplates calls for moving these as well.
const zq::ui::ControlSpec kAboutControls[] = {
    {1081, Kind::Static, {20, 20, 360, 24}, WS_VISIBLE},
    {zq::ui::IDOK, Kind::Button, {290, 60, 90, 28}, WS_VISIBLE, L"OK"},
};

}  // namespace

// Hands both control tables over under their dialog ids, each with a title and a window size. The
// tables have static storage, so they stay valid for the whole run. The main size has to take in
// the outermost controls: the list ends at x 1230 of 1240 and the lowest button row at y 784 of
// 792.
void RegisterMainTemplates() {
  // The lambda runs while this local static is initialised, which happens on the first call; a
  // later call finds the value set and registers nothing again. Should two threads arrive
  // together, one runs the lambda and the other waits for it. If registration threw, the static
  // would stay uninitialised and the next call would try again. The true it returns only gives the
  // static a value.
  static const bool registered = [] {
    // Scrolled where the screen is smaller than the window (a laptop's 1366x768).
    zq::ui::RegisterTemplate({IDD_TOLLAN_DIALOG, L"Tollan", 1240, 792, kMainControls, false, false, true});
    // The about box leaves out the three trailing flags and takes their defaults. The main window
    // spells them out because the third, which makes it scroll, can only be reached by giving the
    // two before it: its height of 792 does not fit a 768-pixel screen, though its width of 1240
    // fits 1366.
    zq::ui::RegisterTemplate({IDD_ABOUTBOX, L"About", 400, 100, kAboutControls});
    return true;
  }();
  (void)registered;
}

}  // namespace tollan
