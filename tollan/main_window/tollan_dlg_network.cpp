// The main window's network address commands: change one device's address,
// restore defaults, DHCP, free addresses of the host's subnet, consecutive
// addresses from the range dialog, and the re-login that follows a change.
// Settings travel by the discovery protocol; everything runs on the UI thread
// but the free-address search's probes and the logins (tollan_dlg_device.cpp).
#include <algorithm>
#include <cstring>
#include <set>

#include "platform/codepage.h"
#include "tollan/base/debug_log.h"
#include "tollan/base/resource_ids.h"
#include "tollan/boot_server/boot_server_dlg.h"
#include "tollan/dialogs/ip_setting_dlg.h"
#include "tollan/dialogs/probe_failure.h"
#include "tollan/discovery/discovery_text.h"
#include "tollan/discovery/host_network.h"
#include "tollan/discovery/ipv4.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"

namespace tollan {
namespace {

constexpr char kPublicDns1[] = "8.8.8.8";
constexpr char kPublicDns2[] = "8.8.4.4";
constexpr int kReloginTries = 10;  // one a second after an address change

bool AskYesNo(CTollanDlg& dlg, LangKey key) {
  return zq::ui::MessageBox(&dlg, LangText(key), LangText("TEXT21"_key), zq::ui::MB_YESNO) == zq::ui::IDYES;
}

std::string Trimmed(const std::wstring& text) {
  std::string s = zq::WideToAnsi(text);
  size_t b = s.find_first_not_of(" \t");
  size_t e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

bool UnsetAddress(const std::string& text) { return text.empty() || text == "0.0.0.0" || text == "255.255.255.255"; }

// The dialog's DHCP choice and its five address texts into a device's settings.
void TakeDialogLan(const CDialogIpSetting& dlg, LanConfigStruct* lan) {
  lan->DHCP = static_cast<int16_t>(dlg.m_bDhcp);
  CopyText(lan->IPAddress, dlg.m_szIp);
  CopyText(lan->Netmask, dlg.m_szNetmask);
  CopyText(lan->Gateway, dlg.m_szGateway);
  CopyText(lan->DNS1, dlg.m_szDns1);
  CopyText(lan->DNS2, dlg.m_szDns2);
}

void LogSetFailed(const DeviceRowStruct& record, int result) {
  DebugLog("set IPC %s failed. error = %ld\n", record.Entry.SerialNumber, static_cast<long>(result));
}

}  // namespace

void CTollanDlg::RegisterNetworkCommands() {
  OnCommandId(ID_MODIFY_IP, [this] { OnModifyIp(); });
  OnCommandId(ID_RESTORE_DEFAULT, [this] { OnRestoreDefault(); });
  OnCommandId(ID_BATCH_DEFAULT, [this] { OnBatchRestoreDefault(); });
  OnCommandId(ID_BATCH_DHCP, [this] { OnBatchDhcp(); });
  OnCommandId(ID_ASSIGN_FREE_ADDRESS, [this] { OnAssignFreeAddress(); });
  OnCommandId(ID_BATCH_FREE_ADDRESS, [this] { OnBatchFreeAddress(); });
  OnCommandId(ID_BATCH_IP_RANGE, [this] { OnBatchIp(); });
  OnTimerId(kTimerRelogin, [this] { OnReloginTimer(); });
  OnMessage(WM_FREE_ADDRESS_FOUND, [this](zq::ui::Message& m) { return OnFreeAddressFound(m); });
}

std::wstring CTollanDlg::GetNetworkParam(int index) {
  if (index < 0 || index >= static_cast<int>(kHostNetTexts)) {
    DebugLog("GetNetworkParam(): bad index: %d\n", index);
    return L"";
  }
  FillHostNetwork();
  return zq::AnsiToWide(m_szHostNet[index]);
}

void CTollanDlg::SetDnsSources(zq::net::DnsSources sources) {
  m_dnsSources = std::move(sources);
  std::memset(m_szHostNet, 0, sizeof(m_szHostNet));  // read again on next use
}

void CTollanDlg::FillHostNetwork() {
  if (m_szHostNet[kHostIp][0] == '\0' || m_szHostNet[kHostGateway][0] == '\0')
    GetHostNetwork(m_szHostNet, m_dnsSources);
}

// ---- one device ----

void CTollanDlg::OnModifyIp() {
  int row = m_list.GetNextSelected(-1);
  DeviceRowStruct* record = row < 0 ? nullptr : GetRowRecord(row);
  if (record == nullptr) return;
  LanConfigStruct& lan = record->Entry.LANConfig;
  CDialogIpSetting dlg;
  dlg.m_bDhcp = lan.DHCP;
  CopyText(dlg.m_szIp, lan.IPAddress);
  CopyText(dlg.m_szNetmask, lan.Netmask);
  CopyText(dlg.m_szGateway, lan.Gateway);
  CopyText(dlg.m_szDns1, lan.DNS1);
  CopyText(dlg.m_szDns2, lan.DNS2);
  dlg.DoModal();
  if (dlg.m_bCancel != 0) return;
  TakeDialogLan(dlg, &lan);
  int result = SendLanConfig(record->TableIndex, &record->Entry, sizeof(record->Entry));
  if (result != 0) {
    LogSetFailed(*record, result);
    return;
  }
  SetCellText(row, kColIp, zq::AnsiToWide(FieldText(lan.IPAddress)));
  ReloginMovedDevice(row, record);
}

void CTollanDlg::OnRestoreDefault() {
  int row = m_list.GetNextSelected(-1);
  DeviceRowStruct* record = row < 0 ? nullptr : GetRowRecord(row);
  if (record == nullptr || !AskYesNo(*this, "IDS_STR_ZH_CN_MSG_TIPS122"_key)) return;
  int result = SendRestoreDefault(record->TableIndex, &record->Entry, sizeof(record->Entry));
  if (result != 0)
    DebugLog("restore IPC %s failed. error = %ld\n", record->Entry.SerialNumber, static_cast<long>(result));
}

HostSide CTollanDlg::HostSideOf(const DeviceRowStruct* record) {
  FillHostNetwork();
  const HostSide main{InetAddr(m_szHostNet[kHostIp]), InetAddr(m_szHostNet[kHostMask]),
                      InetAddr(m_szHostNet[kHostGateway])};
  if (record == nullptr) return main;
  return HostSideFor(InetAddr(FieldText(record->Entry.Adapter).c_str()), main, zq::net::ListAdapters());
}

// Whether a candidate of the host's /24 is spoken for by this program's view of
// the network: a listed device, an address given in this run, a host adapter.
std::set<uint32_t> CTollanDlg::TakenAddresses(const HostSide& side) {
  std::set<uint32_t> taken;
  IpcSearchStruct entry;
  for (int i = 0; i < m_table->Count(); ++i)
    if (m_table->CopyEntry(i, &entry)) taken.insert(InetAddr(entry.LANConfig.IPAddress));
  for (const auto& adapter : GetAdapterMap()) taken.insert(adapter.first);
  const uint32_t prefix = side.ip & ToNetOrder(0xFFFFFF00u);
  for (uint32_t last = 0; last <= 255; ++last)
    if (m_table->AddressInUse(prefix | ToNetOrder(last))) taken.insert(prefix | ToNetOrder(last));
  return taken;
}

void CTollanDlg::LogFreeAddressSearch(const HostSide& side, const FreeAddressSearch& found) {
  if (found.probe_failed)
    DebugLog("FindFreeAddress(): the echo probe cannot be made: %s\n", std::strerror(found.probe_error));
  else if (!found.address)
    DebugLog("FindFreeAddress(): no free address in %s/24\n", zq::net::IpToString(side.ip).c_str());
  else
    DebugLog("got one ip: %s\n", zq::net::IpToString(*found.address).c_str());
}

FreeAddressSearch CTollanDlg::SearchFreeAddress(const HostSide& side) {
  if (side.ip == 0 || side.ip == 0xFFFFFFFFu) return {};
  const std::set<uint32_t> taken = TakenAddresses(side);
  FreeAddressSearch found = FindFreeHostAddress(
      side.ip, side.gateway, [&](uint32_t ip) { return taken.count(ip) > 0; },
      m_addressProbe ? m_addressProbe : AddressProbe(PintTest));
  LogFreeAddressSearch(side, found);
  return found;
}

std::wstring CTollanDlg::FindFreeAddress() {
  FreeAddressSearch found = SearchFreeAddress(HostSideOf(nullptr));
  return found.address ? zq::AnsiToWide(zq::net::IpToString(*found.address)) : L"";
}

namespace {

struct FreeAddressFound {
  uintptr_t row_id = 0;
  HostSide side;
  FreeAddressSearch found;
};

}  // namespace

// Up to 253 echo probes of 200 ms each: the search runs on a worker and its
// result comes back as a message, so the window stays usable and closable.
bool CTollanDlg::AssignFreeAddress(int row) {
  DeviceRowStruct* record = GetRowRecord(row);
  if (record == nullptr) return false;
  if (m_bFindingFreeAddress) {
    DebugLog("AssignFreeAddress(): a search is under way\n");
    return false;
  }
  FreeAddressFound request;
  request.row_id = m_list.GetItemData(row);
  request.side = HostSideOf(record);
  const HostSide& side = request.side;
  std::set<uint32_t> taken;
  if (side.ip != 0 && side.ip != 0xFFFFFFFFu) taken = TakenAddresses(side);
  m_bFindingFreeAddress = true;
  const int run = ++m_nFreeAddressRun;
  // The worker owns what it uses: it may outlive the window by one probe.
  m_freeAddressWorker.Stop(0);
  m_freeAddressWorker.Start(
      "free-address", [window = Handle(), run, request, taken = std::move(taken),
                       probe = m_addressProbe ? m_addressProbe : AddressProbe(PintTest)](const zq::StopToken& stop) {
        auto result = std::make_unique<FreeAddressFound>(request);
        const HostSide& side = result->side;
        if (side.ip != 0 && side.ip != 0xFFFFFFFFu) {
          // A stop ends the search as a failed probe would; nobody reads that result.
          result->found = FindFreeHostAddress(
              side.ip, side.gateway, [&](uint32_t ip) { return taken.count(ip) > 0; },
              [&](uint32_t ip) { return stop.StopRequested() ? -1 : probe(ip); });
        }
        if (stop.StopRequested()) return;
        zq::ui::PostMessage(window, WM_FREE_ADDRESS_FOUND, run, 0, zq::ui::Payload::Own(std::move(result)));
      });
  return true;
}

void CTollanDlg::CancelFreeAddress() {
  ++m_nFreeAddressRun;
  m_bFindingFreeAddress = false;
  m_freeAddressQueue.clear();
  m_freeAddressWorker.Stop(0);  // the probe under way ends on its own; nothing waits for it
}

LRESULT CTollanDlg::OnFreeAddressFound(zq::ui::Message& message) {
  const FreeAddressFound* result = message.payload.Get<FreeAddressFound>();
  if (result == nullptr || static_cast<int>(message.wParam) != m_nFreeAddressRun || !m_bFindingFreeAddress) return 0;
  m_bFindingFreeAddress = false;
  LogFreeAddressSearch(result->side, result->found);
  const int row = RowOfId(result->row_id);
  // A row gone meanwhile (a new search) is given nothing; a batch goes on.
  // With no free address left, or no probe, later rows cannot get one either.
  if (row >= 0 && !ApplyFreeAddress(row, result->side, result->found)) m_freeAddressQueue.clear();
  AssignNextQueuedFreeAddress();
  return 0;
}

bool CTollanDlg::ApplyFreeAddress(int row, const HostSide& side, const FreeAddressSearch& found) {
  DeviceRowStruct* record = GetRowRecord(row);
  if (record == nullptr) return true;
  // The device keeps its address.
  if (found.probe_failed) {
    SetRowStatus(row, ProbeFailureText(found.probe_error));
    return false;
  }
  if (!found.address) {
    zq::ui::MessageBox(this, LangText("NO_FREE_ADDRESS"_key), LangText("CAPTION_ERROR"_key));
    return false;
  }
  const std::string address = zq::net::IpToString(*found.address);
  LanConfigStruct& lan = record->Entry.LANConfig;
  lan.DHCP = 0;
  CopyText(lan.IPAddress, address.c_str());
  const bool main_side = side.ip == InetAddr(m_szHostNet[kHostIp]);
  CopyText(lan.Netmask,
           (main_side ? zq::WideToAnsi(GetNetworkParam(kHostMask)) : zq::net::IpToString(side.mask)).c_str());
  CopyText(lan.Gateway,
           (main_side ? zq::WideToAnsi(GetNetworkParam(kHostGateway)) : zq::net::IpToString(side.gateway)).c_str());
  // A DNS server the host cannot name (it has none but its own loopback stub)
  // leaves the device's own: an empty or loopback DNS would cut the camera off.
  for (auto [field, index] : {std::pair{lan.DNS1, kHostDns1}, std::pair{lan.DNS2, kHostDns2}}) {
    const std::string dns = zq::WideToAnsi(GetNetworkParam(index));
    if (!dns.empty()) CopyText(field, sizeof(lan.DNS1), dns.c_str());
  }
  int result = SendLanConfig(record->TableIndex, &record->Entry, sizeof(record->Entry));
  if (result != 0) {
    LogSetFailed(*record, result);
    return true;
  }
  SetCellText(row, kColIp, zq::AnsiToWide(address));
  ReloginMovedDevice(row, record);
  return true;
}

bool CTollanDlg::AssignNextQueuedFreeAddress() {
  while (!m_freeAddressQueue.empty()) {
    const uintptr_t id = m_freeAddressQueue.front();
    m_freeAddressQueue.erase(m_freeAddressQueue.begin());
    const int row = RowOfId(id);
    if (row >= 0 && m_list.GetCheck(row) && AssignFreeAddress(row)) return true;
  }
  return false;
}

void CTollanDlg::OnAssignFreeAddress() {
  int row = m_list.GetNextSelected(-1);
  if (row >= 0) AssignFreeAddress(row);
}

// ---- checked devices ----

void CTollanDlg::OnBatchRestoreDefault() {
  if (!AskYesNo(*this, "MSGTIP11"_key)) return;
  int sent = 0;
  for (int row = 0; row < RowCount(); ++row) {
    DeviceRowStruct* record = GetRowRecord(row);
    if (record == nullptr || !m_list.GetCheck(row)) continue;
    int result = SendRestoreDefault(record->TableIndex, &record->Entry, sizeof(record->Entry));
    if (result != 0) {
      DebugLog("restore IPC %s failed. error = %ld\n", record->Entry.SerialNumber, static_cast<long>(result));
      continue;
    }
    ++sent;
  }
  if (sent == 0) zq::ui::MessageBox(this, LangText("MSGTIP14"_key), LangText("CAPTION_ERROR"_key));
}

void CTollanDlg::OnBatchDhcp() {
  if (m_list.GetItemCount(RC_ITEM_CHECKED) == 0) {
    zq::ui::MessageBox(this, LangText("MSGTIP15"_key), LangText("CAPTION_ERROR"_key));
    return;
  }
  for (int row = 0; row < RowCount(); ++row)
    if (m_list.GetCheck(row)) FillDefaultLan(row);
}

void CTollanDlg::OnBatchFreeAddress() {
  if (m_bFindingFreeAddress) {
    DebugLog("OnBatchFreeAddress(): a search is under way\n");
    return;
  }
  if (zq::ui::MessageBox(this, LangText("MSGTIP12"_key), LangText("TEXT21"_key), zq::ui::MB_YESNO) != zq::ui::IDYES)
    return;
  if (m_list.GetItemCount(RC_ITEM_CHECKED) == 0) {
    zq::ui::MessageBox(this, LangText("MSGTIP15"_key), LangText("CAPTION_ERROR"_key));
    return;
  }
  // One row after the other: each address is registered before the next search,
  // so consecutive rows get different addresses.
  m_freeAddressQueue.clear();
  for (int row = 0; row < RowCount(); ++row)
    if (m_list.GetCheck(row)) m_freeAddressQueue.push_back(m_list.GetItemData(row));
  AssignNextQueuedFreeAddress();
}

void CTollanDlg::OnBatchIp() {
  uint32_t ip = 0, mask = 0, gateway = 0;
  if (GetFirstAdapterAddress(&ip, &mask, &gateway) == 0) {
    zq::ui::MessageBox(this, LangText("PLEASE_SET_NETARD_IPV4"_key), LangText("CAPTION_ERROR"_key));
    return;
  }
  const uint32_t network = ToHostOrder(ip) & ToHostOrder(mask);
  const int rows = RowCount();
  const int checked = CheckBatchSelection();
  if (checked == 0) return;

  std::string start = zq::WideToAnsi(m_param.m_strDefaultFromIP);
  if (start == "0.0.0.0") start = FormatIpv4(network + 160);
  std::string host_mask = Trimmed(GetNetworkParam(kHostMask));
  std::string host_gateway = Trimmed(GetNetworkParam(kHostGateway));
  // The addresses offered are of the first card's network: its mask and gateway go
  // with them when the host's main network is another card's.
  const HostSide main = HostSideOf(nullptr);
  const HostSide side = HostSideFor(ip, main, zq::net::ListAdapters());
  if (side.ip != main.ip) {
    host_mask = zq::net::IpToString(side.mask);
    host_gateway = zq::net::IpToString(side.gateway);
  }
  std::string dns1 = Trimmed(GetNetworkParam(kHostDns1));
  std::string dns2 = Trimmed(GetNetworkParam(kHostDns2));
  if (UnsetAddress(host_gateway)) host_gateway = FormatIpv4(network + 1);
  if (UnsetAddress(dns1)) dns1 = kPublicDns1;
  if (UnsetAddress(dns2)) dns2 = kPublicDns2;

  CDialogIpSetting dlg;
  dlg.m_bShowRange = 1;
  dlg.m_nCount = checked;
  dlg.m_bDhcp = 0;
  CopyText(dlg.m_szIp, start.c_str());
  CopyText(dlg.m_szNetmask, host_mask.c_str());
  CopyText(dlg.m_szGateway, host_gateway.c_str());
  CopyText(dlg.m_szDns1, dns1.c_str());
  CopyText(dlg.m_szDns2, dns2.c_str());
  dlg.DoModal();
  if (dlg.m_bCancel != 0) return;

  uint32_t next = ParseIpv4(dlg.m_szIp).value_or(0);
  m_param.m_strDefaultFromIP = zq::AnsiToWide(dlg.m_szIp);
  m_param.Save();
  for (int row = 0; row < rows && row < RowCount(); ++row) {
    DeviceRowStruct* record = GetRowRecord(row);
    if (record == nullptr || !m_list.GetCheck(row)) continue;
    LanConfigStruct& lan = record->Entry.LANConfig;
    TakeDialogLan(dlg, &lan);
    CopyText(lan.IPAddress, FormatIpv4(next).c_str());
    int result = SendLanConfig(record->TableIndex, &record->Entry, sizeof(record->Entry));
    if (result != 0) {
      LogSetFailed(*record, result);
      break;
    }
    SetCellText(row, kColIp, zq::AnsiToWide(FieldText(lan.IPAddress)));
    ReloginMovedDevice(row, record);
    ++next;
  }
}

// ---- re-login ----

// A device takes a moment to move to its new address: a re-login that finds
// nobody there yet is tried again once a second for a while. Every try runs on a
// login worker; a tick leaves alone a device whose login has not answered yet.
void CTollanDlg::ReloginMovedDevice(int row, DeviceRowStruct* record) {
  const bool had_login = record->LoginHandle != 0 || IsLoginPending(row);
  ReloginDevice(row, record);
  if (!had_login) return;
  m_mapRelogin[FieldText(record->Entry.SerialNumber)] = kReloginTries;
  SetTimer(kTimerRelogin, 1000);
}

void CTollanDlg::OnReloginTimer() {
  for (auto it = m_mapRelogin.begin(); it != m_mapRelogin.end();) {
    int row = -1;
    for (int r = 0; r < RowCount() && row < 0; ++r) {
      DeviceRowStruct* record = GetRowRecord(r);
      if (record != nullptr && FieldText(record->Entry.SerialNumber) == it->first) row = r;
    }
    DeviceRowStruct* record = row < 0 ? nullptr : GetRowRecord(row);
    if (record == nullptr || record->LoginHandle > 0 || (!IsLoginPending(row) && it->second <= 0)) {
      it = m_mapRelogin.erase(it);
      continue;
    }
    if (!IsLoginPending(row)) {
      --it->second;
      LoginDevice(row, record);
    }
    ++it;
  }
  if (m_mapRelogin.empty()) KillTimer(kTimerRelogin);
}

// ---- boot-loader upgrade server ----

void CTollanDlg::OpenBootServerDialog() {
  if (!m_pBootServer) {
    m_pBootServer = std::make_unique<CBootServerDlg>(this, *this);
    m_pBootServer->CreateModeless(this);
  } else {
    m_pBootServer->RefreshAdapters();  // a card brought up since it was last shown
  }
  m_pBootServer->CentreOnParent();
  m_pBootServer->ShowWindow(SW_SHOW);
}

}  // namespace tollan
