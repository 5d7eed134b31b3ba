// The main window's life: construction, start-up in its fixed order, shutdown,
// the window menu and the routing of messages, commands and timers.
#include "tollan/main_window/tollan_dlg.h"

#include <wx/display.h>
#include <wx/gdicmn.h>
#include <wx/imaglist.h>

#include <cstring>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "platform/codepage.h"
#include "platform/ui/common_dialogs.h"
#include "player/ZqPlayer.h"
#include "rtspclient/ZqRtspClientLib.h"
#include "tollan/base/debug_log.h"
#include "tollan/base/resource_ids.h"
#include "tollan/boot_server/boot_server_dlg.h"
#include "tollan/dialogs/print_dlg.h"
#include "tollan/dialogs/qr_encode_dlg.h"
#include "tollan/dialogs/remote_cfg_dlg.h"
#include "tollan/discovery/discovery_messages.h"
#include "tollan/main_window/about_dlg.h"
#include "tollan/main_window/tollan_dlg_template.h"
#include "tollan/main_window/video_window_place.h"
#include "tollan/settings/language.h"

#ifndef TOLLAN_BUILD_TEXT
#define TOLLAN_BUILD_TEXT ""
#endif

namespace tollan {
namespace {

// The controls that stay hidden whatever the visibility table says.
constexpr int kAlwaysHidden[] = {IDC_BATCH_ONVIF_ALLNET, IDC_BTN_PRINT,        IDC_BTN_BROWSER2,
                                 IDC_BTN_UPGRADE_DIR,    IDC_BTN_BROWSER_CFG,  IDC_EDIT_FILE_CFG,
                                 ID_BATCH_IO_OUTPUT,     ID_BATCH_SNAP_JPEG,   ID_BATCH_SET_LANGUAGE,
                                 ID_BATCH_SET_MD,        ID_BATCH_SET_QOXA,    IDC_BTN_UPLOAD_CFG,
                                 ID_BATCH_MAINTANCE,     IDC_BTN_AUDIO_TALK,   ID_BATCH_DOWNLOAD_CFG,
                                 IDC_EDIT_FILE_DIR};

struct ToolTip {
  int id;
  LangKey key;
};
constexpr ToolTip kToolTips[] = {
    {IDC_BTN_UPGRADE_DIR, "STRING_TIPS_UPDATE_DIR"_key},         {IDC_BTN_UPGRADE, "STRING_TIPS_UPDATE_FILE"_key},
    {IDC_BTN_UPLOAD_CFG, "STRING_TIPS_UPDATE_CFG"_key},          {IDC_BTN_BROWSER_DEFAULTCFG, "TIPS_AUTO_UPLOAD_DEFAULT_CFG"_key},
    {IDC_BTN_CLEAR_ALL_CUST, "TIPS_CLEAR_ALL_DEFAULT_CFG"_key}, {IDC_BTN_START_TALK, "TIPS_TALK"_key},
};

std::string BuildText() {
  std::string text = TOLLAN_BUILD_TEXT;
  if (text.empty()) text = std::string("build ") + __DATE__;
  return text;
}

}  // namespace

// Process-wide: the device SDK's version and build date as it reported them.
int g_nSdkVersion = 0;
int g_nSdkBuildDate = 0;

CTollanDlg::CTollanDlg(wxWindow* parent) : CTollanDlg(parent, DataFilePath("display.xml")) {}

CTollanDlg::CTollanDlg(wxWindow* parent, const std::string& display_xml_path)
    : CXDlg((RegisterMainTemplates(), IDD_TOLLAN_DIALOG), parent) {
  BindControl(IDC_LIST_DEVICE, &m_list);
  m_pDisplayCfg = std::make_unique<CLoadDisplayCfg>(this, display_xml_path);
  m_pPreview = std::make_unique<CPreviewSessions>(*this);
  m_table->Reset();
  m_nCompactLayout = m_pDisplayCfg->GetDisplay(DISPLAY_ID_STYLE);
  m_nQrHover = m_pDisplayCfg->GetDisplay(DISPLAY_ID_QRENCODE);
  if (m_nCompactLayout > 0) {
    m_nQrHover = 0;
    m_param.m_nShowQR = 1;  // in memory only
    BindShadedButtons();
  }
  StartLoginWorkers(SdkLogin);
  RegisterHandlers();
}

CTollanDlg::~CTollanDlg() {
  CancelFreeAddress();           // a probe under way ends on its worker; its result goes nowhere
  CancelPtzPresets();
  m_list.SetImageList(nullptr);  // the list window may outlive the image list
  m_search.Stop();
  m_pAudioPlay.reset();  // its talk ends before the rows it names go
}

void CTollanDlg::RegisterHandlers() {
  OnCommandId(IDC_BTN_SEARCH, [this] { OnSearchButton(); });
  OnCommandId(IDC_COMBO_NETCARD, [this] { OnAdapterChanged(); }, zq::ui::CBN_SELCHANGE);
  OnCommandId(IDC_BTN_SYSTEM_MENU, [this] { ShowSystemMenu(); });
  RegisterBatchHandlers();
  RegisterFeatureHandlers();
  OnCommandId(IDC_BTN_EXPORT_EXCEL, [this] { OnExportExcel(); });
  OnCommandId(IDC_BTN_START_TALK, [this] { OnTalk(); });
  OnCommandId(IDC_BTN_AUDIO_TALK, [this] { OnBroadcast(); });
  OnMessage(WM_DEV_STATUS_EVENT, [this](zq::ui::Message& m) { return OnStatusEvent(m); });
  OnMessage(WM_DEV_AUX_RESPONSE, [this](zq::ui::Message& m) { return OnAuxResponse(m); });
  OnMessage(WM_DEV_LOGIN_RESULT, [this](zq::ui::Message& m) { return OnLoginResult(m); });
  RegisterQrHandlers();
  RegisterNetworkCommands();
  RegisterUpgradeCommands();
  RegisterCommandHandlers();
  RegisterConfigCommands();
  RegisterFixedCommands();
  RegisterListHandlers();
  RegisterLayoutHandlers();
}

BOOL CTollanDlg::OnInitDialog() {
  CXDlg::OnInitDialog();
  DebugInit();

  if (m_nCompactLayout == 0) {
    for (const ToolTip& tip : kToolTips) SetItemToolTip(tip.id, LangText(tip.key));
  }

  std::string build = BuildText();
  m_bQJ = build.find("QJ_") != std::string::npos;
  m_bQuickSearch = build.find("QUICKSEARCH_") != std::string::npos;
  SetWindowText(LangText("TITLE"_key) + L" " + zq::AnsiToWide(build));
  // Message boxes speak the program's language and carry its title, as its windows do.
  zq::ui::SetMessageBoxTexts([] {
    return zq::ui::MessageBoxTexts{LangText("TITLE"_key), LangText("OK"_key), LangText("CANCEL"_key),
                                   LangText("YES"_key), LangText("NO"_key)};
  });
  // The program's icon on the window (the window manager's task list, Alt-Tab);
  // a desktop has no drag icon to give.
  if (!SetProgramIcon(*this, DataFilePath("main_icon.png"))) DebugLog("CTollanDlg: no program icon\n");

  InitDeviceColumns();
  LocalizeMainControls(*this, m_param, [this](BOOL talking) { SetTalkButtonText(talking); });

  ZQ_NETSDK_IPC_Init();
  ZQ_RTSP_CLINET_LIB_InitLib();
  g_nSdkVersion = ZQ_NETSDK_IPC_GetSDKVersion();
  g_nSdkBuildDate = ZQ_NETSDK_IPC_GetSDKBuildData();
  RegisterDeviceCallbacks(Handle());
  ZQ_NETSDK_IPC_SetAutoReconnect(0, 1);

  SetItemCheck(IDC_CHECK_FULLSWITCH, m_param.m_nFullSwitchStream);
  SetItemCheck(IDC_CHECK_AUDIO, m_param.m_nOpenAudio);
  SetItemCheck(IDC_CHECK_QR, m_param.m_nShowQR);

  m_pPreview->Create(VideoWindowPlace());  // the grid inside the floating video window
  CreateLabelWindow();
  WireControlPanel();
  CreateTalkDialog();
  ApplyLayoutLook();
  UpdateLayout();

  m_clrNormal = m_list.GetItemBkColor(-1, -1);
  OnSearchButton();
  FillAdapterChoice();
  SetTimer(kTimerSnapshot, 5000);
  m_pDisplayCfg->Apply();
  for (int id : kAlwaysHidden) ShowControl(id, 0);
  AcceptDroppedPaths();
  return TRUE;
}

// The video window's place is kept in the settings. Without a usable one (too
// small, or off every screen) it goes beside the main window where it fits at
// its default size, else to the lower right of the screen. That place replaces
// a saved one only when it was too small: one on a screen not connected at this
// start is kept for the next start with that screen.
RECT CTollanDlg::VideoWindowPlace() {
  auto to_rect = [](const wxRect& r) { return RECT{r.x, r.y, r.x + r.width, r.y + r.height}; };
  const RECT& rc = m_param.m_rcVideoWindow;
  std::vector<RECT> areas;
  for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) areas.push_back(to_rect(wxDisplay(i).GetClientArea()));
  if (IsUsableVideoRect(rc, areas)) return rc;
  wxRect me = GetScreenRect();
  int index = wxDisplay::GetFromPoint(me.GetPosition() + me.GetSize() / 2);
  wxDisplay display(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index));
  WindowPlaces places =
      PlaceVideoBesideMain(to_rect(display.GetGeometry()), to_rect(display.GetClientArea()), to_rect(me));
  if (places.main.left != me.x || places.main.top != me.y) Move(places.main.left, places.main.top);
  if (IsSizedVideoRect(rc)) return places.video;
  m_param.m_rcVideoWindow = places.video;
  m_param.Save();
  return places.video;
}

void CTollanDlg::FillAdapterChoice() {
  ComboAddLangItem(IDC_COMBO_NETCARD, "ALLNETCARDS"_key, 0, 1);
  for (const auto& [ip, adapter] : GetAdapterMap()) {
    std::wstring text = L"[" + zq::AnsiToWide(zq::net::IpToString(ip)) + L"]\t[" +
                        zq::AnsiToWide(adapter.description.empty() ? adapter.name : adapter.description) + L"]";
    ComboAddItem(IDC_COMBO_NETCARD, text, ip, 0);
  }
}

void CTollanDlg::OnClose() {
  CancelFreeAddress();
  CancelPtzPresets();
  KillTimer(kTimerMerge);
  StopSearchThread();
  KillTimer(kTimerSearch);
  m_pPreview->StopAllPreview();
  ZQ_PLAYER_ReleaseAll();
  ZQ_RTSP_CLINET_LIB_ReleaseLib();
  DeleteAllRows();
  m_table->Reset();
  EndDialog(zq::ui::IDCANCEL);
}

// The log ends with the program (CTollanApp::ExitInstance): the window's
// destruction and the program's end still have lines to write.
void CTollanDlg::OnDestroy() {
  // Late SDK callbacks find no window and drop their blocks.
  RegisterDeviceCallbacks(0);
}

void CTollanDlg::OnTimer(zq::ui::UINT_PTR id) {
  switch (id) {
    case kTimerMerge:
      OnMergeTimer();
      break;
    case kTimerSearch:
      SendSearchMessage(kSearchCodeSearch, nullptr);
      break;
    case kTimerUpgrade:
      OnUpgradeTimer();
      break;
    case kTimerSnapshot:
      OnSnapshotTimer();
      break;
    case kTimerDayNight:
      OnDayNightTimer();
      break;
    default:
      CXDlg::OnTimer(id);
  }
}

// GTK windows have no system menu: its commands live behind the menu button.
zq::ui::Menu CTollanDlg::BuildSystemMenu() const {
  zq::ui::Menu menu;
  menu.Append(IDM_ABOUTBOX, LangText("MENU_ABOUT"_key));
  menu.AppendSeparator();
  menu.Append(ID_AUTO_UPGRADE, LangText("ID_AUTO_UPGRADE"_key));
  menu.Append(ID_DEFAULT_USER, LangText("TEXT14"_key));
  menu.Append(ID_EXPORT_XML, LangText("EXPORT_XML"_key));
  menu.Append(ID_IMPORT_XML, LangText("IMPORT_XML"_key));
  menu.AppendSeparator();
  for (const zq::ui::MenuItem& item : BuildLanguageMenu().items) menu.items.push_back(item);
  return menu;
}

void CTollanDlg::ShowSystemMenu() {
  wxWindow* button = GetItem(IDC_BTN_SYSTEM_MENU);
  if (button == nullptr) return;
  wxPoint at = button->GetScreenRect().GetBottomLeft() + wxPoint(0, 1);
  int command = TrackPopupMenu(BuildSystemMenu(), at.x, at.y, true);
  if (command != 0) OnSysCommand(command);
}

void CTollanDlg::OnSysCommand(int command) {
  if ((command & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about(this);
    about.DoModal();
  } else if (command >= ID_LANGUAGE_ZH_CN && command <= ID_LANGUAGE_KO_KO) {
    OnLanguageCommand(command, CLanguage::GetInstance());
  } else if (command == ID_DEFAULT_USER) {
    OnDefaultUser();
  } else if (command == ID_AUTO_UPGRADE) {
    OpenBootServerDialog();
  } else if (command == ID_EXPORT_XML) {
    OnExportXml();
  } else if (command == ID_IMPORT_XML) {
    OnImportXml();
  }
}

void CTollanDlg::SetRowBkColor(int row, COLORREF color) {
  m_list.SetItemBkColor(row, -1, color, TRUE);
  if (DeviceRowStruct* record = GetRowRecord(row)) record->RowBkColor = color;
}

void CTollanDlg::SetTalkButtonText(BOOL talking) {
  SetControlText(IDC_BTN_START_TALK, LangText(talking ? "STOP_TALK"_key : "START_TALK"_key));
}

}  // namespace tollan
