// A batch of devices in their boot loader asking the server window at the same
// moment (devsim's boot loaders) on a private network where candidates are
// passed over: the adapter's own address lies among them and other hosts
// answer the probe. Every device gets an address of its own, fetches the clean
// firmware and finishes; the finished rows stay, and a finished device that
// asks again is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>
#include <string>

#include "devsim/boot_loader.h"
#include "tests/tollan_dialogs/network_fixture.h"
#include "tollan/settings/language.h"

using tollan::operator""_key;

namespace nettest {
namespace {

constexpr int kDevices = 10;

std::wstring Serial(int i) {
  const std::wstring n = std::to_wstring(i + 1);
  return L"BATCH" + std::wstring(7 - n.size(), L'0') + n;
}

int RowWith(tollan::CReportCtrl& list, const std::wstring& uuid) {
  for (int r = 0; r < list.GetItemCount(); ++r)
    if (list.GetItemText(r, 0) == uuid) return r;
  return -1;
}

TEST_F(BootServerOnPrivateNet, TenDevicesAtOnceGetDistinctAddressesAndKeepTheirOutcome) {
  // Hosts .1 to .5: Tollan on .5, the devices on .2, .3 and .4 answer echo requests.
  Open(5, 95);
  if (!zq::net::EchoSocket().valid()) GTEST_SKIP() << "no ICMP socket: addresses cannot be probed here";
  const std::string folder = MakeFolder("image");
  // Newer, but its name would add a DEV_IP to the reply.
  const std::string unfit = "firmware_IPCX_v2;DEV_IP=1.2.3.4.bin";
  std::ofstream(folder + "/" + unfit) << "other image";
  chmod((folder + "/" + unfit).c_str(), 0644);

  ASSERT_TRUE(net_->Enter(5));
  dlg_ = e2e::OpenMainWindow();
  ASSERT_NE(dlg_, nullptr);
  tollan::CBootServerDlg* boot = OpenBootServer(folder);
  ASSERT_NE(boot, nullptr);
  ASSERT_EQ(boot->ComboGetCurSelData(tollan::IDC_COMBO_BOOT_ADAPTER), *zq::net::ParseIp("10.95.0.5"));
  boot->OnStart();
  auto log = [&] { return boot->GetItemText(tollan::IDC_EDIT_BOOT_LOG); };
  ASSERT_TRUE(boot->IsServerRunning()) << zq::WideToUtf8(log());

  StartDevices(2, {"--boot-loader", "--devices", std::to_string(kDevices), "--address", "10.95.0.2", "--serial",
                   "BATCH0000001", "--type", "IPCX", "--boot-step-ms", "20"});
  tollan::CReportCtrl& list = boot->DeviceList();
  const std::wstring success = tollan::LangText("UPDATE_STATUS_SUCCESS"_key);
  auto all_done = [&] {
    for (int i = 0; i < kDevices; ++i) {
      const int row = RowWith(list, Serial(i));
      if (row < 0 || list.GetItemText(row, 3) != success) return false;
    }
    return true;
  };
  ASSERT_TRUE(e2e::PumpUntil(all_done, 60000)) << zq::WideToUtf8(log());

  std::set<std::wstring> addresses;
  for (int i = 0; i < kDevices; ++i) {
    const int row = RowWith(list, Serial(i));
    const std::wstring address = list.GetItemText(row, 1);
    EXPECT_TRUE(addresses.insert(address).second)
        << zq::WideToUtf8(Serial(i)) << " got " << zq::WideToUtf8(address) << ", given already";
    for (const wchar_t* passed_over : {L"10.95.0.3", L"10.95.0.4", L"10.95.0.5"}) EXPECT_NE(address, passed_over);
    EXPECT_EQ(list.GetItemText(row, 2), L"firmware_IPCX_v1.bin");
  }
  EXPECT_EQ(list.GetItemCount(), kDevices);

  // The file passed over is named once in the log, with the reason.
  const std::wstring told = tollan::LangFormat("BOOT_FIRMWARE_NAME_REFUSED"_key, {zq::Utf8ToWideLenient(unfit), L";"});
  const size_t first = log().find(told);
  EXPECT_NE(first, std::wstring::npos) << zq::WideToUtf8(log());
  EXPECT_EQ(log().find(told, first + 1), std::wstring::npos);

  // A finished device asking again is refused, with the address it was given; its row stays.
  ASSERT_TRUE(net_->Enter(2));
  zq::net::Socket device = zq::net::Socket::Udp();
  const bool bound = device.Bind(*zq::net::ParseIp("10.95.0.2"), 0);
  ASSERT_TRUE(net_->Enter(5));
  ASSERT_TRUE(bound);
  const std::string again = "CMD_CODE=1;DEV_TYPE=IPCX;UUID=BATCH0000001";
  device.SendTo(again.data(), again.size(), {*zq::net::ParseIp("10.95.0.5"), tollan::kBootServerPort});
  std::map<std::string, std::string> reply;
  ASSERT_TRUE(e2e::PumpUntil(
      [&] {
        char text[1024];
        zq::net::Endpoint from;
        const int n = device.RecvFrom(text, sizeof(text), &from, 0);
        if (n > 0) reply = devsim::ParseBootFields(std::string(text, static_cast<size_t>(n)));
        return reply["UUID"] == "BATCH0000001";
      },
      10000));
  EXPECT_EQ(reply["RESULT"], "-1");
  EXPECT_EQ(zq::Utf8ToWideLenient(reply["DEV_IP"]), list.GetItemText(RowWith(list, Serial(0)), 1));
  EXPECT_EQ(list.GetItemCount(), kDevices);
  EXPECT_TRUE(all_done());
  boot->OnStop();
}

}  // namespace
}  // namespace nettest
