// The texts single-device commands build from a device's entry.
#include <gtest/gtest.h>

#include <cstring>

#include "tollan/main_window/tollan_dlg.h"

namespace tollan {
namespace {

// Zero-initialised, so whatever the caller doesn't give is 0 or empty. The address is copied
// without a length check and must fit IPAddress.
IpcSearchStruct Entry(const char* ip, int web_port) {
  IpcSearchStruct e{};
  std::strcpy(e.LANConfig.IPAddress, ip);
  e.StreamAccess.WEBPort = web_port;
  return e;
}

// A refused address gives an empty URL, and that includes octets padded with zeros (001.020) and
// text after a valid address. The port is written out even when it is 80.
TEST(DeviceCommandTexts, WebPageOnlyForAValidAddress) {
  const struct {
    const char* ip;
    const char* url;
  } table[] = {
      {"192.168.1.20", "http://192.168.1.20:80"},
      {"10.0.0.1", "http://10.0.0.1:80"},
      {"192.168.001.020", ""},
      {"0.0.0.0", ""},
      {"1.2.3.4/evil", ""},
      {"1.2.3.4 --new-window", ""},
      {"-1.2.3.4", ""},
      {"", ""},
  };
  for (const auto& c : table) EXPECT_EQ(DeviceWebUrl(Entry(c.ip, 80)), c.url) << c.ip;
  EXPECT_EQ(DeviceWebUrl(Entry("192.168.1.20", 8080)), "http://192.168.1.20:8080");
}

TEST(DeviceCommandTexts, SnapshotFolderAndDeviceFileNames) {
  std::wstring folder = SnapshotFolder(Entry("192.168.1.20", 80));
  ASSERT_GE(folder.size(), 18u);
  EXPECT_EQ(folder.substr(folder.size() - 18), L"\\snap\\192.168.1.20");
  EXPECT_TRUE(SnapshotFolder(Entry("..\\..\\etc", 80)).empty());
  // Separators and a colon are refused, and so are two dots in a row inside a name, as in x..jpg.
  const std::pair<const char*, bool> names[] = {
      {"snap_SN1_1.jpg", true}, {"../x.jpg", false}, {"a/b.jpg", false},
      {"a\\b.jpg", false},      {"..", false},       {"", false},
      {"c:x.jpg", false},       {"x..jpg", false},
  };
  for (const auto& [name, ok] : names) EXPECT_EQ(IsPlainFileName(name), ok) << name;
}

TEST(DeviceCommandTexts, TimeSyncText) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  // tm_mon counts from 0, so 5 is June and prints as 06.
  t.tm_mon = 5;
  t.tm_mday = 7;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 9;
  // Compared byte for byte: single digits are zero-padded, and the last line break is a bare \n
  // after two \r\n.
  EXPECT_EQ(TimeSyncText(t), "<REQUEST_PARAM\r\nTime=\"20240607 14:05:09\"\r\nTimeZone=\"1200\"\n/>");
}

}  // namespace
}  // namespace tollan
