// The boot-loader protocol: request parsing (good and damaged), the reply text,
// the MAC form, step keys, the firmware choice and the address order.
#include "tollan/boot_server/boot_protocol.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "tollan/discovery/ipv4.h"

namespace {

using tollan::operator""_key;
using tollan::BootParse;
using tollan::BootRequest;

BootParse Parse(const std::string& text, BootRequest* req) {
  return tollan::ParseBootRequest(text.data(), text.size(), req);
}

TEST(BootRequestParser, Fields) {
  struct Case {
    std::string text;
    BootParse result;
    int code;
    const char* type;
    const char* uuid;
    int step;
  };
  const std::string long_value(256, 'x');
  const Case cases[] = {
      {"CMD_CODE=1;DEV_TYPE=ABC;UUID=u1", BootParse::kOk, 1, "ABC", "u1", 0},
      {"UUID=u1;STEP=12;CMD_CODE=3", BootParse::kOk, 3, "", "u1", 12},                // any order
      {"CMD_CODE=1;DEV_TYPE=A;DEV_TYPE=B;UUID=u2", BootParse::kOk, 1, "B", "u2", 0},  // later field wins
      {"CMD_CODE=7", BootParse::kOk, 7, "", "", 0},                                   // parsed; nothing acts on 7
      {"CMD_CODE=1;DEV_TYPE=IPC-X_2.1;UUID=u1;FOO=bar;;", BootParse::kOk, 1, "IPC-X_2.1", "u1", 0},
      {std::string("CMD_CODE=3;UUID=u9;STEP=4\0CMD_CODE=1", 36), BootParse::kOk, 3, "", "u9", 4},  // ends at a zero
      {"DEV_TYPE=ABC;UUID=u1", BootParse::kNoCode, 0, "", "", 0},
      {"CMD_CODE=-1;UUID=u1", BootParse::kNoCode, -1, "", "", 0},
      {"", BootParse::kNoCode, 0, "", "", 0},
      {"CMD_CODE=1;DEV_TYPE=../../etc;UUID=u1", BootParse::kBadDeviceType, 1, "", "", 0},
      {"CMD_CODE=1;DEV_TYPE=*;UUID=u1", BootParse::kBadDeviceType, 1, "", "", 0},
      {"CMD_CODE=1;DEV_TYPE=a/b;UUID=u1", BootParse::kBadDeviceType, 1, "", "", 0},
      {"CMD_CODE=1;UUID=u1", BootParse::kBadDeviceType, 1, "", "", 0},
      {"CMD_CODE=1;DEV_TYPE=ABC", BootParse::kBadUuid, 1, "", "", 0},
      {"CMD_CODE=1;DEV_TYPE=ABC;UUID=" + std::string(32, 'u'), BootParse::kBadUuid, 1, "", "", 0},
      {"CMD_CODE=3;UUID=a b;STEP=1", BootParse::kBadUuid, 3, "", "", 0},
      {"CMD_CODE=1;DEV_TYPE=" + long_value + ";UUID=u1", BootParse::kFieldTooLong, 0, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    BootRequest req;
    ASSERT_EQ(static_cast<int>(Parse(c.text, &req)), static_cast<int>(c.result));
    if (c.result != BootParse::kOk) continue;
    EXPECT_EQ(req.cmd_code, c.code);
    EXPECT_EQ(req.dev_type, c.type);
    EXPECT_EQ(req.uuid, c.uuid);
    EXPECT_EQ(req.step, c.step);
  }
}

TEST(BootRequestParser, ValueIsWhatFollowsTheNamesLength) {
  // A field that holds the name further in keeps the characters after the name's length.
  BootRequest req;
  ASSERT_EQ(Parse("CMD_CODE=3;UUID=u1;xSTEP=5", &req), BootParse::kOk);
  EXPECT_EQ(req.step, 0);  // value "=5" converts to 0
}

TEST(BootReply, TextAsDevicesReadIt) {
  tollan::BootReplyFields r;
  r.result = 0;
  r.tftp_server = "192.168.1.253";
  r.firmware_file = "firmware_ABC_v2.bin";
  r.dev_ip = "192.168.1.3";
  r.dev_mac = "00 5a 13 c0 7e 21";
  r.uuid = "u1";
  EXPECT_EQ(tollan::BuildBootReply(r),
            "CMD_CODE=2;RESULT=0;TFTP_SERVER=192.168.1.253;FIRMWARE_FILE=firmware_ABC_v2.bin;DEV_IP=192.168.1.3;"
            "DEV_MAC=00 5a 13 c0 7e 21;UUID=u1");
  tollan::BootReplyFields refused;
  refused.result = -1;
  refused.tftp_server = "192.168.1.253";
  refused.uuid = "u1";
  EXPECT_EQ(tollan::BuildBootReply(refused),
            "CMD_CODE=2;RESULT=-1;TFTP_SERVER=192.168.1.253;FIRMWARE_FILE=;DEV_IP=;DEV_MAC=;UUID=u1");
  refused.firmware_file = std::string(2000, 'f');
  EXPECT_EQ(tollan::BuildBootReply(refused).size(), 1023u);
}

TEST(BootReply, RandomMacForm) {
  int n = 0;
  std::vector<int> values = {1, 2, 200, 100, 0, 0, 255, 255, 16, 0};
  auto random = [&] { return values[static_cast<size_t>(n++)]; };
  EXPECT_EQ(tollan::MakeRandomMac(random), "00 03 2c 00 fe 10");
}

TEST(BootSteps, KeysOfEveryStep) {
  EXPECT_EQ(tollan::BootStepKey(0), "UPDATE_PROCESS_INIT"_key);
  EXPECT_EQ(tollan::BootStepKey(9), "UPDATE_PROCESS_UPDATE_FW_END"_key);
  EXPECT_EQ(tollan::BootStepKey(10), "UPDATE_STATUS_SUCCESS"_key);
  EXPECT_EQ(tollan::BootStepKey(12), "UPDATE_STATUS_FLASH_WRITE_FAIL"_key);
  EXPECT_TRUE(tollan::BootStepKey(13).empty());
  EXPECT_TRUE(tollan::BootStepKey(-1).empty());
}

class FirmwareFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = zq::PrivateTempFolder() + "/fw" + std::to_string(++count_);
    zq::CreateFolders(dir_);
  }
  void Write(const std::string& name) {
    std::ofstream(dir_ + "/" + name) << "image";
    // Creation times need to differ.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  std::string dir_;
  static inline int count_ = 0;
};

TEST_F(FirmwareFolder, NewestMatchingFileOfTheType) {
  EXPECT_EQ(tollan::FindFirmwareFile(dir_, "ABC"), "");
  Write("firmware_ABC_v1.bin");
  Write("firmware_XYZ_v9.bin");
  Write("firmware_ABC_v2.bin");
  Write("firmware_ABC_v3.txt");
  Write("ABC_firmware_v4.bin");
  EXPECT_EQ(tollan::FindFirmwareFile(dir_, "ABC"), "firmware_ABC_v2.bin");
  EXPECT_EQ(tollan::FindFirmwareFile(dir_, "XYZ"), "firmware_XYZ_v9.bin");
  // The name rule of the folder upgrade: another model whose name starts the same is not taken.
  EXPECT_EQ(tollan::FindFirmwareFile(dir_, "AB"), "");
  Write("firmware_X20.bin");
  EXPECT_EQ(tollan::FindFirmwareFile(dir_, "X2"), "");
  Write("firmware_X2.bin");
  EXPECT_EQ(tollan::FindFirmwareFile(dir_, "X2"), "firmware_X2.bin");
  EXPECT_EQ(tollan::FindFirmwareFile(dir_, "X20"), "firmware_X20.bin");
  // No folder, an invalid type or a pattern character find nothing.
  EXPECT_EQ(tollan::FindFirmwareFile(dir_ + "/none", "ABC"), "");
  EXPECT_EQ(tollan::FindFirmwareFile(dir_, "*"), "");
  EXPECT_EQ(tollan::FindFirmwareFile(dir_, ""), "");
}

// A name the reply cannot carry as one field is passed over for the newest
// clean one, and said; a type with only such files gets none.
TEST_F(FirmwareFolder, NamesThatWouldAddReplyFieldsAreNotOffered) {
  Write("firmware_NVS-IPC-S200_v1.bin");
  Write("firmware_NVS-IPC-S200_v2;DEV_IP=1.2.3.4.bin");
  Write("firmware_NVS-IPC-S200_v3_DEV_IP=1.2.3.4.bin");
  Write("firmware_ONLY_v1;x.bin");
  std::vector<tollan::UnfitFirmwareName> unfit;
  EXPECT_EQ(tollan::FindFirmwareFile(dir_, "NVS-IPC-S200", &unfit), "firmware_NVS-IPC-S200_v1.bin");
  std::set<std::pair<std::string, char>> told;
  for (const auto& u : unfit) told.insert({u.name, u.breaker});
  EXPECT_EQ(told, (std::set<std::pair<std::string, char>>{{"firmware_NVS-IPC-S200_v2;DEV_IP=1.2.3.4.bin", ';'},
                                                          {"firmware_NVS-IPC-S200_v3_DEV_IP=1.2.3.4.bin", '='}}));
  unfit.clear();
  EXPECT_EQ(tollan::FindFirmwareFile(dir_, "ONLY", &unfit), "");
  ASSERT_EQ(unfit.size(), 1u);
  EXPECT_EQ(unfit[0].name, "firmware_ONLY_v1;x.bin");
}

// Files named "firmware_" + type + "*.bin" that the name rule passes over are
// handed back with the reason; names of other types are not.
TEST_F(FirmwareFolder, FilesPassedOverByTheNameRuleSayWhy) {
  using tollan::FirmwareNameFit;
  Write("firmware_IPCX-v2.bin");
  Write("firmware_IPCXv3.bin");
  Write("firmware_CAM_AF.bin");
  Write("firmware_DOME_v1.bin");
  struct Case {
    const char* type;
    const char* found;
    std::set<std::pair<std::string, FirmwareNameFit>> passed_over;
  };
  const std::pair<std::string, FirmwareNameFit> v2{"firmware_IPCX-v2.bin", FirmwareNameFit::kOtherModel};
  const std::pair<std::string, FirmwareNameFit> v3{"firmware_IPCXv3.bin", FirmwareNameFit::kOtherModel};
  const Case cases[] = {
      {"IPCX", "", {v2, v3}},
      {"IPC", "", {v2, v3}},
      {"CAM", "", {{"firmware_CAM_AF.bin", FirmwareNameFit::kAutoFocusOnly}}},
      {"CAM_AF", "firmware_CAM_AF.bin", {}},
      {"DOME", "firmware_DOME_v1.bin", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::vector<tollan::UnfitFirmwareName> unfit;
    EXPECT_EQ(tollan::FindFirmwareFile(dir_, c.type, &unfit), c.found);
    std::set<std::pair<std::string, FirmwareNameFit>> told;
    for (const auto& u : unfit) {
      told.insert({u.name, u.fit});
      EXPECT_EQ(u.breaker, 0);
    }
    EXPECT_EQ(told, c.passed_over);
  }
}

TEST_F(FirmwareFolder, LinksAndFoldersAreNotOffered) {
  zq::CreateFolders(dir_ + "/firmware_DIR.bin");
  ASSERT_EQ(symlink("/etc/passwd", (dir_ + "/firmware_LNK.bin").c_str()), 0);
  EXPECT_EQ(tollan::FindFirmwareFile(dir_, "DIR"), "");
  EXPECT_EQ(tollan::FindFirmwareFile(dir_, "LNK"), "");
}

TEST(BootAddress, CounterOrderSkipsAnsweringAndOwnAddresses) {
  const uint32_t adapter = tollan::ToNetOrder(tollan::ParseIpv4("192.168.1.253").value());
  auto text = [](const tollan::BootAddressPick& pick) {
    return pick.address ? tollan::FormatIpv4(tollan::ToHostOrder(*pick.address)) : "none";
  };
  auto silent = [](uint32_t) { return 0; };
  auto none_held = [](uint32_t) { return false; };
  {
    tollan::BootAddressPicker picker;
    EXPECT_EQ(text(picker.Next(adapter, silent, none_held)), "192.168.1.3");
    EXPECT_EQ(text(picker.Next(adapter, silent, none_held)), "192.168.1.4");
  }
  {
    tollan::BootAddressPicker picker;
    auto three_answers = [](uint32_t ip) { return tollan::ToHostOrder(ip) == 0xC0A80103 ? 1 : 0; };
    EXPECT_EQ(text(picker.Next(adapter, three_answers, none_held)), "192.168.1.5");
  }
  {
    // Over many requests no offer ends in .1, .255 or the adapter's own .253.
    tollan::BootAddressPicker picker;
    for (int i = 0; i < 600; ++i) {
      auto pick = picker.Next(adapter, silent, none_held);
      ASSERT_TRUE(pick.address.has_value());
      uint32_t last = tollan::ToHostOrder(*pick.address) & 0xFF;
      EXPECT_TRUE(last != 1 && last != 255 && last != 253 && last != 0) << last;
    }
  }
  {
    // Every candidate answers: the network's .11, after probing each address but the adapter's own once.
    tollan::BootAddressPicker picker;
    int probes = 0;
    auto all_answer = [&](uint32_t) { return ++probes, 1; };
    tollan::BootAddressPick pick = picker.Next(adapter, all_answer, none_held);
    EXPECT_EQ(text(pick), "192.168.1.11");
    EXPECT_FALSE(pick.probe_failed);
    EXPECT_EQ(probes, 252);  // .2 to .254 less the adapter's own .253
  }
  {
    // A probe that cannot be made proves nothing and ends the search.
    tollan::BootAddressPicker picker;
    int probes = 0;
    auto failing = [&](uint32_t) { return ++probes, -1; };
    tollan::BootAddressPick pick = picker.Next(adapter, failing, none_held);
    EXPECT_EQ(text(pick), "none");
    EXPECT_TRUE(pick.probe_failed);
    EXPECT_EQ(probes, 1);
  }
}

// Devices in their boot loader answer no probe: however candidates are passed
// over (the adapter's own address, hosts that answer), an address given to one
// device is never offered to another while it holds it, and a held address is
// not even probed. Once every address is held, .11 too, there is none.
TEST(BootAddress, NoAddressIsOfferedTwice) {
  const struct {
    const char* adapter;
    std::set<unsigned> answering;
  } cases[] = {
      {"192.168.1.253", {}},
      {"192.168.1.5", {3}},
      {"10.0.0.4", {3, 6, 7, 8}},
      {"10.0.0.9", {2, 3, 4, 5, 6, 7, 8, 10, 12, 254}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.adapter);
    const uint32_t adapter = tollan::ToNetOrder(tollan::ParseIpv4(c.adapter).value());
    const unsigned own = tollan::ToHostOrder(adapter) & 0xFF;
    std::set<unsigned> given;
    int held_probed = 0;
    auto held = [&](uint32_t ip) { return given.count(tollan::ToHostOrder(ip) & 0xFF) != 0; };
    auto probe = [&](uint32_t ip) {
      held_probed += held(ip);
      return c.answering.count(tollan::ToHostOrder(ip) & 0xFF) ? 1 : 0;
    };
    tollan::BootAddressPicker picker;
    for (int request = 0; request < 300; ++request) {
      const tollan::BootAddressPick pick = picker.Next(adapter, probe, held);
      if (!pick.address) {
        EXPECT_FALSE(pick.probe_failed);
        break;
      }
      const unsigned last = tollan::ToHostOrder(*pick.address) & 0xFF;
      EXPECT_EQ(given.count(last), 0u) << "request " << request << " got ." << last << " again";
      EXPECT_EQ(c.answering.count(last), 0u) << last;
      EXPECT_NE(last, own);
      given.insert(last);
    }
    // .2 to .254, less the adapter's own and the answering ones.
    EXPECT_EQ(given.size(), 253u - (own >= 2 && own <= 254 ? 1 : 0) - c.answering.size());
    EXPECT_EQ(held_probed, 0);
  }
}

TEST(BootAddress, FitsOnlyWhatThePickerCouldOfferOnTheAdapter) {
  const uint32_t adapter = tollan::ToNetOrder(tollan::ParseIpv4("192.168.1.253").value());
  const struct {
    const char* address;
    bool fits;
  } cases[] = {
      {"192.168.1.3", true},  {"192.168.1.11", true},   {"192.168.1.254", true}, {"192.168.1.253", false},
      {"192.168.1.1", false}, {"192.168.1.255", false}, {"192.168.1.0", false},  {"172.17.0.3", false},
      {"192.168.2.3", false}, {"10.0.0.3", false},
  };
  for (const auto& c : cases) {
    const uint32_t address = tollan::ToNetOrder(tollan::ParseIpv4(c.address).value());
    EXPECT_EQ(tollan::BootAddressPicker::Fits(address, adapter), c.fits) << c.address;
  }
}

}  // namespace
