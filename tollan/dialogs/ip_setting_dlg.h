// The network settings dialog (template 129): start address, mask, gateway, two
// DNS servers and DHCP, for one device or a run of consecutive addresses whose
// end it shows and whose addresses it can probe for conflicts. It keeps the
// setting-dialog contract: m_bCancel stays 1 until OK accepts the input, and the
// five texts are both its inputs and its results.
//
// Threads: UI thread, except the conflict check's probes, which run on a worker
// of their own (one probe can take 200 ms, a run of hundreds of addresses
// minutes) and tell the dialog of their progress by posted messages. OK, Cancel,
// a new start address or the dialog's end cancel a check under way without
// waiting for it.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/thread.h"
#include "tollan/dialogs/ip_range.h"
#include "tollan/settings/lang_key.h"
#include "tollan/widgets/xdlg.h"

namespace tollan {

constexpr int IDD_DIALOG_IP_SETTING = 129;
constexpr int IDC_CHECK_DHCP = 1002;
constexpr int IDC_STATIC_CONFLICT = 1089;
constexpr int IDC_STATIC_IP_FROM = 1135;
constexpr int IDC_STATIC_NETMASK = 1136;
constexpr int IDC_STATIC_GATEWAY = 1137;
constexpr int IDC_STATIC_DNS1 = 1138;
constexpr int IDC_STATIC_DNS2 = 1139;
constexpr int IDC_STATIC_IP_END = 1140;
constexpr int IDC_IP_FROM = 1141;
constexpr int IDC_IP_NETMASK = 1142;
constexpr int IDC_IP_DNS1 = 1143;
constexpr int IDC_IP_GATEWAY = 1144;
constexpr int IDC_IP_DNS2 = 1145;
constexpr int IDC_IP_END = 1146;
constexpr int IDC_BTN_CHECK_CONFLICT = 3;

class CDialogIpSetting : public CXDlg {
 public:
  explicit CDialogIpSetting(wxWindow* parent = nullptr);
  ~CDialogIpSetting() override;

  BOOL OnInitDialog() override;
  void OnOK() override { OnBnClickedOk(); }
  void OnCancel() override;
  void OnBnClickedOk();
  void OnCheckConflict();
  void OnDhcp();
  void OnIpChanged();

  uint8_t m_bCancel = 1;
  uint8_t m_bShowRange = 0;
  int m_nCount = 1;
  int m_bDhcp = 0;
  char m_szIp[256] = {};
  char m_szNetmask[256] = {};
  char m_szGateway[256] = {};
  char m_szDns1[256] = {};
  char m_szDns2[256] = {};
  int m_bNoConflict = 0;

  // The probe of the conflict check (host-order address; 1 when it answered, 0
  // when not, -1 when it could not be made). Called on the check's worker.
  std::function<int(uint32_t)> m_probe;
  // Whether a conflict check is under way.
  bool IsChecking() const { return m_bChecking; }

 private:
  void CancelCheck();
  void OnCheckProgress(int run, int index);
  void OnCheckDone(int run, const ConflictCheck& result);
  // An address control's value: blank reads as 0.0.0.0, anything else must be an address.
  std::optional<uint32_t> ReadAddress(int id) const;
  void ShowAddress(int id, const char* text);
  void ShowCheckResult(LangKey key, bool ok);

  zq::WorkerThread m_check;
  int m_nCheckRun = 0;  // the check whose messages count; older ones are dropped
  bool m_bChecking = false;
};

}  // namespace tollan
