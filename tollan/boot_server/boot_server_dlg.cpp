#include "tollan/boot_server/boot_server_dlg.h"

#include <wx/textctrl.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tollan/base/debug_log.h"
#include "tollan/discovery/discovery_thread.h"
#include "tollan/settings/language.h"
#include "tollan/settings/save_param.h"

namespace tollan {
namespace {

using zq::ui::Kind;
using zq::ui::WS_VISIBLE;

constexpr zq::ui::UINT_PTR kTimerWatch = 1;
constexpr unsigned kWatchMs = 1000;

const zq::ui::ControlSpec kControls[] = {
    {IDC_EDIT_BOOT_FOLDER, Kind::Edit, {10, 10, 460, 28}, WS_VISIBLE},
    {IDC_BTN_BOOT_BROWSE, Kind::Button, {480, 10, 110, 28}, WS_VISIBLE},
    {IDC_BTN_BOOT_OPEN_FOLDER, Kind::Button, {600, 10, 110, 28}, WS_VISIBLE},
    {IDC_STATIC_BOOT_ADAPTER, Kind::Static, {10, 52, 90, 22}, WS_VISIBLE},
    {IDC_COMBO_BOOT_ADAPTER, Kind::Combo, {105, 48, 240, 28}, WS_VISIBLE | zq::ui::CBS_DROPDOWNLIST},
    {IDC_BTN_BOOT_START, Kind::Button, {480, 48, 110, 28}, WS_VISIBLE},
    {IDC_BTN_BOOT_STOP, Kind::Button, {600, 48, 110, 28}, WS_VISIBLE},
    {IDC_LIST_BOOT_DEVICES, Kind::List, {10, 88, 700, 250}, WS_VISIBLE | zq::ui::WS_BORDER},
    {IDC_EDIT_BOOT_LOG,
     Kind::Edit,
     {10, 348, 700, 160},
     WS_VISIBLE | zq::ui::ES_MULTILINE | zq::ui::ES_READONLY | zq::ui::WS_VSCROLL},
};

int RegisterTemplate() {
  static const zq::ui::TemplateRegistrar registrar({IDD_DIALOG_BOOT_SERVER, L"", 720, 518, kControls});
  return IDD_DIALOG_BOOT_SERVER;
}

std::string FolderOf(const std::wstring& text) { return zq::WideToUtf8(text); }

}  // namespace

CBootServerDlg::CBootServerDlg(wxWindow* parent, BootServerHost& host)
    : CXDlg(RegisterTemplate(), parent),
      m_host(host),
      m_server([handle = Handle()](BootServerUpdate u) {
        zq::ui::PostMessage(handle, WM_BOOT_SERVER_UPDATE, 0, 0, zq::ui::Payload::Make(std::move(u)));
      }),
      m_tftp([handle = Handle()](const TftpEvent& e) {
        zq::ui::PostMessage(handle, WM_BOOT_TFTP_EVENT, 0, 0, zq::ui::Payload::Make(TftpEvent(e)));
      }) {
  BindControl(IDC_LIST_BOOT_DEVICES, &m_list);
  OnCommandId(IDC_BTN_BOOT_START, [this] { OnStart(); });
  OnCommandId(IDC_BTN_BOOT_STOP, [this] { OnStop(); });
  OnCommandId(IDC_BTN_BOOT_BROWSE, [this] { OnBrowse(); });
  OnCommandId(IDC_BTN_BOOT_OPEN_FOLDER, [this] { OnOpenFolder(); });
  OnCommandId(
      IDC_COMBO_BOOT_ADAPTER,
      [this] { m_server.SetAdapter(static_cast<uint32_t>(ComboGetCurSelData(IDC_COMBO_BOOT_ADAPTER))); },
      zq::ui::CBN_SELCHANGE);
  OnCommandId(
      IDC_EDIT_BOOT_FOLDER, [this] { m_server.SetFolder(FolderOf(GetItemText(IDC_EDIT_BOOT_FOLDER))); },
      zq::ui::EN_CHANGE);
  OnMessage(WM_BOOT_SERVER_UPDATE, [this](zq::ui::Message& m) { return OnServerUpdate(m); });
  OnMessage(WM_BOOT_TFTP_EVENT, [this](zq::ui::Message& m) { return OnTftpEvent(m); });
  OnTimerId(kTimerWatch, [this] { OnWatchTimer(); });
}

// Both servers stop as the window goes (a thread past its stop's wait keeps
// what it uses and ends on its own).
CBootServerDlg::~CBootServerDlg() = default;

BOOL CBootServerDlg::OnInitDialog() {
  CXDlg::OnInitDialog();
  CSaveParam& settings = m_host.Settings();
  if (settings.m_strUpgradePath.empty()) {
    settings.m_strUpgradePath = zq::Utf8ToWideLenient(zq::DocumentsFolder());
    settings.Save();
  }
  SetWindowText(LangText("ID_AUTO_UPGRADE"_key));
  SetControlText(IDC_BTN_BOOT_BROWSE, LangText("IDC_BUTTON_SELECT_PATH"_key));
  SetControlText(IDC_BTN_BOOT_OPEN_FOLDER, LangText("IDC_BUTTON_PATH_OPEN"_key));
  SetControlText(IDC_STATIC_BOOT_ADAPTER, LangText("NETCARD"_key));
  SetControlText(IDC_BTN_BOOT_START, LangText("IDC_BUTTON_START"_key));
  SetControlText(IDC_BTN_BOOT_STOP, LangText("IDC_BUTTON_STOP"_key));
  SetControlText(IDC_EDIT_BOOT_FOLDER, settings.m_strUpgradePath);
  m_server.SetFolder(FolderOf(settings.m_strUpgradePath));

  for (const auto& entry : GetAdapterMap()) {
    const uint32_t ip = entry.first;
    ComboAddItem(IDC_COMBO_BOOT_ADAPTER, zq::AnsiToWide(zq::net::IpToString(ip)), ip,
                 ComboGetCurSel(IDC_COMBO_BOOT_ADAPTER) < 0);
  }
  const uint32_t adapter = static_cast<uint32_t>(ComboGetCurSelData(IDC_COMBO_BOOT_ADAPTER));
  m_server.SetAdapter(ComboGetCurSel(IDC_COMBO_BOOT_ADAPTER) < 0 ? 0 : adapter);
  EnableButtons();
  if (ComboGetCurSel(IDC_COMBO_BOOT_ADAPTER) < 0 || zq::net::IpToString(adapter) != "192.168.1.253")
    AppendLog(LangText("ID_TIPS_UBOOT_SERVERIP"_key));
  AppendLog(LangText("ID_CLOSE_FIREWALL"_key));
  AppendLog(LangText("ID_TIPS_BOOT_UPGRADE"_key));

  m_list.SetColumnHeader(LangText("BOOT_COLUMN_UUID"_key) + L",120;" + LangText("IP"_key) + L",120;" +
                         LangText("ID_FIRMWARE_FILENAME"_key) + L",300;" + LangText("ID_STEP"_key) + L",150;");
  m_list.SetCheckboxMode(1);
  m_list.SetEditable(TRUE);
  m_list.SetGridLines(TRUE);
  m_list.m_bSortable = 1;
  return TRUE;
}

void CBootServerDlg::RefreshAdapters() {
  if (m_server.IsRunning()) return;  // the adapter in use stays shown
  const bool chosen = ComboGetCurSel(IDC_COMBO_BOOT_ADAPTER) >= 0;
  const uintptr_t was = chosen ? ComboGetCurSelData(IDC_COMBO_BOOT_ADAPTER) : 0;
  ComboReset(IDC_COMBO_BOOT_ADAPTER);
  for (const auto& entry : GetAdapterMap()) {
    const uint32_t ip = entry.first;
    ComboAddItem(IDC_COMBO_BOOT_ADAPTER, zq::AnsiToWide(zq::net::IpToString(ip)), ip, chosen && ip == was);
  }
  m_server.SetAdapter(ComboGetCurSel(IDC_COMBO_BOOT_ADAPTER) < 0
                          ? 0
                          : static_cast<uint32_t>(ComboGetCurSelData(IDC_COMBO_BOOT_ADAPTER)));
}

void CBootServerDlg::EnableButtons() {
  const bool running = m_server.IsRunning();
  EnableControl(IDC_BTN_BOOT_START, !running);
  EnableControl(IDC_BTN_BOOT_STOP, running);
  // The TFTP server is bound to the adapter's address when it starts, and the
  // replies name that address: another adapter is chosen while stopped only.
  // Following a change while running would cut the transfers of devices already
  // fetching from the old address; replies on an address other than the one
  // shown would mislead the person.
  EnableControl(IDC_COMBO_BOOT_ADAPTER, !running);
  // Likewise the firmware folder: the TFTP server serves the folder it started
  // with, so a file found in another folder would be offered but not served.
  EnableControl(IDC_EDIT_BOOT_FOLDER, !running);
  EnableControl(IDC_BTN_BOOT_BROWSE, !running);
}

void CBootServerDlg::AppendLog(const std::wstring& text) {
  ++m_nLogLines;
  wchar_t number[16];
  std::swprintf(number, 16, L"%05u:", m_nLogLines);
  auto* log = dynamic_cast<wxTextCtrl*>(GetItem(IDC_EDIT_BOOT_LOG));
  if (log == nullptr) return;
  log->AppendText((m_nLogLines > 1 ? L"\n" : L"") + std::wstring(number) + text);
  // A tail of the log stays: the server may log hundreds of lines a second for
  // as long as it runs. Cut in steps, not line by line.
  const int lines = log->GetNumberOfLines();
  if (lines > kLogLinesKept + kLogLinesCut) log->Remove(0, log->XYToPosition(0, lines - kLogLinesKept));
  log->ShowPosition(log->GetLastPosition());
}

void CBootServerDlg::OnStart() {
  RefreshAdapters();
  const uint32_t adapter = ComboGetCurSel(IDC_COMBO_BOOT_ADAPTER) < 0
                               ? 0
                               : static_cast<uint32_t>(ComboGetCurSelData(IDC_COMBO_BOOT_ADAPTER));
  const std::string folder = FolderOf(GetItemText(IDC_EDIT_BOOT_FOLDER));
  m_server.SetAdapter(adapter);
  m_server.SetFolder(folder);
  LangKey why;
  if (m_server.Start(m_nServerPort, &why)) {
    AppendLog(LangText("ID_TIPS_UBOOT_UPGRADE_START_OK"_key));
  } else {
    DebugLog("boot server: %s\n", why.name());
    AppendError(LangFormat(why, {std::to_wstring(m_nServerPort)}));
  }
  // Devices are still answered when the TFTP server cannot run; the log says why.
  // Without the boot server (its port taken) no TFTP server starts either: Stop,
  // which ends the TFTP server, is offered only while the boot server runs, and
  // no device of this window would be sent to it.
  if (m_server.IsRunning()) LaunchTftpServer(adapter, folder);
  EnableButtons();
}

void CBootServerDlg::OnStop() {
  if (m_server.IsRunning()) {
    // A thread busy past the stop's wait ends on its own: the watch says when.
    if (m_server.Stop()) {
      AppendLog(LangText("ID_TIPS_UBOOT_UPGRADE_STOP_OK"_key));
    } else {
      m_bStopPending = true;
      SetTimer(kTimerWatch, kWatchMs);
    }
  }
  m_tftp.Stop();
  RefreshAdapters();  // cards brought up while it ran are offered now (not yet while a thread still ends)
  EnableButtons();
}

// Closing only hides: the server and the TFTP server go on until Stop.
void CBootServerDlg::OnClose() { ShowWindow(SW_HIDE); }

// Our own TFTP server, not a program started beside Tollan: it runs as the user
// running Tollan (tftpd-hpa's children serve nothing unless started by root),
// sends by the chosen adapter whatever the routes, and tells this log of every
// transfer it could not serve.
bool CBootServerDlg::LaunchTftpServer(uint32_t adapter, const std::string& folder) {
  m_tftp.Stop();
  // The argument may name the folder (UTF-8).
  auto fail = [this](LangKey why, const std::vector<std::string>& args = {}) {
    DebugLog("boot server: TFTP server: %s %s\n", why.name(), args.empty() ? "" : args[0].c_str());
    std::vector<std::wstring> wide;
    for (const std::string& arg : args) wide.push_back(zq::Utf8ToWideLenient(arg));
    AppendError(LangFormat(why, wide));
    return false;
  };
  if (adapter == 0) return fail("BOOT_TFTP_NO_ADAPTER"_key);
  if (!zq::FolderExists(folder)) return fail("BOOT_TFTP_NO_FOLDER"_key, {folder});
  const std::string port = std::to_string(m_nTftpPort);
  const int error = m_tftp.Start(adapter, m_nTftpPort, folder);
  if (error == EACCES) return fail("BOOT_TFTP_PORT_DENIED"_key, {port, port, zq::ProgramPath()});
  if (error == EADDRINUSE) return fail("BOOT_TFTP_PORT_BUSY"_key, {port});
  if (error != 0) return fail("BOOT_TFTP_NO_START"_key, {std::strerror(error)});
  DebugLog("boot server: TFTP server on %s:%s serves %s\n", zq::net::IpToString(adapter).c_str(), port.c_str(),
           folder.c_str());
  return true;
}

// Once a second while a stopped thread has not ended yet.
void CBootServerDlg::OnWatchTimer() {
  if (m_bStopPending && !m_server.IsRunning()) {
    m_bStopPending = false;
    AppendLog(LangText("ID_TIPS_UBOOT_UPGRADE_STOP_OK"_key));
    RefreshAdapters();
    EnableButtons();
  }
  if (!m_bStopPending) KillTimer(kTimerWatch);
}

LRESULT CBootServerDlg::OnTftpEvent(zq::ui::Message& message) {
  const TftpEvent* e = message.payload.Get<TftpEvent>();
  if (e == nullptr) return 0;
  // What a peer sent is shown as text, without its control characters.
  auto shown = [](const std::string& text) {
    std::string out = text;
    for (char& c : out)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return zq::Utf8ToWideLenient(out);
  };
  const std::wstring client = zq::AnsiToWide(zq::net::IpToString(e->client));
  const std::wstring file = shown(e->file), detail = shown(e->detail);
  // By kind; each text takes the client, the file and the detail, as many as it names.
  static const LangKey kTold[] = {"BOOT_TFTP_FILE_MISSING"_key, "BOOT_TFTP_NO_ACCESS"_key,
                                  "BOOT_TFTP_MODE_REFUSED"_key, "BOOT_TFTP_TIMED_OUT"_key,
                                  "BOOT_TFTP_CLIENT_ENDED"_key, "BOOT_TFTP_BUSY"_key};
  static_assert(sizeof(kTold) / sizeof(kTold[0]) == TftpEvent::kBusy + 1);
  AppendError(LangFormat(kTold[e->kind], {client, file, detail}));
  return 0;
}

std::wstring CBootServerDlg::ErrorLine(const std::wstring& text) { return LangFormat("BOOT_LOG_ERROR"_key, {text}); }

void CBootServerDlg::AppendError(const std::wstring& text) { AppendLog(ErrorLine(text)); }

void CBootServerDlg::OnBrowse() {
  std::wstring folder;
  if (m_host.ChooseFolder(this, GetItemText(IDC_EDIT_BOOT_FOLDER), &folder, LangText("ID_FIRMWARE_PATH"_key)))
    SetControlText(IDC_EDIT_BOOT_FOLDER, folder);
}

void CBootServerDlg::OnOpenFolder() { zq::OpenWithDesktop(FolderOf(GetItemText(IDC_EDIT_BOOT_FOLDER))); }

int CBootServerDlg::RowOf(const BootDeviceRecord& record) {
  const std::wstring uuid = zq::AnsiToWide(record.uuid);
  for (int r = 0, n = m_list.GetItemCount(RC_ITEM_ALL); r < n; ++r)
    if (m_list.GetItemText(r, 0) == uuid) return r;
  return -1;
}

void CBootServerDlg::ShowRow(const BootDeviceRecord& record) {
  int row = RowOf(record);
  if (row < 0) {
    const std::wstring uuid = zq::AnsiToWide(record.uuid);
    row = m_list.InsertItem(m_list.GetItemCount(RC_ITEM_ALL), uuid);
    if (row < 0) return;
  }
  // The firmware is a file of the served folder: its name is UTF-8, as the TFTP server serves it.
  const std::wstring cells[] = {zq::AnsiToWide(record.address), zq::Utf8ToWideLenient(record.firmware),
                                LangText(record.step_key)};
  for (int column = 1; column <= 3; ++column)
    if (m_list.GetItemText(row, column) != cells[column - 1]) m_list.SetItemText(row, column, cells[column - 1]);
}

LRESULT CBootServerDlg::OnServerUpdate(zq::ui::Message& message) {
  const BootServerUpdate* u = message.payload.Get<BootServerUpdate>();
  if (u == nullptr) return 0;
  if (u->kind == BootServerUpdate::kRow) {
    ShowRow(u->row);
  } else if (u->kind == BootServerUpdate::kDropRow) {
    int row = RowOf(u->row);  // the server forgot the device: so does the list
    if (row >= 0) m_list.DeleteItem(row, FALSE);
  } else {
    // The arguments are addresses, identifiers and file names of the folder, whose names are UTF-8.
    std::vector<std::wstring> args;
    for (const std::string& arg : u->args) args.push_back(zq::Utf8ToWideLenient(arg));
    AppendLog(zq::AnsiToWide(u->text) + (u->key.empty() ? std::wstring() : LangFormat(u->key, args)));
  }
  return 0;
}

}  // namespace tollan
