// The spreadsheet export read back by an independent reader (python3-openpyxl):
// the sheet, the header row, every cell's type and value; and failed writes
// that leave the chosen file as it was.
#include "tollan/device_list/device_list_xlsx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "export_fixtures.h"
#include "tests/common/file_size_limit.h"
#include "tests/common/temp_dir.h"

namespace {

using export_test::MakeDevice;
using export_test::TextCell;

const std::string kHeader = TextCell("IPADDR") + "\t" + TextCell("NETMASK") + "\t" + TextCell("COMPORT") + "\t" +
                            TextCell("HTTPPORT") + "\t" + TextCell("RTSPPORT") + "\t" + TextCell("MAC") + "\t" +
                            TextCell("TITLE") + "\t" + TextCell("VERSION") + "\t" + TextCell("SN") + "\t" +
                            TextCell("P2PID");

TEST(DeviceListSpreadsheet, CellsAreTypedAndTextsStayText) {
  TempDir dir;
  std::vector<tollan::ExportedDevice> devices = {
      MakeDevice("SIM00000001", "10.0.0.2", "=HYPERLINK(\"x\")", L"V5.2.1"),
      MakeDevice("SIM00000002", "10.0.0.3", "\xD6\xD0\xCE\xC4 <b>&amp;'@x", L""),
  };
  devices[1].entry.StreamAccess.WEBPort = 65535;
  std::string error;
  ASSERT_TRUE(tollan::WriteDeviceListSpreadsheet(dir.File("list.xlsx"), devices, &error)) << error;

  std::vector<std::string> expected = {
      "sheets\tEXPORT",
      kHeader,
      TextCell("10.0.0.2") + "\t" + TextCell("255.255.255.0") + "\tn:8091\tn:80\tn:554\t" +
          TextCell("00:11:22:33:44:55") + "\t" + TextCell("=HYPERLINK(\"x\")") + "\t" + TextCell("V5.2.1") + "\t" +
          TextCell("SIM00000001") + "\t" + TextCell("P2P-SIM00000001"),
      TextCell("10.0.0.3") + "\t" + TextCell("255.255.255.0") + "\tn:8091\tn:65535\tn:554\t" +
          TextCell("00:11:22:33:44:55") + "\t" + TextCell("\xE4\xB8\xAD\xE6\x96\x87 <b>&amp;'@x") + "\t-\t" +
          TextCell("SIM00000002") + "\t" + TextCell("P2P-SIM00000002"),
  };
  EXPECT_EQ(export_test::ReadSpreadsheet(dir.File("list.xlsx")), expected);
  EXPECT_EQ(export_test::FilesIn(dir.path()), std::vector<std::string>{"list.xlsx"});
}

TEST(DeviceListSpreadsheet, FailedWriteLeavesTheChosenFileAsItWas) {
  TempDir dir;
  std::vector<tollan::ExportedDevice> devices(50, MakeDevice("SIM00000001", "10.0.0.2", std::string(200, 'T'), L"V"));
  std::string error;
  EXPECT_FALSE(tollan::WriteDeviceListSpreadsheet(dir.File("no/such/folder/list.xlsx"), devices, &error));
  EXPECT_FALSE(error.empty());

  // A file-size limit stands in for a full disk.
  dir.Write("list.xlsx", "the previous export");
  zq_test::FileSizeLimit full_disk(4096);
  ASSERT_TRUE(full_disk.active());
  error.clear();
  bool written = tollan::WriteDeviceListSpreadsheet(dir.File("list.xlsx"), devices, &error);
  full_disk.Lift();
  EXPECT_FALSE(written);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(dir.Read("list.xlsx"), "the previous export");
  EXPECT_EQ(export_test::FilesIn(dir.path()), std::vector<std::string>{"list.xlsx"});
}

}  // namespace
