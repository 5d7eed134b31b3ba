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

// A workbook chosen for the export keeps its other sheets, cell for cell; its
// sheet EXPORT is replaced (or added last). Files that are no workbook this can
// change, or that would take too much to read, are refused and left as they were.
TEST(DeviceListSpreadsheet, ChosenWorkbookKeepsItsOtherSheets) {
  struct Case {
    const char* name;
    const char* make;    // workbook_files.py mode and sheet names; null: the text below as the file
    const char* sheets;  // the sheet line after the export; null: refused
  };
  const Case cases[] = {
      {"no EXPORT sheet", "make Notes Other", "sheets\tNotes\tOther\tEXPORT"},
      {"EXPORT between others, another case", "make Notes Export Other", "sheets\tNotes\tExport\tOther"},
      {"only EXPORT", "make EXPORT", "sheets\tEXPORT"},
      {"EXPORT with parts that belong to its old cells", "with-chain EXPORT Notes", "sheets\tEXPORT\tNotes"},
      {"not a workbook", nullptr, nullptr},
      {"a part too large to read", "huge-part", nullptr},
      {"a part missing", "no-rels", nullptr},
  };
  const std::vector<tollan::ExportedDevice> devices = {MakeDevice("SIM00000001", "10.0.0.2", "T1", L"V1"),
                                                       MakeDevice("SIM00000002", "10.0.0.3", "T2", L"V2")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("chosen.xlsx");
    if (c.make == nullptr) {
      dir.Write("chosen.xlsx", "some notes, no workbook");
    } else {
      std::string mode = c.make;
      const size_t space = mode.find(' ');
      const std::string names = space == std::string::npos ? "" : mode.substr(space);
      mode = mode.substr(0, space);
      ASSERT_TRUE(export_test::RunPython("workbook_files.py", mode + " '" + path + "'" + names).empty());
    }
    const std::string before = dir.Read("chosen.xlsx");
    const std::vector<std::string> kept = export_test::RunPython("workbook_files.py", "dump '" + path + "'");
    std::string error;
    const bool written = tollan::WriteDeviceListSpreadsheet(path, devices, &error);
    EXPECT_EQ(export_test::FilesIn(dir.path()), std::vector<std::string>{"chosen.xlsx"});
    if (c.sheets == nullptr) {
      EXPECT_FALSE(written);
      EXPECT_FALSE(error.empty());
      EXPECT_TRUE(dir.Read("chosen.xlsx") == before);
      continue;
    }
    ASSERT_TRUE(written) << error;
    std::vector<std::string> after = export_test::RunPython("workbook_files.py", "dump '" + path + "'");
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after[0], c.sheets);
    // The calculation chain and the old sheet's own relationships are gone; the rest stays.
    const std::vector<std::string> parts = export_test::RunPython("workbook_files.py", "parts '" + path + "'");
    EXPECT_EQ(std::count(parts.begin(), parts.end(), "xl/calcChain.xml"), 0);
    EXPECT_EQ(std::count(parts.begin(), parts.end(), "xl/worksheets/_rels/sheet1.xml.rels"), 0);
    EXPECT_EQ(std::count(parts.begin(), parts.end(), "xl/styles.xml"), 1);
    EXPECT_EQ(std::vector<std::string>(after.begin() + 1, after.end()),
              std::vector<std::string>(kept.begin() + 1, kept.end()));
    // The sheet holds this export alone: none of the old rows.
    const std::vector<std::string> sheet = export_test::ReadSpreadsheet(path);
    ASSERT_EQ(sheet.size(), 4u) << (sheet.empty() ? "" : sheet[0]);
    EXPECT_EQ(sheet[1], kHeader);
    EXPECT_EQ(sheet[2].substr(0, TextCell("10.0.0.2").size()), TextCell("10.0.0.2"));
    EXPECT_EQ(sheet[3].substr(0, TextCell("10.0.0.3").size()), TextCell("10.0.0.3"));
  }
}

}  // namespace
