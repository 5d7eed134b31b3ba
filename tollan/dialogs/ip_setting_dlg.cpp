#include "tollan/dialogs/ip_setting_dlg.h"

#include <wx/settings.h>
#include <wx/window.h>

#include <memory>

#include "platform/codepage.h"
#include "tollan/discovery/discovery_text.h"
#include "tollan/discovery/host_network.h"
#include "tollan/discovery/ipv4.h"
#include "tollan/settings/language.h"

namespace tollan {
namespace {

using zq::ui::Kind;
using zq::ui::WS_VISIBLE;

const zq::ui::ControlSpec kControls[] = {
    {IDC_CHECK_DHCP, Kind::CheckBox, {20, 14, 200, 24}, WS_VISIBLE | zq::ui::BS_AUTOCHECKBOX},
    {IDC_STATIC_IP_FROM, Kind::Static, {20, 52, 130, 22}, WS_VISIBLE},
    {IDC_IP_FROM, Kind::Edit, {160, 48, 200, 26}, WS_VISIBLE},
    {IDC_STATIC_IP_END, Kind::Static, {20, 86, 130, 22}, WS_VISIBLE},
    {IDC_IP_END, Kind::Edit, {160, 82, 200, 26}, WS_VISIBLE},
    {IDC_STATIC_NETMASK, Kind::Static, {20, 120, 130, 22}, WS_VISIBLE},
    {IDC_IP_NETMASK, Kind::Edit, {160, 116, 200, 26}, WS_VISIBLE},
    {IDC_STATIC_GATEWAY, Kind::Static, {20, 154, 130, 22}, WS_VISIBLE},
    {IDC_IP_GATEWAY, Kind::Edit, {160, 150, 200, 26}, WS_VISIBLE},
    {IDC_STATIC_DNS1, Kind::Static, {20, 188, 130, 22}, WS_VISIBLE},
    {IDC_IP_DNS1, Kind::Edit, {160, 184, 200, 26}, WS_VISIBLE},
    {IDC_STATIC_DNS2, Kind::Static, {20, 222, 130, 22}, WS_VISIBLE},
    {IDC_IP_DNS2, Kind::Edit, {160, 218, 200, 26}, WS_VISIBLE},
    {IDC_BTN_CHECK_CONFLICT, Kind::Button, {20, 260, 110, 28}, WS_VISIBLE},
    {IDC_STATIC_CONFLICT, Kind::Static, {140, 264, 220, 22}, WS_VISIBLE},
    {zq::ui::IDOK, Kind::Button, {160, 306, 95, 28}, WS_VISIBLE},
    {zq::ui::IDCANCEL, Kind::Button, {265, 306, 95, 28}, WS_VISIBLE},
};

struct LabelKey {
  int id;
  LangKey key;
};
constexpr LabelKey kLabels[] = {
    {IDC_CHECK_DHCP, "DHCP"_key},        {IDC_STATIC_IP_FROM, "IPADDR_FROM"_key}, {IDC_STATIC_IP_END, "IPADDR_END"_key},
    {IDC_STATIC_NETMASK, "NETMASK"_key}, {IDC_STATIC_GATEWAY, "GETEWAY"_key},     {IDC_STATIC_DNS1, "DNS1"_key},
    {IDC_STATIC_DNS2, "DNS2"_key},       {IDC_BTN_CHECK_CONFLICT, "CHECK"_key},   {zq::ui::IDOK, "OK"_key},
    {zq::ui::IDCANCEL, "CANCEL"_key},
};

constexpr int kAddressControls[] = {IDC_IP_FROM, IDC_IP_END, IDC_IP_NETMASK, IDC_IP_GATEWAY, IDC_IP_DNS1, IDC_IP_DNS2};

constexpr UINT WM_CHECK_PROGRESS = WM_USER + 301;  // wParam run, lParam index of the address probed next
constexpr UINT WM_CHECK_DONE = WM_USER + 302;      // wParam run, payload ConflictCheck

int RegisterTemplate() {
  static const zq::ui::TemplateRegistrar registrar({IDD_DIALOG_IP_SETTING, L"", 380, 350, kControls});
  return IDD_DIALOG_IP_SETTING;
}

}  // namespace

CDialogIpSetting::CDialogIpSetting(wxWindow* parent) : CXDlg(RegisterTemplate(), parent) {
  m_probe = [](uint32_t ip) { return PintTest(ToNetOrder(ip)); };
  OnCommandId(IDC_BTN_CHECK_CONFLICT, [this] { OnCheckConflict(); });
  OnCommandId(IDC_CHECK_DHCP, [this] { OnDhcp(); });
  OnCommandId(
      IDC_IP_FROM, [this] { OnIpChanged(); }, zq::ui::EN_CHANGE);
  OnMessage(WM_CHECK_PROGRESS, [this](zq::ui::Message& m) -> LRESULT {
    OnCheckProgress(static_cast<int>(m.wParam), static_cast<int>(m.lParam));
    return 0;
  });
  OnMessage(WM_CHECK_DONE, [this](zq::ui::Message& m) -> LRESULT {
    if (const ConflictCheck* result = m.payload.Get<ConflictCheck>()) OnCheckDone(static_cast<int>(m.wParam), *result);
    return 0;
  });
}

CDialogIpSetting::~CDialogIpSetting() { m_check.Stop(0); }

BOOL CDialogIpSetting::OnInitDialog() {
  CXDlg::OnInitDialog();
  SetWindowText(LangText("TEXT36"_key));
  for (const LabelKey& l : kLabels) SetControlText(l.id, LangText(l.key));
  EnableControl(IDC_STATIC_IP_END, m_bShowRange == 1);
  ShowAddress(IDC_IP_FROM, m_szIp);
  OnIpChanged();
  ShowAddress(IDC_IP_NETMASK, m_szNetmask);
  ShowAddress(IDC_IP_GATEWAY, m_szGateway);
  ShowAddress(IDC_IP_DNS1, m_szDns1);
  ShowAddress(IDC_IP_DNS2, m_szDns2);
  SetItemCheck(IDC_CHECK_DHCP, m_bDhcp ? zq::ui::BST_CHECKED : zq::ui::BST_UNCHECKED);
  OnDhcp();
  return TRUE;
}

std::optional<uint32_t> CDialogIpSetting::ReadAddress(int id) const {
  std::string text = zq::WideToAnsi(GetItemText(id));
  if (text.find_first_not_of(' ') == std::string::npos) return 0u;
  return ParseIpv4(text);
}

void CDialogIpSetting::ShowAddress(int id, const char* text) {
  std::optional<uint32_t> ip = ParseIpv4(text);
  SetControlText(id, ip ? zq::AnsiToWide(FormatIpv4(*ip)) : std::wstring());
}

void CDialogIpSetting::OnDhcp() {
  m_bDhcp = IsChecked(IDC_CHECK_DHCP) ? 1 : 0;
  for (int id : kAddressControls) EnableControl(id, m_bDhcp == 0);
}

void CDialogIpSetting::OnIpChanged() {
  // A result, or a check under way, of another run is no result for this one:
  // any edit of the start clears it, so that nothing shows a run as free that nobody probed.
  if (m_bChecking) CancelCheck();
  m_bNoConflict = 0;
  SetControlText(IDC_STATIC_CONFLICT, L"");
  std::optional<uint32_t> start = ReadAddress(IDC_IP_FROM);
  if (start) SetControlText(IDC_IP_END, zq::AnsiToWide(FormatIpv4(IpRangeEnd(*start, m_nCount))));
}

void CDialogIpSetting::ShowCheckResult(LangKey key, bool ok) {
  m_bNoConflict = ok ? 1 : 0;
  SetControlText(IDC_STATIC_CONFLICT, LangText(key));
  if (wxWindow* w = GetItem(IDC_STATIC_CONFLICT)) {
    w->SetForegroundColour(ok ? wxColour(0, 255, 0) : wxColour(255, 0, 0));
    w->Refresh();
  }
}

void CDialogIpSetting::OnCheckConflict() {
  if (m_bChecking) return;
  std::optional<uint32_t> start = ReadAddress(IDC_IP_FROM);
  if (!start) {
    // The start is typed text here, not an address control: nothing to probe, so say the address is wrong.
    ShowCheckResult("MSGTIP46"_key, false);
    return;
  }
  CancelCheck();
  const int run = ++m_nCheckRun;
  m_bChecking = true;
  m_bNoConflict = 0;
  EnableControl(IDC_BTN_CHECK_CONFLICT, FALSE);
  // The worker owns what it uses: it may outlive the dialog by one probe.
  const zq::ui::WindowHandle window = Handle();
  m_check.Start("ip-check", [window, run, first = *start, count = m_nCount,
                             probe = m_probe](const zq::StopToken& stop) {
    ConflictCheck result = FindConflict(first, count, probe, [&](int index) {
      if (stop.StopRequested()) return false;
      zq::ui::PostMessage(window, WM_CHECK_PROGRESS, run, index);
      return true;
    });
    zq::ui::PostMessage(window, WM_CHECK_DONE, run, 0, zq::ui::Payload::Own(std::make_unique<ConflictCheck>(result)));
  });
}

void CDialogIpSetting::CancelCheck() {
  ++m_nCheckRun;
  m_bChecking = false;
  m_check.Stop(0);  // the probe under way ends on its own; nothing waits for it
  EnableControl(IDC_BTN_CHECK_CONFLICT, TRUE);
}

void CDialogIpSetting::OnCheckProgress(int run, int index) {
  if (run != m_nCheckRun || !m_bChecking) return;
  SetControlText(IDC_STATIC_CONFLICT,
                 LangFormat("IP_CHECKING"_key, {std::to_wstring(index + 1), std::to_wstring(m_nCount)}));
  if (wxWindow* w = GetItem(IDC_STATIC_CONFLICT)) {
    w->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    w->Refresh();
  }
}

void CDialogIpSetting::OnCheckDone(int run, const ConflictCheck& result) {
  if (run != m_nCheckRun || !m_bChecking) return;
  m_bChecking = false;
  EnableControl(IDC_BTN_CHECK_CONFLICT, TRUE);
  switch (result.outcome) {
    case ConflictOutcome::kFree:
      ShowCheckResult("IP_NOCONFLICT"_key, true);
      break;
    case ConflictOutcome::kTaken:
      ShowCheckResult("IP_CONFLICT"_key, false);
      break;
    case ConflictOutcome::kNotProbed:
      // Never "no conflict" for addresses nobody probed: OK would hand out addresses that may be taken.
      ShowCheckResult("IP_CHECK_NO_PROBE"_key, false);
      break;
    case ConflictOutcome::kCancelled:
      SetControlText(IDC_STATIC_CONFLICT, L"");
      break;
  }
}

void CDialogIpSetting::OnCancel() {
  CancelCheck();
  CXDlg::OnCancel();
}

// OK does not wait for a check under way: the person has chosen, and the check is cancelled.
void CDialogIpSetting::OnBnClickedOk() {
  if (m_bChecking) {
    CancelCheck();
    SetControlText(IDC_STATIC_CONFLICT, L"");
  }
  m_bDhcp = IsChecked(IDC_CHECK_DHCP) ? 1 : 0;
  std::optional<uint32_t> start = ReadAddress(IDC_IP_FROM), mask = ReadAddress(IDC_IP_NETMASK),
                          gateway = ReadAddress(IDC_IP_GATEWAY), dns1 = ReadAddress(IDC_IP_DNS1),
                          dns2 = ReadAddress(IDC_IP_DNS2);
  // With DHCP the device is given its address by the network: the disabled
  // fields are not checked (a device that reports no address, 0.0.0.0, can
  // still be switched to DHCP), and what they hold goes on as it is.
  if (m_bDhcp == 0 && (!start || !mask || !gateway || !dns1 || !dns2 ||
                       CheckIpRange(*start, m_nCount, *mask, *gateway) != IpRangeFault::kNone)) {
    zq::ui::MessageBox(this, LangText("MSGTIP46"_key));
    return;
  }
  auto take = [](char(&field)[256], const std::optional<uint32_t>& ip) {
    if (ip) CopyText(field, FormatIpv4(*ip).c_str());
  };
  take(m_szIp, start);
  take(m_szGateway, gateway);
  take(m_szNetmask, mask);
  take(m_szDns1, dns1);
  take(m_szDns2, dns2);
  m_bCancel = 0;
  EndDialog(zq::ui::IDOK);
}

}  // namespace tollan
