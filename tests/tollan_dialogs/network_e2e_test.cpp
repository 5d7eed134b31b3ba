// Network address commands and the boot-loader server against devsim on a
// private network, with Tollan's windows under Xvfb.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "devsim/boot_loader.h"
#include "platform/codepage.h"
#include "platform/net.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tests/common/modal_helpers.h"
#include "tests/tollan_dialogs/network_fixture.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/boot_server/boot_server_dlg.h"
#include "tollan/dialogs/ip_setting_dlg.h"
#include "tollan/dialogs/probe_failure.h"
#include "tollan/discovery/host_network.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"

using tollan::operator""_key;

namespace nettest {
namespace {

TEST_F(NetworkOnPrivateNet, ModifiedAddressIsServedAndTheRowLogsInAgain) {
  Open(2, 81);
  // The device's host owns the new address, as the device will once it moves.
  ASSERT_TRUE(RunToEnd({"ip", "-n", net_->name() + "-2", "addr", "add", "10.81.0.50/16", "dev", "eth0"}));
  StartDevices(2, {"--devices", "3", "--address", "10.81.0.2", "--serial", "NET00000001", "--no-rtsp"});
  OpenTollan(3);
  const int row = RowOf("NET00000002");
  ASSERT_GE(row, 0);
  const int old_handle = dlg_->GetRowRecord(row)->LoginHandle;
  dlg_->DeviceList().SetItemStates(row, tollan::RC_ITEM_SELECTED);

  testui::AnswerModal<tollan::CDialogIpSetting> answer([](tollan::CDialogIpSetting& d) {
    EXPECT_EQ(d.GetItemText(tollan::IDC_IP_FROM), L"10.81.0.2");
    d.SetItemText(tollan::IDC_IP_FROM, L"10.81.0.50");
    d.SetItemText(tollan::IDC_IP_NETMASK, L"255.255.0.0");
    d.SetItemText(tollan::IDC_IP_GATEWAY, L"10.81.0.1");
    d.OnBnClickedOk();
  });
  dlg_->OnModifyIp();
  EXPECT_EQ(dlg_->DeviceList().GetItemText(row, tollan::kColIp), L"10.81.0.50");
  ASSERT_TRUE(e2e::PumpUntil(
      [&] {
        const tollan::DeviceRowStruct* r = dlg_->GetRowRecord(row);
        return r->LoginHandle > 0 && r->LoginHandle != old_handle && r->Online;
      },
      15000));
  EXPECT_EQ(RowOf("NET00000002"), row);  // the row keeps its place
  EXPECT_EQ(dlg_->RowCount(), 3);
  EXPECT_EQ(dlg_->DeviceList().GetItemText(row, tollan::kColIp), L"10.81.0.50");
  // The device answers searches with its new address.
  ASSERT_TRUE(DeviceReportsDhcp("NET00000002", 0));
  tollan::IpcSearchStruct entry;
  for (int i = 0; i < dlg_->SearchTable().Count(); ++i) {
    if (dlg_->SearchTable().CopyEntry(i, &entry) && std::string("NET00000002") == entry.SerialNumber) {
      EXPECT_STREQ(entry.LANConfig.IPAddress, "10.81.0.50");
    }
  }
}

TEST_F(NetworkOnPrivateNet, DhcpAndRestoreDefaultsReachTheCheckedDevice) {
  Open(2, 82);
  StartDevices(2, {"--devices", "2", "--address", "10.82.0.2", "--serial", "DHC00000001", "--no-rtsp"});
  OpenTollan(2);
  testui::MessageBoxes boxes;
  // Nothing checked: the restore is confirmed, then nothing was sent.
  dlg_->OnBatchRestoreDefault();
  ASSERT_EQ(boxes.texts.size(), 2u);
  EXPECT_EQ(boxes.texts[1], tollan::LangText("MSGTIP14"_key));
  dlg_->OnBatchDhcp();
  EXPECT_EQ(boxes.texts.back(), tollan::LangText("MSGTIP15"_key));

  dlg_->DeviceList().SetCheck(RowOf("DHC00000001"), TRUE);
  dlg_->OnBatchDhcp();
  ASSERT_TRUE(DeviceReportsDhcp("DHC00000001", 1));
  ASSERT_TRUE(DeviceReportsDhcp("DHC00000002", 0));

  ASSERT_TRUE(e2e::PumpUntil([&] { return e2e::OnlineRows(*dlg_) == 2; }, 20000));
  dlg_->DeviceList().SetCheck(RowOf("DHC00000001"), TRUE);
  boxes.texts.clear();
  dlg_->OnBatchRestoreDefault();
  EXPECT_EQ(boxes.texts.size(), 1u);  // the confirmation only
  ASSERT_TRUE(DeviceReportsDhcp("DHC00000001", 0));
}

TEST_F(NetworkOnPrivateNet, FreeAddressSkipsListedAndAnsweringHosts) {
  Open(3, 83);  // host 3 answers echo requests and is no device
  StartDevices(2, {"--devices", "1", "--address", "10.83.0.2", "--serial", "FRE00000001", "--no-rtsp"});
  OpenTollan(1);
  EXPECT_EQ(dlg_->FindFreeAddress(), L"10.83.0.4");
  EXPECT_EQ(dlg_->GetNetworkParam(tollan::kHostIp), L"10.83.0.1");
  EXPECT_EQ(dlg_->GetNetworkParam(5), L"");
  // The command probes on its worker, the window handling events meanwhile.
  bool ran = false;
  dlg_->DeviceList().SetItemStates(0, tollan::RC_ITEM_SELECTED);
  dlg_->OnAssignFreeAddress();
  EXPECT_TRUE(dlg_->IsFindingFreeAddress());
  dlg_->CallAfter([&] { ran = true; });
  ASSERT_TRUE(e2e::PumpUntil([&] { return ran; }, 10000));
  ASSERT_TRUE(SearchEnds());
  EXPECT_EQ(dlg_->DeviceList().GetItemText(0, tollan::kColIp), L"10.83.0.4");
}

TEST_F(NetworkOnPrivateNet, NoFreeAddressAndNoProbeAreToldOnce) {
  Open(2, 86);
  StartDevices(2, {"--devices", "2", "--address", "10.86.0.2", "--serial", "NFA00000001", "--no-rtsp"});
  OpenTollan(2);
  const int first = RowOf("NFA00000001"), second = RowOf("NFA00000002");
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  struct Case {
    const char* name;
    int probe;            // what every echo probe gives
    int error;            // the errno a probe that could not be made leaves
    const char* message;  // the one message box after the confirmation, or null
  };
  // A probe that could not be made says why in the first checked row: the
  // permission text for a permission error only.
  const Case cases[] = {
      {"every address answers", 1, 0, "NO_FREE_ADDRESS"},
      {"no ICMP permission", -1, EACCES, nullptr},
      {"no route to the network", -1, ENETUNREACH, nullptr},
      {"another error", -1, EIO, nullptr},
  };
  const std::wstring no_permission = tollan::LangText("FREE_ADDRESS_NO_PROBE"_key);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dlg_->SetAddressProbe([&c](uint32_t) {
      errno = c.error;
      return c.probe;
    });
    const std::wstring first_before = dlg_->DeviceList().GetItemText(first, tollan::kColState);
    const std::wstring second_before = dlg_->DeviceList().GetItemText(second, tollan::kColState);
    dlg_->DeviceList().SetCheck(first, TRUE);
    dlg_->DeviceList().SetCheck(second, TRUE);
    testui::MessageBoxes boxes;
    dlg_->OnBatchFreeAddress();
    ASSERT_TRUE(SearchEnds());
    ASSERT_GE(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], tollan::LangText("MSGTIP12"_key));
    if (c.message != nullptr) {
      ASSERT_EQ(boxes.texts.size(), 2u);
      EXPECT_EQ(boxes.texts[1], tollan::LangText(tollan::LangKey::Named(c.message)));
    } else {
      EXPECT_EQ(boxes.texts.size(), 1u);
    }
    const std::wstring status = dlg_->DeviceList().GetItemText(first, tollan::kColState);
    if (c.probe >= 0) {
      EXPECT_EQ(status, first_before);
    } else if (c.error == EACCES) {
      EXPECT_EQ(status, no_permission);
    } else {
      EXPECT_EQ(status, tollan::ProbeFailureText(c.error));
      EXPECT_EQ(status.find(no_permission), std::wstring::npos);
      EXPECT_NE(status.find(std::to_wstring(c.error)), std::wstring::npos);  // the system's own number
    }
    EXPECT_EQ(dlg_->DeviceList().GetItemText(second, tollan::kColState), second_before);
    EXPECT_EQ(dlg_->DeviceList().GetItemText(first, tollan::kColIp), L"10.86.0.2");
    EXPECT_EQ(dlg_->DeviceList().GetItemText(second, tollan::kColIp), L"10.86.0.2");
  }
  // The single-row command tells the same (the probe of the last case).
  dlg_->DeviceList().SetItemText(second, tollan::kColState, L"");
  dlg_->DeviceList().SetItemStates(second, tollan::RC_ITEM_SELECTED);
  dlg_->OnAssignFreeAddress();
  ASSERT_TRUE(SearchEnds());
  EXPECT_EQ(dlg_->DeviceList().GetItemText(second, tollan::kColState), tollan::ProbeFailureText(EIO));

  // Every address free: the checked rows, in list order, get consecutive ones,
  // each search run after the one before was registered.
  dlg_->SetAddressProbe([](uint32_t) { return 0; });
  dlg_->DeviceList().SetCheck(first, TRUE);
  dlg_->DeviceList().SetCheck(second, TRUE);
  {
    testui::MessageBoxes boxes;
    dlg_->OnBatchFreeAddress();
    ASSERT_TRUE(e2e::PumpUntil(
        [&] { return dlg_->DeviceList().GetItemText(std::max(first, second), tollan::kColIp) != L"10.86.0.2"; },
        20000));
    ASSERT_TRUE(SearchEnds());
    EXPECT_EQ(boxes.texts.size(), 1u);  // the confirmation only
  }
  EXPECT_EQ(dlg_->DeviceList().GetItemText(std::min(first, second), tollan::kColIp), L"10.86.0.3");
  EXPECT_EQ(dlg_->DeviceList().GetItemText(std::max(first, second), tollan::kColIp), L"10.86.0.4");
  dlg_->SetAddressProbe({});
}

// A desktop with two cards, the default route on the office card: a camera heard
// on the other card is given an address, mask and gateway of that card's network,
// where the host still reaches it, never one of the office network.
TEST_F(NetworkOnPrivateNet, FreeAddressIsOnTheNetworkOfTheCardTheDeviceAnsweredOn) {
  Open(2, 97);
  const std::string host = net_->name() + "-1";
  for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
           {"ip", "-n", host, "link", "add", "office", "type", "veth", "peer", "name", "office-peer"},
           {"ip", "-n", host, "addr", "add", "172.30.97.5/24", "dev", "office"},
           {"ip", "-n", host, "link", "set", "office-peer", "up"},
           {"ip", "-n", host, "link", "set", "office", "up"},
           {"ip", "-n", host, "route", "add", "default", "via", "172.30.97.1", "dev", "office"}})
    ASSERT_TRUE(RunToEnd(step));
  // The device's host owns the new address, as the device will once it moves.
  ASSERT_TRUE(RunToEnd({"ip", "-n", net_->name() + "-2", "addr", "add", "10.97.0.3/16", "dev", "eth0"}));
  StartDevices(2, {"--devices", "1", "--address", "10.97.0.2", "--serial", "TWO00000001", "--no-rtsp"});
  OpenTollan(1);
  ASSERT_EQ(dlg_->GetNetworkParam(tollan::kHostIp), L"172.30.97.5");  // the office card is the main one
  dlg_->SetAddressProbe([](uint32_t) { return 0; });                  // every address is free
  const int row = RowOf("TWO00000001");
  ASSERT_GE(row, 0);
  dlg_->DeviceList().SetItemStates(row, tollan::RC_ITEM_SELECTED);
  dlg_->OnAssignFreeAddress();
  ASSERT_TRUE(SearchEnds());
  EXPECT_EQ(dlg_->DeviceList().GetItemText(row, tollan::kColIp), L"10.97.0.3");
  EXPECT_TRUE(DeviceReports("TWO00000001", [](const tollan::LanConfigStruct& lan) {
    return std::string(lan.IPAddress) == "10.97.0.3" && std::string(lan.Netmask) == "255.255.0.0" &&
           std::string(lan.Gateway) == "10.97.0.1";
  }));
  // Still reached there: it logs in again at its new address.
  ASSERT_TRUE(e2e::PumpUntil([&] { return e2e::OnlineRows(*dlg_) == 1; }, 20000));
  dlg_->SetAddressProbe({});

  // The range dialog offers addresses of the first card: its mask and gateway with them.
  dlg_->DeviceList().SetCheck(row, TRUE);
  std::wstring mask, gateway;
  testui::AnswerModal<tollan::CDialogIpSetting> answer([&](tollan::CDialogIpSetting& d) {
    mask = d.GetItemText(tollan::IDC_IP_NETMASK);
    gateway = d.GetItemText(tollan::IDC_IP_GATEWAY);
    d.OnCancel();
  });
  dlg_->OnBatchIp();
  EXPECT_EQ(mask, L"255.255.0.0");
  EXPECT_EQ(gateway, L"10.97.0.1");
}

// A host whose resolv.conf names a local stub resolver: cameras are given the
// servers other hosts can ask, never the stub's loopback address, by the
// free-address command and by the range dialog's offer; with no such server the
// device keeps its own.
TEST_F(NetworkOnPrivateNet, CamerasAreNeverGivenTheHostsLoopbackDns) {
  Open(2, 90);
  StartDevices(2, {"--devices", "2", "--address", "10.90.0.2", "--serial", "DNS00000001", "--no-rtsp"});
  OpenTollan(2);
  const std::string dir = zq::PrivateTempFolder();
  auto resolv_conf = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir + "/" + name) << text;
    return zq::net::DnsSources{dir + "/" + name, {dir + "/no-stub-servers.conf"}};
  };
  const zq::net::DnsSources stub_and_server =
      resolv_conf("stub-and-server.conf", "nameserver 127.0.0.53\nnameserver 192.0.2.53\n");
  const zq::net::DnsSources stub_only = resolv_conf("stub-only.conf", "nameserver 127.0.0.53\n");
  dlg_->SetAddressProbe([](uint32_t) { return 0; });  // every address is free
  auto assign_free_address = [&](const std::string& serial) {
    ASSERT_TRUE(e2e::PumpUntil([&] { return RowOf(serial) >= 0; }, 10000));
    dlg_->DeviceList().SetItemStates(RowOf(serial), tollan::RC_ITEM_SELECTED);
    dlg_->OnAssignFreeAddress();
    ASSERT_TRUE(SearchEnds());
  };
  auto dns_is = [](const char* dns1, const char* dns2) {
    return [=](const tollan::LanConfigStruct& lan) {
      return std::string(lan.DNS1) == dns1 && std::string(lan.DNS2) == dns2;
    };
  };

  dlg_->SetDnsSources(stub_and_server);
  assign_free_address("DNS00000001");
  EXPECT_TRUE(DeviceReports("DNS00000001", dns_is("192.0.2.53", "")));
  dlg_->SetDnsSources(stub_only);
  assign_free_address("DNS00000002");
  EXPECT_TRUE(DeviceReports("DNS00000002", [](const tollan::LanConfigStruct& lan) {
    return std::string(lan.IPAddress) != "10.90.0.2" && std::string(lan.DNS1) == "8.8.8.8";  // its own
  }));

  // The range dialog offers the real server, a public one in place of any other.
  struct Case {
    const zq::net::DnsSources* sources;
    const wchar_t* dns1;
    const wchar_t* dns2;
  };
  for (const Case& c : {Case{&stub_only, L"8.8.8.8", L"8.8.4.4"}, Case{&stub_and_server, L"192.0.2.53", L"8.8.4.4"}}) {
    SCOPED_TRACE(zq::WideToUtf8(c.dns1));
    dlg_->SetDnsSources(*c.sources);
    ASSERT_TRUE(e2e::PumpUntil([&] { return dlg_->RowCount() == 2; }, 10000));
    for (int row = 0; row < 2; ++row) dlg_->DeviceList().SetCheck(row, TRUE);
    std::wstring offered1, offered2;
    testui::AnswerModal<tollan::CDialogIpSetting> answer([&](tollan::CDialogIpSetting& d) {
      offered1 = d.GetItemText(tollan::IDC_IP_DNS1);
      offered2 = d.GetItemText(tollan::IDC_IP_DNS2);
      d.OnBnClickedOk();
    });
    dlg_->OnBatchIp();
    EXPECT_EQ(offered1, c.dns1);
    EXPECT_EQ(offered2, c.dns2);
  }
  EXPECT_TRUE(DeviceReports("DNS00000001", dns_is("192.0.2.53", "8.8.4.4")));
  EXPECT_TRUE(DeviceReports("DNS00000002", dns_is("192.0.2.53", "8.8.4.4")));
  dlg_->SetAddressProbe({});
}

TEST_F(BootServerOnPrivateNet, DeviceFetchesItsFirmwareAndWalksThroughTheSteps) {
  Open(2, 84);
  std::string image;
  for (int i = 0; i < 1500; ++i) image += static_cast<char>('A' + i % 26);  // three TFTP blocks
  const std::string folder = MakeFolder(image);
  StartDevices(2, {"--boot-loader", "--devices", "1", "--address", "10.84.0.2", "--serial", "BOOT00000001", "--type",
                   "IPCX", "--boot-step-ms", "50"});
  OpenTollan(0);
  tollan::CBootServerDlg* boot = OpenBootServer(folder);
  ASSERT_NE(boot, nullptr);
  EXPECT_TRUE(boot->IsShown());
  boot->OnStart();
  ASSERT_TRUE(boot->IsServerRunning()) << zq::WideToUtf8(boot->GetItemText(tollan::IDC_EDIT_BOOT_LOG));
  ASSERT_TRUE(boot->IsTftpServing());
  EXPECT_FALSE(boot->IsItemEnabled(tollan::IDC_BTN_BOOT_START));
  EXPECT_TRUE(boot->IsItemEnabled(tollan::IDC_BTN_BOOT_STOP));

  tollan::CReportCtrl& list = boot->DeviceList();
  const std::wstring success = tollan::LangText("UPDATE_STATUS_SUCCESS"_key);
  ASSERT_TRUE(e2e::PumpUntil([&] { return list.GetItemCount() == 1 && list.GetItemText(0, 3) == success; }, 30000))
      << zq::WideToUtf8(boot->GetItemText(tollan::IDC_EDIT_BOOT_LOG));
  EXPECT_EQ(list.GetItemText(0, 0), L"BOOT00000001");
  EXPECT_EQ(list.GetItemText(0, 1).rfind(L"10.84.0.", 0), 0u);
  EXPECT_EQ(list.GetItemText(0, 2), L"firmware_IPCX_v1.bin");
  EXPECT_NE(boot->GetItemText(tollan::IDC_EDIT_BOOT_LOG).find(L"BOOT00000001:" + success), std::wstring::npos);
  EXPECT_TRUE(e2e::SaveWindowScreenshot(*boot, ZQ_BINARY_DIR "/screenshots/tollan_boot_server.png"));

  // The TFTP server serves the folder and nothing outside it; what it refused is in the log.
  zq::net::Socket sock = zq::net::Socket::Udp();
  ASSERT_TRUE(sock.Bind(0, 0));
  std::string data, error;
  zq::StopToken never;
  const zq::net::Endpoint tftpd{*zq::net::ParseIp("10.84.0.1"), 69};
  EXPECT_TRUE(devsim::TftpFetch(sock, tftpd, "firmware_IPCX_v1.bin", &data, &error, never)) << error;
  EXPECT_EQ(data, image);
  for (const char* outside : {"../../../../etc/passwd", "/etc/passwd"}) {
    SCOPED_TRACE(outside);
    EXPECT_FALSE(devsim::TftpFetch(sock, tftpd, outside, &data, &error, never));
    const std::wstring told = tollan::CBootServerDlg::ErrorLine(
        tollan::LangFormat("BOOT_TFTP_FILE_MISSING"_key, {L"10.84.0.1", zq::Utf8ToWideLenient(outside)}));
    EXPECT_TRUE(e2e::PumpUntil(
        [&] { return boot->GetItemText(tollan::IDC_EDIT_BOOT_LOG).find(told) != std::wstring::npos; }, 5000))
        << zq::WideToUtf8(boot->GetItemText(tollan::IDC_EDIT_BOOT_LOG));
  }

  // Stop ends the server and its TFTP server: the port is free again.
  boot->OnStop();
  EXPECT_FALSE(boot->IsServerRunning());
  EXPECT_FALSE(boot->IsTftpServing());
  zq::net::Socket port = zq::net::Socket::Udp();
  EXPECT_TRUE(port.Bind(tftpd.ip, 69));
}

// A transfer the TFTP server cannot finish is told in the window: a client that
// stops acknowledging, a mode other than octet, a client that breaks off.
TEST_F(BootServerOnPrivateNet, TransfersNotServedAreTold) {
  Open(2, 91);
  std::string image(3000, 'x');
  const std::string folder = MakeFolder(image);
  OpenTollan(0);
  tollan::CBootServerDlg* boot = OpenBootServer(folder);
  ASSERT_NE(boot, nullptr);
  boot->Tftp().SetRetransmit(100, 3);
  boot->OnStart();
  ASSERT_TRUE(boot->IsTftpServing()) << zq::WideToUtf8(boot->GetItemText(tollan::IDC_EDIT_BOOT_LOG));
  const zq::net::Endpoint tftpd{*zq::net::ParseIp("10.91.0.1"), 69};
  const std::wstring client = L"10.91.0.1", file = L"firmware_IPCX_v1.bin";
  auto rrq = [](const std::string& mode) {
    return std::string("\0\1firmware_IPCX_v1.bin\0", 23) + mode + std::string(1, '\0');
  };
  auto error_packet = [] { return std::string("\0\5\0\0disk full\0", 14); };
  struct Case {
    const char* name;
    std::string request;
    bool answer_with_error;  // the client breaks off after the first block
    std::wstring told;
  };
  const Case cases[] = {
      {"silent client", rrq("octet"), false, tollan::LangFormat("BOOT_TFTP_TIMED_OUT"_key, {client, file})},
      {"netascii", rrq("netascii"), false,
       tollan::LangFormat("BOOT_TFTP_MODE_REFUSED"_key, {client, file, L"netascii"})},
      {"client breaks off", rrq("octet"), true,
       tollan::LangFormat("BOOT_TFTP_CLIENT_ENDED"_key, {client, file, L"disk full"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zq::net::Socket sock = zq::net::Socket::Udp();
    ASSERT_TRUE(sock.Bind(0, 0));
    ASSERT_EQ(sock.SendTo(c.request.data(), c.request.size(), tftpd), static_cast<int>(c.request.size()));
    if (c.answer_with_error) {
      char block[600];
      zq::net::Endpoint from;
      ASSERT_GT(sock.RecvFrom(block, sizeof(block), &from, 5000), 4);
      const std::string stop = error_packet();
      sock.SendTo(stop.data(), stop.size(), from);
    }
    const std::wstring told = tollan::CBootServerDlg::ErrorLine(c.told);
    EXPECT_TRUE(e2e::PumpUntil(
        [&] { return boot->GetItemText(tollan::IDC_EDIT_BOOT_LOG).find(told) != std::wstring::npos; }, 10000))
        << zq::WideToUtf8(boot->GetItemText(tollan::IDC_EDIT_BOOT_LOG));
  }
  EXPECT_TRUE(boot->IsTftpServing());
  boot->OnStop();
}

// A busy server port stops the start; a busy TFTP port only the TFTP server,
// and the devices are still answered.
TEST_F(BootServerOnPrivateNet, BusyPortsAreShownAsErrors) {
  Open(2, 85);
  const std::string folder = MakeFolder("image");
  OpenTollan(0);
  tollan::CBootServerDlg* boot = OpenBootServer(folder);
  ASSERT_NE(boot, nullptr);
  struct Case {
    uint32_t ip;
    uint16_t port;
    bool server_runs;
  };
  for (const Case& c : {Case{0, tollan::kBootServerPort, false}, Case{*zq::net::ParseIp("10.85.0.1"), 69, true}}) {
    SCOPED_TRACE(c.port);
    zq::net::Socket holder = zq::net::Socket::Udp();
    ASSERT_TRUE(holder.Bind(c.ip, c.port));
    boot->SetItemText(tollan::IDC_EDIT_BOOT_LOG, L"");
    boot->OnStart();
    EXPECT_EQ(boot->IsServerRunning(), c.server_runs);
    EXPECT_FALSE(boot->IsTftpServing());
    EXPECT_NE(boot->GetItemText(tollan::IDC_EDIT_BOOT_LOG).find(tollan::CBootServerDlg::ErrorLine(L"")),
              std::wstring::npos);
    EXPECT_EQ(boot->IsItemEnabled(tollan::IDC_BTN_BOOT_START), !c.server_runs);
    EXPECT_EQ(boot->IsItemEnabled(tollan::IDC_BTN_BOOT_STOP), c.server_runs);
    boot->OnStop();
  }
}

}  // namespace
}  // namespace nettest
