// The boot-loader server on a private network, flooded with device identifiers
// a host makes up, then asked by a real device (devsim's boot loader): the
// device is served and upgraded, the device list holds no more rows than the
// network has addresses, no two with the same address, and the log window
// keeps a tail of its lines.
#include <gtest/gtest.h>

#include <cwctype>
#include <set>
#include <string>

#include "tests/tollan_dialogs/network_fixture.h"
#include "tollan/settings/language.h"

using tollan::operator""_key;

namespace nettest {
namespace {

int RowWith(tollan::CReportCtrl& list, const std::wstring& uuid) {
  for (int r = 0; r < list.GetItemCount(); ++r)
    if (list.GetItemText(r, 0) == uuid) return r;
  return -1;
}

bool AddressesDistinct(tollan::CReportCtrl& list) {
  std::set<std::wstring> addresses;
  for (int r = 0; r < list.GetItemCount(); ++r) addresses.insert(list.GetItemText(r, 1));
  return static_cast<int>(addresses.size()) == list.GetItemCount();
}

// 10.92.0.2 to .254: the adapter's own .1 is never offered.
constexpr int kAddressesOfTheNetwork = 253;

TEST_F(BootServerOnPrivateNet, AFloodOfIdentifiersLocksNoDeviceOut) {
  // Every address free at once: the strangers are served as fast as they ask.
  tollan::CBootServerDlg* boot = StartFreeBootServer(92);
  if (IsSkipped()) return;
  ASSERT_NE(boot, nullptr);

  zq::net::Socket stranger = zq::net::Socket::Udp();
  ASSERT_TRUE(stranger.Bind(0, 0));
  const zq::net::Endpoint server{*zq::net::ParseIp("10.92.0.1"), tollan::kBootServerPort};
  const size_t flood = tollan::CBootServer::kMaxDevices + 300;
  for (size_t i = 0; i < flood; ++i) {
    const std::string text = "CMD_CODE=1;DEV_TYPE=IPCX;UUID=x" + std::to_string(i);
    stranger.SendTo(text.data(), text.size(), server);
    if (i % 8 == 7) e2e::PumpFor(50);  // below the server's rate
  }
  tollan::CReportCtrl& list = boot->DeviceList();
  const std::wstring last = L"x" + std::to_wstring(flood - 1);
  ASSERT_TRUE(e2e::PumpUntil([&] { return RowWith(list, last) >= 0; }, 30000));
  EXPECT_EQ(list.GetItemCount(), kAddressesOfTheNetwork);
  EXPECT_TRUE(AddressesDistinct(list));
  EXPECT_LT(RowWith(list, L"x0"), 0);

  StartDevices(2, {"--boot-loader", "--devices", "1", "--address", "10.92.0.2", "--serial", "BOOT00000001", "--type",
                   "IPCX", "--boot-step-ms", "50"});
  const std::wstring success = tollan::LangText("UPDATE_STATUS_SUCCESS"_key);
  ASSERT_TRUE(e2e::PumpUntil(
      [&] {
        int row = RowWith(list, L"BOOT00000001");
        return row >= 0 && list.GetItemText(row, 3) == success;
      },
      30000))
      << "the device was not served";
  EXPECT_EQ(list.GetItemCount(), kAddressesOfTheNetwork);
  EXPECT_TRUE(AddressesDistinct(list));

  // The log: at most its tail of lines, numbered on from the first.
  const std::wstring log = boot->GetItemText(tollan::IDC_EDIT_BOOT_LOG);
  size_t lines = 1;
  for (wchar_t c : log) lines += c == L'\n';
  EXPECT_LE(lines, static_cast<size_t>(tollan::CBootServerDlg::kLogLinesKept + tollan::CBootServerDlg::kLogLinesCut));
  EXPECT_GE(lines, static_cast<size_t>(tollan::CBootServerDlg::kLogLinesKept));
  const size_t last_line = log.rfind(L'\n');
  ASSERT_NE(last_line, std::wstring::npos);
  EXPECT_GT(std::stoul(log.substr(last_line + 1, 5)), flood);
  boot->OnStop();
}

// Boot loaders ask from the server's own port: the broadcast copy of each reply
// then reaches the server's socket too, and is no request.
TEST_F(BootServerOnPrivateNet, OwnReplyBroadcastsAreNoRequests) {
  tollan::CBootServerDlg* boot = StartFreeBootServer(93);
  if (IsSkipped()) return;
  ASSERT_NE(boot, nullptr);
  StartDevices(2, {"--boot-loader", "--devices", "1", "--address", "10.93.0.2", "--serial", "BOOT00000001", "--type",
                   "IPCX", "--boot-step-ms", "50", "--boot-source-port", std::to_string(tollan::kBootServerPort)});
  tollan::CReportCtrl& list = boot->DeviceList();
  const std::wstring success = tollan::LangText("UPDATE_STATUS_SUCCESS"_key);
  ASSERT_TRUE(e2e::PumpUntil(
      [&] {
        const int row = RowWith(list, L"BOOT00000001");
        return row >= 0 && list.GetItemText(row, 3) == success;
      },
      30000))
      << zq::WideToUtf8(boot->GetItemText(tollan::IDC_EDIT_BOOT_LOG));
  // Every datagram taken is logged as a line that starts with its sender: none came from the host itself.
  auto lines_from = [&](const std::wstring& sender) {
    const std::wstring log = boot->GetItemText(tollan::IDC_EDIT_BOOT_LOG);
    int count = 0;
    for (size_t at = 0; at < log.size();) {
      size_t end = log.find(L'\n', at);
      if (end == std::wstring::npos) end = log.size();
      const std::wstring line = log.substr(at, end - at);
      const size_t after = 6 + sender.size();  // past "%05u:" and the address
      count += line.size() > after && line.compare(6, sender.size(), sender) == 0 && !iswdigit(line[after]) ? 1 : 0;
      at = end + 1;
    }
    return count;
  };
  EXPECT_GT(lines_from(L"10.93.0.2"), 0);
  EXPECT_EQ(lines_from(L"10.93.0.1"), 0) << zq::WideToUtf8(boot->GetItemText(tollan::IDC_EDIT_BOOT_LOG));
  boot->OnStop();
}

}  // namespace
}  // namespace nettest
