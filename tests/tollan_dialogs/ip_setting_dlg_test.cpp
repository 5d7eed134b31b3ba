// The network settings dialog as the user meets it: the end of the run follows
// the start, DHCP disables the addresses, the conflict check and the OK checks.
#include "tollan/dialogs/ip_setting_dlg.h"

#include <gtest/gtest.h>
#include <wx/window.h>

#include <vector>

#include "tests/common/modal_helpers.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/discovery/ipv4.h"
#include "tollan/settings/language.h"

using tollan::operator""_key;

namespace {

using tollan::CDialogIpSetting;

TEST(IpSettingDialog, RunEndDhcpConflictCheckAndOk) {
  if (!e2e::WhyUnavailable().empty()) GTEST_SKIP() << e2e::WhyUnavailable();
  ASSERT_TRUE(e2e::StartUi());
  testui::MessageBoxes boxes;
  CDialogIpSetting dlg;
  dlg.m_bShowRange = 1;
  dlg.m_nCount = 10;
  std::snprintf(dlg.m_szIp, sizeof(dlg.m_szIp), "192.168.1.250");
  std::snprintf(dlg.m_szNetmask, sizeof(dlg.m_szNetmask), "255.255.0.0");
  std::snprintf(dlg.m_szGateway, sizeof(dlg.m_szGateway), "192.168.0.1");
  std::vector<uint32_t> probed;
  const uint32_t start = 0xC0A8010A;  // 192.168.1.10
  bool answered = false;
  testui::AnswerModal<CDialogIpSetting> answer([&](CDialogIpSetting& d) {
    answered = true;
    EXPECT_EQ(d.GetItemText(tollan::IDC_IP_END), L"192.168.2.3");
    EXPECT_TRUE(d.IsItemEnabled(tollan::IDC_STATIC_IP_END));
    EXPECT_EQ(d.GetItemText(tollan::IDC_IP_DNS1), L"");
    d.SetItemText(tollan::IDC_IP_FROM, L"192.168.1.10");
    EXPECT_EQ(d.GetItemText(tollan::IDC_IP_END), L"192.168.1.19");

    // The check runs beside the dialog; its result in red or green. An address
    // that could not be probed makes no "free" run.
    struct Check {
      int answer_of_third;  // the first two do not answer
      const char* key;
      wxColour colour;
      int no_conflict;
    } checks[] = {
        {1, "IP_CONFLICT", wxColour(255, 0, 0), 0},
        {-1, "IP_CHECK_NO_PROBE", wxColour(255, 0, 0), 0},
        {0, "IP_NOCONFLICT", wxColour(0, 255, 0), 1},
    };
    for (const Check& c : checks) {
      SCOPED_TRACE(c.key);
      probed.clear();
      d.m_probe = [&](uint32_t ip) {
        probed.push_back(ip);
        return ip == start + 2 ? c.answer_of_third : 0;
      };
      d.OnCheckConflict();
      ASSERT_TRUE(e2e::PumpInModal([&] { return !d.IsChecking(); }, 10000));
      const size_t probes = c.answer_of_third == 0 ? 10 : 3;
      ASSERT_EQ(probed.size(), probes);
      EXPECT_EQ(probed[2], start + 2);
      EXPECT_EQ(d.GetItemText(tollan::IDC_STATIC_CONFLICT), tollan::LangText(tollan::LangKey::Named(c.key)));
      EXPECT_EQ(d.m_bNoConflict, c.no_conflict);
      EXPECT_EQ(d.GetItem(tollan::IDC_STATIC_CONFLICT)->GetForegroundColour(), c.colour);
    }

    // Refused while the addresses are used: a gateway outside the subnet, a mask with a hole.
    for (const wchar_t* gateway_and_mask : {L"192.168.3.1|255.255.255.0", L"192.168.1.1|255.0.255.0"}) {
      std::wstring both = gateway_and_mask;
      d.SetItemText(tollan::IDC_IP_GATEWAY, both.substr(0, both.find(L'|')));
      d.SetItemText(tollan::IDC_IP_NETMASK, both.substr(both.find(L'|') + 1));
      boxes.texts.clear();
      d.OnBnClickedOk();
      ASSERT_EQ(boxes.texts.size(), 1u);
      EXPECT_EQ(boxes.texts[0], tollan::LangText("MSGTIP46"_key));
      EXPECT_EQ(d.m_bCancel, 1);
      EXPECT_STREQ(d.m_szIp, "192.168.1.250");
    }

    // With DHCP the disabled addresses are not checked, and go on as they are.
    d.SetItemCheck(tollan::IDC_CHECK_DHCP, 1);
    d.OnDhcp();
    for (int id : {tollan::IDC_IP_FROM, tollan::IDC_IP_END, tollan::IDC_IP_NETMASK, tollan::IDC_IP_GATEWAY,
                   tollan::IDC_IP_DNS1, tollan::IDC_IP_DNS2})
      EXPECT_FALSE(d.IsItemEnabled(id)) << id;
    d.SetItemText(tollan::IDC_IP_END, L"1.2.3.4");  // the end control is never read
    boxes.texts.clear();
    d.OnBnClickedOk();
    EXPECT_TRUE(boxes.texts.empty());
  });
  dlg.DoModal();
  ASSERT_TRUE(answered);
  EXPECT_EQ(dlg.m_bCancel, 0);
  EXPECT_EQ(dlg.m_bDhcp, 1);
  EXPECT_STREQ(dlg.m_szIp, "192.168.1.10");
  EXPECT_STREQ(dlg.m_szNetmask, "255.0.255.0");
  EXPECT_STREQ(dlg.m_szGateway, "192.168.1.1");
  EXPECT_STREQ(dlg.m_szDns1, "0.0.0.0");  // a blank address control reads as 0.0.0.0
}

// A device that reports no address (0.0.0.0 everywhere) can be switched to
// DHCP; without DHCP those addresses are refused.
TEST(IpSettingDialog, DeviceWithoutAddressCanTakeDhcp) {
  if (!e2e::WhyUnavailable().empty()) GTEST_SKIP() << e2e::WhyUnavailable();
  ASSERT_TRUE(e2e::StartUi());
  testui::MessageBoxes boxes;
  CDialogIpSetting dlg;
  for (char* field : {dlg.m_szIp, dlg.m_szNetmask, dlg.m_szGateway, dlg.m_szDns1, dlg.m_szDns2})
    std::snprintf(field, sizeof(dlg.m_szIp), "0.0.0.0");
  std::vector<std::wstring> said_without_dhcp;
  testui::AnswerModal<CDialogIpSetting> answer([&](CDialogIpSetting& d) {
    d.OnBnClickedOk();
    said_without_dhcp = boxes.texts;
    boxes.texts.clear();
    d.SetItemCheck(tollan::IDC_CHECK_DHCP, 1);
    d.OnDhcp();
    d.OnBnClickedOk();
  });
  dlg.DoModal();
  EXPECT_EQ(said_without_dhcp, std::vector<std::wstring>{tollan::LangText("MSGTIP46"_key)});
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(dlg.m_bCancel, 0);
  EXPECT_EQ(dlg.m_bDhcp, 1);
  EXPECT_STREQ(dlg.m_szIp, "0.0.0.0");
}

}  // namespace
