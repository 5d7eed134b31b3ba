// The boot-loader server's handling of requests and reports (without its
// thread), its socket and its request rate.
#include "tollan/boot_server/boot_server.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devsim/boot_loader.h"
#include "platform/paths.h"
#include "tollan/dialogs/probe_failure.h"
#include "tollan/discovery/ipv4.h"

namespace {

using tollan::operator""_key;
using tollan::BootServerUpdate;
using tollan::CBootServer;

class BootServerRequests : public ::testing::Test {
 protected:
  BootServerRequests() : server_([this](BootServerUpdate u) { updates_.push_back(std::move(u)); }) {}
  void SetUp() override {
    static int n = 0;
    folder_ = zq::PrivateTempFolder() + "/boot" + std::to_string(++n);
    zq::CreateFolders(folder_);
    server_.SetFolder(folder_);
    server_.SetAdapter(tollan::ToNetOrder(0xC0A801FD));  // 192.168.1.253
    server_.SetProbe([this](uint32_t ip) { return answering_.count(tollan::ToHostOrder(ip) & 0xFF) ? 1 : 0; });
  }
  void AddFirmware(const std::string& name) {
    std::ofstream(folder_ + "/" + name) << "image";
    std::this_thread::sleep_for(std::chrono::milliseconds(15));  // distinct creation times
  }
  std::map<std::string, std::string> Send(const std::string& text) {
    std::string reply = server_.HandleRequest(text.data(), text.size(), 0x0100000A);
    last_reply_ = reply;
    return devsim::ParseBootFields(reply);
  }
  std::vector<BootServerUpdate> Rows() const {
    std::vector<BootServerUpdate> rows;
    for (const auto& u : updates_)
      if (u.kind == BootServerUpdate::kRow) rows.push_back(u);
    return rows;
  }
  bool Logged(const std::string& text, tollan::LangKey key) const {
    for (const auto& u : updates_)
      if (u.kind == BootServerUpdate::kLog && u.text == text && u.key == key) return true;
    return false;
  }

  std::string folder_;
  std::set<uint32_t> answering_;
  std::vector<BootServerUpdate> updates_;
  std::string last_reply_;
  CBootServer server_;
};

TEST_F(BootServerRequests, NoFirmwareIsRefusedWithoutARow) {
  auto r = Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=u1");
  EXPECT_EQ(last_reply_, "CMD_CODE=2;RESULT=-1;TFTP_SERVER=192.168.1.253;FIRMWARE_FILE=;DEV_IP=;DEV_MAC=;UUID=u1");
  EXPECT_TRUE(Rows().empty());
}

TEST_F(BootServerRequests, NoAdapterIsRefused) {
  AddFirmware("firmware_ABC_1.bin");
  server_.SetAdapter(0);
  Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=u1");
  // The firmware found is named; the refusal is the adapter's.
  EXPECT_EQ(last_reply_, "CMD_CODE=2;RESULT=-1;TFTP_SERVER=;FIRMWARE_FILE=firmware_ABC_1.bin;DEV_IP=;DEV_MAC=;UUID=u1");
  EXPECT_TRUE(Rows().empty());
}

TEST_F(BootServerRequests, NewestFirmwareSameAddressAndMacOnceDone) {
  AddFirmware("firmware_ABC_1.bin");
  AddFirmware("firmware_ABC_2.bin");
  auto first = Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=u1");
  EXPECT_EQ(first["RESULT"], "0");
  EXPECT_EQ(first["TFTP_SERVER"], "192.168.1.253");
  EXPECT_EQ(first["FIRMWARE_FILE"], "firmware_ABC_2.bin");
  EXPECT_EQ(first["DEV_IP"], "192.168.1.3");
  EXPECT_EQ(first["DEV_MAC"].size(), 17u);
  EXPECT_EQ(first["DEV_MAC"].substr(0, 3), "00 ");
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0].row.step_key, "UPDATE_PROCESS_INIT"_key);

  auto again = Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=u1");
  EXPECT_EQ(again["RESULT"], "0");
  EXPECT_EQ(again["DEV_IP"], first["DEV_IP"]);
  EXPECT_EQ(again["DEV_MAC"], first["DEV_MAC"]);

  // Finished with this firmware: refused, still with its address and MAC.
  EXPECT_TRUE(Send("CMD_CODE=3;UUID=u1;STEP=10").empty());
  EXPECT_TRUE(last_reply_.empty());
  EXPECT_EQ(Rows().back().row.step_key, "UPDATE_STATUS_SUCCESS"_key);
  auto done = Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=u1");
  EXPECT_EQ(done["RESULT"], "-1");
  EXPECT_EQ(done["DEV_IP"], first["DEV_IP"]);
  EXPECT_EQ(done["DEV_MAC"], first["DEV_MAC"]);

  // A newer image is offered again.
  AddFirmware("firmware_ABC_3.bin");
  auto newer = Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=u1");
  EXPECT_EQ(newer["RESULT"], "0");
  EXPECT_EQ(newer["FIRMWARE_FILE"], "firmware_ABC_3.bin");

  // The next device gets the next address; an answering one is skipped.
  answering_ = {5};
  EXPECT_EQ(Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=u2")["DEV_IP"], "192.168.1.4");
  // Within one request the candidates advance by two: .5 answers, .7 is next.
  EXPECT_EQ(Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=u3")["DEV_IP"], "192.168.1.7");
}

// A device first answered while another adapter was chosen keeps its MAC and
// its record, but not an address of that other network.
TEST_F(BootServerRequests, AddressFromAnotherAdapterIsNotOfferedAgain) {
  AddFirmware("firmware_ABC_1.bin");
  server_.SetAdapter(tollan::ToNetOrder(0xAC110001));  // 172.17.0.1, the wrong card
  auto wrong = Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=u1");
  ASSERT_EQ(wrong["DEV_IP"].rfind("172.17.0.", 0), 0u);

  server_.SetAdapter(tollan::ToNetOrder(0xC0A801FD));  // 192.168.1.253
  answering_ = {4};                                    // a fresh address is probed as a new device's is
  auto right = Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=u1");
  EXPECT_EQ(right["RESULT"], "0");
  EXPECT_EQ(right["TFTP_SERVER"], "192.168.1.253");
  EXPECT_EQ(right["DEV_IP"], "192.168.1.6");
  EXPECT_EQ(right["DEV_MAC"], wrong["DEV_MAC"]);
  EXPECT_EQ(Rows().back().row.address, "192.168.1.6");
  EXPECT_EQ(server_.RecordCount(), 1u);
  // Kept from then on, as any device's address is.
  EXPECT_EQ(Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=u1")["DEV_IP"], "192.168.1.6");
}

TEST_F(BootServerRequests, ProgressReports) {
  AddFirmware("firmware_ABC_1.bin");
  Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=u1");
  size_t rows = Rows().size();
  Send("CMD_CODE=3;UUID=u1;STEP=12");
  EXPECT_EQ(Rows().back().row.step_key, "UPDATE_STATUS_FLASH_WRITE_FAIL"_key);
  EXPECT_TRUE(Logged("u1:", "UPDATE_STATUS_FLASH_WRITE_FAIL"_key));
  Send("CMD_CODE=3;UUID=u1;STEP=13");
  EXPECT_TRUE(Rows().back().row.step_key.empty());
  EXPECT_EQ(Rows().back().row.step, 13);
  rows = Rows().size();
  Send("CMD_CODE=3;UUID=nobody;STEP=1");
  Send("CMD_CODE=7;UUID=u1");
  EXPECT_EQ(Rows().size(), rows);
  EXPECT_TRUE(last_reply_.empty());
}

// A request whose type names no firmware is refused as one without firmware, so
// the device stops asking; one without a usable UUID cannot be answered.
TEST_F(BootServerRequests, DamagedRequestsAreRefusedOrDroppedAndLogged) {
  AddFirmware("firmware_ABC_1.bin");
  const std::string refused_u1 =
      "CMD_CODE=2;RESULT=-1;TFTP_SERVER=192.168.1.253;FIRMWARE_FILE=;DEV_IP=;DEV_MAC=;UUID=u1";
  struct Case {
    std::string text;
    std::string reply;
  };
  const Case cases[] = {
      {"CMD_CODE=1;DEV_TYPE=../ABC;UUID=u1", refused_u1},
      {"CMD_CODE=1;DEV_TYPE=ABC*;UUID=u1", refused_u1},
      {"CMD_CODE=1;UUID=u1", refused_u1},  // no DEV_TYPE: not "any firmware"
      {"CMD_CODE=1;DEV_TYPE=ABC;UUID=" + std::string(300, 'u'), ""},
      {"CMD_CODE=1;DEV_TYPE=ABC;UUID=" + std::string(40, 'u'), ""},
      {"CMD_CODE=1;DEV_TYPE=ABC", ""},
      {std::string(1024, ';'), ""},
      {std::string("\xff\xfe\x00\x01", 4), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    Send(c.text);
    EXPECT_EQ(last_reply_, c.reply);
  }
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(Logged("", "BOOT_REFUSED_BAD_DEV_TYPE"_key));
  EXPECT_TRUE(Logged("", "BOOT_DROPPED_FIELD_TOO_LONG"_key));
  EXPECT_TRUE(Logged("", "BOOT_DROPPED_BAD_UUID"_key));
}

TEST_F(BootServerRequests, UnprobedAddressesAreRefusedAndTheLogSaysWhyOnce) {
  AddFirmware("firmware_ABC_1.bin");
  // No ICMP socket allowed, then no route to the network: each said once, the second with its cause.
  int error = EACCES;
  server_.SetProbe([&error](uint32_t) {
    errno = error;
    return -1;
  });
  for (const char* uuid : {"u1", "u2", "u3", "u4"}) {
    if (std::string(uuid) == "u3") error = ENETUNREACH;
    auto r = Send(std::string("CMD_CODE=1;DEV_TYPE=ABC;UUID=") + uuid);
    EXPECT_EQ(r["RESULT"], "-1");
    EXPECT_EQ(r["DEV_IP"], "");
  }
  EXPECT_TRUE(Rows().empty());
  std::vector<std::string> told;
  for (const auto& u : updates_)
    if (u.kind == BootServerUpdate::kLog && u.key == tollan::ProbeFailureKey(EACCES))
      told.push_back("permission");
    else if (u.kind == BootServerUpdate::kLog && u.key == tollan::ProbeFailureKey(ENETUNREACH))
      told.push_back(u.args.at(0) == tollan::ProbeErrorText(ENETUNREACH) ? "no route" : "no route, wrong text");
  EXPECT_EQ(told, (std::vector<std::string>{"permission", "no route"}));
}

TEST_F(BootServerRequests, EveryAddressAnsweringGivesDotEleven) {
  AddFirmware("firmware_ABC_1.bin");
  server_.SetProbe([](uint32_t) { return 1; });
  auto r = Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=u1");
  EXPECT_EQ(r["RESULT"], "0");
  EXPECT_EQ(r["DEV_IP"], "192.168.1.11");
}

// Identifiers a stranger makes up fill the addresses of the network and the
// records; real devices are still served. A new device takes the place and the
// address of the one heard from least recently; devices that reported progress
// yield only after those that only asked, and one that reported its outcome
// never does. The list follows the records: every row dropped with its record,
// and no two rows show the same address.
TEST_F(BootServerRequests, StrangersNeverLockARealDeviceOut) {
  AddFirmware("firmware_ABC_1.bin");
  uint64_t now = 5000;
  server_.SetClock([&] { return now; });
  Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=working");
  Send("CMD_CODE=3;UUID=working;STEP=1");
  Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=done");
  Send("CMD_CODE=3;UUID=done;STEP=10");
  Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=failed");
  Send("CMD_CODE=3;UUID=failed;STEP=12");
  Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=waiting");
  auto listed = [&] {  // the rows as the window keeps them: identifier to address
    std::map<std::string, std::string> rows;
    for (const auto& u : updates_) {
      if (u.kind == BootServerUpdate::kRow) rows[u.row.uuid] = u.row.address;
      if (u.kind == BootServerUpdate::kDropRow) rows.erase(u.row.uuid);
    }
    return rows;
  };
  auto addresses_distinct = [](const std::map<std::string, std::string>& rows) {
    std::set<std::string> addresses;
    for (const auto& [uuid, address] : rows) addresses.insert(address);
    return addresses.size() == rows.size();
  };

  // More strangers than the adapter's network has addresses (.2 to .254 less its own .253).
  const size_t strangers = 600;
  for (size_t i = 0; i < strangers; ++i) {
    now += 5;
    if (i == strangers - 100) Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=waiting");  // asks again: heard from lately
    EXPECT_EQ(Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=s" + std::to_string(i))["RESULT"], "0") << i;
  }
  auto real = Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=real");
  EXPECT_EQ(real["RESULT"], "0");
  EXPECT_FALSE(real["DEV_IP"].empty());
  std::map<std::string, std::string> rows = listed();
  EXPECT_EQ(rows.size(), 252u);
  EXPECT_EQ(server_.RecordCount(), rows.size());
  EXPECT_TRUE(addresses_distinct(rows));
  for (const char* kept : {"working", "done", "failed", "waiting", "real", "s599"})
    EXPECT_EQ(rows.count(kept), 1u) << kept;
  EXPECT_EQ(rows.count("s0"), 0u);
  EXPECT_EQ(Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=done")["RESULT"], "-1");  // still known as finished
  Send("CMD_CODE=3;UUID=working;STEP=2");
  EXPECT_EQ(Rows().back().row.uuid, "working");

  // Strangers on many networks fill the records: still no more than they hold.
  for (size_t i = 0; i < 2 * CBootServer::kMaxDevices; ++i) {
    now += 5;
    server_.SetAdapter(tollan::ToNetOrder(0x0A000001u | static_cast<uint32_t>(i / 200) << 16));  // 10.n.0.1
    EXPECT_EQ(Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=t" + std::to_string(i))["RESULT"], "0") << i;
  }
  rows = listed();
  EXPECT_EQ(rows.size(), CBootServer::kMaxDevices);
  EXPECT_EQ(server_.RecordCount(), CBootServer::kMaxDevices);
  EXPECT_TRUE(addresses_distinct(rows));
  for (const char* kept : {"done", "failed"}) EXPECT_EQ(rows.count(kept), 1u) << kept;
  server_.SetAdapter(tollan::ToNetOrder(0xC0A801FD));
  EXPECT_EQ(Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=done")["RESULT"], "-1");
  EXPECT_EQ(Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=real2")["RESULT"], "0");
}

// A device that reported how its upgrade ended keeps its record and its row for
// as long as the server lives, however long ago that was and however many
// others ask meanwhile: the finished one is not upgraded again with the same
// firmware, the failure stays in the list.
TEST_F(BootServerRequests, OutcomesAreKeptForTheWindowsLife) {
  AddFirmware("firmware_ABC_1.bin");
  uint64_t now = 5000;
  server_.SetClock([&] { return now; });
  auto first = Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=done");
  Send("CMD_CODE=3;UUID=done;STEP=10");
  Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=failed");
  Send("CMD_CODE=3;UUID=failed;STEP=12");
  Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=asked");
  for (uint64_t later : {uint64_t{11} * 60 * 1000, uint64_t{3} * 24 * 3600 * 1000}) {
    now += later;
    Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=other" + std::to_string(later));
    auto again = Send("CMD_CODE=1;DEV_TYPE=ABC;UUID=done");
    EXPECT_EQ(again["RESULT"], "-1");
    EXPECT_EQ(again["DEV_IP"], first["DEV_IP"]);
    EXPECT_EQ(again["DEV_MAC"], first["DEV_MAC"]);
  }
  EXPECT_EQ(server_.RecordCount(), 5u);
  for (const auto& u : updates_) EXPECT_NE(u.kind, BootServerUpdate::kDropRow) << u.row.uuid;
  tollan::LangKey failed_text;
  for (const auto& u : Rows())
    if (u.row.uuid == "failed") failed_text = u.row.step_key;
  EXPECT_EQ(failed_text, "UPDATE_STATUS_FLASH_WRITE_FAIL"_key);
}

// A firmware name holding ";" or "=" would put fields of its own making into
// the reply: the newest clean file is offered instead, and the log names the
// file passed over once.
TEST_F(BootServerRequests, FirmwareNamesThatBreakTheReplyAreNotOffered) {
  AddFirmware("firmware_ABC_1.bin");
  AddFirmware("firmware_ABC_2;DEV_IP=1.2.3.4.bin");
  for (const char* uuid : {"u1", "u2"}) {
    Send(std::string("CMD_CODE=1;DEV_TYPE=ABC;UUID=") + uuid);
    EXPECT_EQ(
        last_reply_.rfind(
            "CMD_CODE=2;RESULT=0;TFTP_SERVER=192.168.1.253;FIRMWARE_FILE=firmware_ABC_1.bin;DEV_IP=192.168.1.", 0),
        0u)
        << last_reply_;
    EXPECT_EQ(last_reply_.find("1.2.3.4"), std::string::npos) << last_reply_;
  }
  int told = 0;
  for (const auto& u : updates_)
    if (u.kind == BootServerUpdate::kLog && u.key == "BOOT_FIRMWARE_NAME_REFUSED"_key) {
      ++told;
      EXPECT_EQ(u.args, (std::vector<std::string>{"firmware_ABC_2;DEV_IP=1.2.3.4.bin", ";"}));
    }
  EXPECT_EQ(told, 1);
  // Only such files for the type: refused as a type without firmware.
  AddFirmware("firmware_XYZ_1=2.bin");
  EXPECT_EQ(Send("CMD_CODE=1;DEV_TYPE=XYZ;UUID=u3")["RESULT"], "-1");
  EXPECT_EQ(last_reply_, "CMD_CODE=2;RESULT=-1;TFTP_SERVER=192.168.1.253;FIRMWARE_FILE=;DEV_IP=;DEV_MAC=;UUID=u3");
}

// Files the name rule passes over for a type: the device is refused, and the
// log says once per file and type which file and why, however often the
// devices ask again.
TEST_F(BootServerRequests, FirmwareNamesPassedOverForATypeAreSaidOnce) {
  AddFirmware("firmware_IPCX-v2.bin");
  AddFirmware("firmware_IPCXv3.bin");
  AddFirmware("firmware_CAM_AF.bin");
  for (int retry = 0; retry < 3; ++retry) {
    for (const char* type : {"IPCX", "CAM"}) {
      Send(std::string("CMD_CODE=1;DEV_TYPE=") + type + ";UUID=dev" + type + ";STEP=0");
      EXPECT_EQ(last_reply_, std::string("CMD_CODE=2;RESULT=-1;TFTP_SERVER=192.168.1.253;FIRMWARE_FILE=;DEV_IP=;"
                                         "DEV_MAC=;UUID=dev") +
                                 type);
    }
  }
  // Another type the same files are passed over for is told too.
  Send("CMD_CODE=1;DEV_TYPE=IPC;UUID=devIPC");
  Send("CMD_CODE=1;DEV_TYPE=IPC;UUID=devIPC");
  std::multiset<std::vector<std::string>> told;
  for (const auto& u : updates_) {
    if (u.kind != BootServerUpdate::kLog) continue;
    if (u.key == "BOOT_FIRMWARE_OTHER_TYPE"_key) told.insert({"other type", u.args.at(0), u.args.at(1)});
    if (u.key == "BOOT_FIRMWARE_AF_ONLY"_key) told.insert({"_AF", u.args.at(0), u.args.at(1)});
  }
  const std::multiset<std::vector<std::string>> expected = {
      {"other type", "firmware_IPCX-v2.bin", "IPCX"}, {"other type", "firmware_IPCXv3.bin", "IPCX"},
      {"_AF", "firmware_CAM_AF.bin", "CAM"},          {"other type", "firmware_IPCX-v2.bin", "IPC"},
      {"other type", "firmware_IPCXv3.bin", "IPC"},
  };
  EXPECT_EQ(told, expected);
  EXPECT_TRUE(Rows().empty());
}

TEST(BootServer, BusyPortIsAnErrorNotRunning) {
  zq::net::Socket holder = zq::net::Socket::Udp();
  ASSERT_TRUE(holder.Bind(0, 0));
  uint16_t port = holder.LocalEndpoint()->port;
  CBootServer server([](BootServerUpdate) {});
  tollan::LangKey why;
  EXPECT_FALSE(server.Start(port, &why));
  EXPECT_FALSE(server.IsRunning());
  EXPECT_EQ(why, "BOOT_SERVER_PORT_BUSY"_key);
  holder.Close();
  EXPECT_TRUE(server.Start(port, &why)) << why.name();
  EXPECT_TRUE(server.IsRunning());
  EXPECT_FALSE(server.Start(port, &why));
  EXPECT_EQ(why, "BOOT_SERVER_RUNS_ALREADY"_key);
  server.Stop();
  EXPECT_FALSE(server.IsRunning());
}

// A stop that outwaits its bound leaves the thread running with what it uses: no
// second thread starts meanwhile, and the server may go while its thread is
// still inside a request, which it then finishes and answers.
TEST(BootServer, ThreadThatOutlivesItsStopKeepsWhatItUses) {
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool probing = false, go = false;
    std::vector<BootServerUpdate> updates;
  };
  auto shared = std::make_shared<Shared>();
  const std::string folder = zq::PrivateTempFolder() + "/boot-outlive";
  zq::CreateFolders(folder);
  std::ofstream(folder + "/firmware_ABC_1.bin") << "image";
  auto server = std::make_unique<CBootServer>([shared](BootServerUpdate u) {
    std::lock_guard<std::mutex> lock(shared->m);
    shared->updates.push_back(std::move(u));
    shared->cv.notify_all();
  });
  server->SetFolder(folder);
  server->SetAdapter(tollan::ToNetOrder(0x7F000001));
  server->SetProbe([shared](uint32_t) {
    std::unique_lock<std::mutex> lock(shared->m);
    shared->probing = true;
    shared->cv.notify_all();
    shared->cv.wait(lock, [&] { return shared->go; });
    return 0;
  });
  server->SetStopWait(50);
  zq::net::Socket device = zq::net::Socket::Udp();
  ASSERT_TRUE(device.Bind(tollan::ToNetOrder(0x7F000001), 0));
  zq::net::Socket holder = zq::net::Socket::Udp();
  ASSERT_TRUE(holder.Bind(0, 0));
  const uint16_t port = holder.LocalEndpoint()->port;
  holder.Close();
  tollan::LangKey why;
  ASSERT_TRUE(server->Start(port, &why)) << why.name();
  const std::string request = "CMD_CODE=1;DEV_TYPE=ABC;UUID=u1";
  device.SendTo(request.data(), request.size(), {tollan::ToNetOrder(0x7F000001), port});
  {
    std::unique_lock<std::mutex> lock(shared->m);
    ASSERT_TRUE(shared->cv.wait_for(lock, std::chrono::seconds(20), [&] { return shared->probing; }));
  }
  EXPECT_FALSE(server->Stop());
  EXPECT_TRUE(server->IsRunning());
  EXPECT_FALSE(server->Start(port, &why));
  EXPECT_EQ(why, "BOOT_SERVER_RUNS_ALREADY"_key);
  server.reset();  // its thread is still probing
  {
    std::lock_guard<std::mutex> lock(shared->m);
    shared->go = true;
    shared->cv.notify_all();
  }
  char reply[1024];
  zq::net::Endpoint from;
  const int n = device.RecvFrom(reply, sizeof(reply), &from, 20000);
  ASSERT_GT(n, 0);
  EXPECT_EQ(devsim::ParseBootFields(std::string(reply, static_cast<size_t>(n)))["FIRMWARE_FILE"], "firmware_ABC_1.bin");
  std::unique_lock<std::mutex> lock(shared->m);
  EXPECT_TRUE(shared->cv.wait_for(lock, std::chrono::seconds(20), [&] {
    for (const auto& u : shared->updates)
      if (u.kind == BootServerUpdate::kRow && u.row.uuid == "u1") return true;
    return false;
  }));
}

TEST(BootServer, RateWindow) {
  tollan::RateWindow rate(3);
  int allowed = 0;
  for (int i = 0; i < 10; ++i) allowed += rate.Allow(1000 + i) ? 1 : 0;
  EXPECT_EQ(allowed, 3);
  EXPECT_TRUE(rate.Allow(2000));  // a new second
}

}  // namespace
