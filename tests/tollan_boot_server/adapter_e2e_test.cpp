// The boot-loader server on a host with two cards and the default route on the
// card the devices are not on, as desktops have it: the replies and the firmware
// leave by the chosen card, a device first answered on the other card is given
// an address of the chosen one, and cards brought up later are offered.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <wx/ctrlsub.h>

#include <string>
#include <utility>
#include <vector>

#include "devsim/boot_loader.h"
#include "tests/tollan_dialogs/network_fixture.h"
#include "tollan/settings/language.h"

using tollan::operator""_key;

namespace nettest {
namespace {

// A device's socket on host 2 that tells the unicast copy of a reply from the broadcast one.
class DeviceSocket {
 public:
  explicit DeviceSocket(e2e::PrivateNet& net) {
    if (!net.Enter(2)) return;
    sock_ = zq::net::Socket::Udp();
    int on = 1;
    ok_ = sock_.SetBroadcast(true) && sock_.Bind(0, 0) &&
          setsockopt(sock_.fd(), IPPROTO_IP, IP_PKTINFO, &on, sizeof(on)) == 0;
    ok_ = net.Enter(1) && ok_;
  }
  bool ok() const { return ok_; }
  // Broadcasts the request; the replies (their destination address and text) that
  // came within the time, once a unicast and a broadcast copy are both in.
  std::vector<std::pair<std::string, std::string>> Ask(const std::string& request) {
    sock_.SendTo(request.data(), request.size(), {0xFFFFFFFFu, tollan::kBootServerPort});
    std::vector<std::pair<std::string, std::string>> replies;
    bool broadcast = false, unicast = false;
    e2e::PumpUntil(
        [&] {
          char text[1024], control[256];
          iovec iov{text, sizeof(text)};
          msghdr msg{};
          msg.msg_iov = &iov;
          msg.msg_iovlen = 1;
          msg.msg_control = control;
          msg.msg_controllen = sizeof(control);
          const ssize_t n = recvmsg(sock_.fd(), &msg, MSG_DONTWAIT);
          if (n <= 0) return false;
          std::string to;
          for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
              to = zq::net::IpToString(reinterpret_cast<in_pktinfo*>(CMSG_DATA(c))->ipi_addr.s_addr);
          const std::string body(text, static_cast<size_t>(n));
          if (body.rfind("CMD_CODE=2;", 0) != 0) return false;  // its own request, looped back
          replies.emplace_back(to, body);
          (to == "255.255.255.255" ? broadcast : unicast) = true;
          return broadcast && unicast;
        },
        10000);
    return replies;
  }

 private:
  zq::net::Socket sock_;
  bool ok_ = false;
};

class TwoCards : public BootServerOnPrivateNet {
 protected:
  // Host 1 gets a second card (a lower address, so it comes first and is
  // preselected: the adapters come in the order of their addresses read as
  // little-endian numbers, the last octet first; its other end, alone in the bridge's namespace, hears nothing)
  // holding the default route; the device on host 2 has an address
  // off every network of host 1 and reaches it on the wire.
  void Wire(int subnet) {
    Open(2, subnet);
    const std::string h1 = net_->name() + "-1", h2 = net_->name() + "-2", br = net_->name() + "-br";
    for (const std::vector<std::string>& cmd : std::vector<std::vector<std::string>>{
             {"ip", "-n", h1, "link", "add", "eth1", "type", "veth", "peer", "name", "h1eth1", "netns", br},
             {"ip", "-n", br, "link", "set", "h1eth1", "up"},
             {"ip", "-n", h1, "addr", "add", "10.3.0.1/24", "dev", "eth1"},
             {"ip", "-n", h1, "link", "set", "eth1", "up"},
             {"ip", "-n", h1, "route", "add", "default", "via", "10.3.0.254", "dev", "eth1"},
             {"ip", "-n", h2, "addr", "flush", "dev", "eth0"},
             {"ip", "-n", h2, "addr", "add", device_ + "/24", "dev", "eth0"},
             {"ip", "-n", h2, "route", "add", "default", "dev", "eth0"},
         })
      ASSERT_TRUE(RunToEnd(cmd)) << cmd[3] << " " << cmd[4];
  }
  static void Choose(tollan::CBootServerDlg* boot, const std::string& adapter) {
    boot->ComboSelectByData(tollan::IDC_COMBO_BOOT_ADAPTER, *zq::net::ParseIp(adapter));
  }
  static std::wstring Log(tollan::CBootServerDlg* boot) { return boot->GetItemText(tollan::IDC_EDIT_BOOT_LOG); }

  std::string device_ = "192.168.93.10";
};

TEST_F(TwoCards, RepliesAndFirmwareLeaveByTheChosenCardAndOnlyItsAddressesAreOffered) {
  Wire(93);
  std::string image;
  for (int i = 0; i < 1500; ++i) image += static_cast<char>('a' + i % 26);
  const std::string folder = MakeFolder(image);
  OpenTollan(0);
  tollan::CBootServerDlg* boot = OpenBootServer(folder);
  ASSERT_NE(boot, nullptr);
  boot->Server().SetProbe([](uint32_t) { return 0; });
  ASSERT_EQ(boot->ComboGetCurSelData(tollan::IDC_COMBO_BOOT_ADAPTER), *zq::net::ParseIp("10.3.0.1"));
  DeviceSocket device(*net_);
  ASSERT_TRUE(device.ok());

  // Answered first on the preselected card, which the default route holds.
  boot->OnStart();
  ASSERT_TRUE(boot->IsServerRunning()) << zq::WideToUtf8(Log(boot));
  device.Ask("CMD_CODE=1;DEV_TYPE=IPCX;UUID=MOVED0001");
  tollan::CReportCtrl& list = boot->DeviceList();
  ASSERT_TRUE(e2e::PumpUntil([&] { return list.GetItemCount() == 1; }, 10000));
  EXPECT_EQ(list.GetItemText(0, 1).rfind(L"10.3.0.", 0), 0u);
  boot->OnStop();

  // The camera card chosen: both copies of each reply reach the device, with an
  // address of that card's network, the one it was first given or not.
  Choose(boot, "10.93.0.1");
  boot->OnStart();
  ASSERT_TRUE(boot->IsServerRunning()) << zq::WideToUtf8(Log(boot));
  for (const char* uuid : {"MOVED0001", "NEW0001"}) {
    SCOPED_TRACE(uuid);
    const auto replies = device.Ask(std::string("CMD_CODE=1;DEV_TYPE=IPCX;UUID=") + uuid);
    std::vector<std::string> copies;
    for (const auto& [to, text] : replies) {
      copies.push_back(to == "255.255.255.255" ? "broadcast" : to == device_ ? "unicast" : to);
      auto f = devsim::ParseBootFields(text);
      EXPECT_EQ(f["RESULT"], "0") << text;
      EXPECT_EQ(f["TFTP_SERVER"], "10.93.0.1") << text;
      EXPECT_EQ(f["FIRMWARE_FILE"], "firmware_IPCX_v1.bin") << text;
      EXPECT_EQ(f["DEV_IP"].rfind("10.93.0.", 0), 0u) << text;
    }
    EXPECT_EQ(copies, (std::vector<std::string>{"unicast", "broadcast"}));
  }

  // A device in its boot loader fetches its firmware from the chosen card and finishes.
  StartDevices(2, {"--boot-loader", "--devices", "1", "--address", device_, "--serial", "BOOT00000093", "--type",
                   "IPCX", "--boot-step-ms", "20"});
  const std::wstring success = tollan::LangText("UPDATE_STATUS_SUCCESS"_key);
  auto row_of = [&](const std::wstring& uuid) {
    for (int r = 0; r < list.GetItemCount(); ++r)
      if (list.GetItemText(r, 0) == uuid) return r;
    return -1;
  };
  ASSERT_TRUE(e2e::PumpUntil(
      [&] {
        const int row = row_of(L"BOOT00000093");
        return row >= 0 && list.GetItemText(row, 3) == success;
      },
      30000))
      << zq::WideToUtf8(Log(boot));
  EXPECT_EQ(list.GetItemText(row_of(L"BOOT00000093"), 1).rfind(L"10.93.0.", 0), 0u);
  EXPECT_EQ(list.GetItemText(row_of(L"MOVED0001"), 1).rfind(L"10.93.0.", 0), 0u);
  EXPECT_EQ(Log(boot).find(tollan::CBootServerDlg::ErrorLine(L"")), std::wstring::npos) << zq::WideToUtf8(Log(boot));
  boot->OnStop();
}

// A card brought up after the window was made is offered when the window is
// shown again, at Start and at Stop (while the server runs the list stays as
// it was); a chosen card that went away is chosen no more.
TEST_F(TwoCards, CardsBroughtUpLaterAreOffered) {
  Wire(94);
  const std::string folder = MakeFolder("image");
  OpenTollan(0);
  tollan::CBootServerDlg* boot = OpenBootServer(folder);
  ASSERT_NE(boot, nullptr);
  auto listed = [&] {
    std::vector<std::wstring> texts;
    auto* combo = boot->GetItem(tollan::IDC_COMBO_BOOT_ADAPTER);
    if (auto* choice = dynamic_cast<wxItemContainer*>(combo))
      for (unsigned i = 0; i < choice->GetCount(); ++i) texts.push_back(choice->GetString(i).ToStdWstring());
    return texts;
  };
  EXPECT_EQ(listed(), (std::vector<std::wstring>{L"10.3.0.1", L"10.94.0.1"}));
  Choose(boot, "10.94.0.1");
  const std::string h1 = net_->name() + "-1", br = net_->name() + "-br";
  auto card = [&](const std::string& name, const std::string& address) {
    return RunToEnd({"ip", "-n", h1, "link", "add", name, "type", "veth", "peer", "name", "h1" + name, "netns", br}) &&
           RunToEnd({"ip", "-n", br, "link", "set", "h1" + name, "up"}) &&
           RunToEnd({"ip", "-n", h1, "addr", "add", address + "/24", "dev", name}) &&
           RunToEnd({"ip", "-n", h1, "link", "set", name, "up"});
  };
  ASSERT_TRUE(card("eth2", "10.200.0.1"));
  boot->OnClose();
  dlg_->OnSysCommand(tollan::ID_AUTO_UPGRADE);  // shown again from the window menu
  EXPECT_EQ(listed(), (std::vector<std::wstring>{L"10.3.0.1", L"10.94.0.1", L"10.200.0.1"}));
  EXPECT_EQ(boot->ComboGetCurSelData(tollan::IDC_COMBO_BOOT_ADAPTER), *zq::net::ParseIp("10.94.0.1"));

  ASSERT_TRUE(card("eth3", "10.201.0.1"));
  boot->OnStart();
  const std::vector<std::wstring> four = {L"10.3.0.1", L"10.94.0.1", L"10.200.0.1", L"10.201.0.1"};
  EXPECT_EQ(listed(), four);
  ASSERT_TRUE(boot->IsServerRunning());
  ASSERT_TRUE(card("eth4", "10.202.0.1"));  // brought up while it runs
  boot->RefreshAdapters();
  EXPECT_EQ(listed(), four);
  boot->OnStop();
  ASSERT_FALSE(boot->IsServerRunning());
  EXPECT_EQ(listed(),
            (std::vector<std::wstring>{L"10.3.0.1", L"10.94.0.1", L"10.200.0.1", L"10.201.0.1", L"10.202.0.1"}));
  EXPECT_EQ(boot->ComboGetCurSelData(tollan::IDC_COMBO_BOOT_ADAPTER), *zq::net::ParseIp("10.94.0.1"));

  // The chosen card goes: none is chosen, and a start says so instead of serving another network.
  Choose(boot, "10.200.0.1");
  ASSERT_TRUE(RunToEnd({"ip", "-n", h1, "link", "del", "eth2"}));
  boot->SetItemText(tollan::IDC_EDIT_BOOT_LOG, L"");
  boot->OnStart();
  EXPECT_LT(boot->ComboGetCurSel(tollan::IDC_COMBO_BOOT_ADAPTER), 0);
  EXPECT_FALSE(boot->IsTftpServing());
  EXPECT_NE(Log(boot).find(tollan::CBootServerDlg::ErrorLine(tollan::LangText("BOOT_TFTP_NO_ADAPTER"_key))),
            std::wstring::npos)
      << zq::WideToUtf8(Log(boot));
  boot->OnStop();
}

}  // namespace
}  // namespace nettest
