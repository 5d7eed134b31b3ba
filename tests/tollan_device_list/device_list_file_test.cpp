// The XML device list: the exact document, what survives a round trip, the cuts
// on import, and the files that are refused before anything is taken from them.
#include "tollan/device_list/device_list_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "export_fixtures.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "tests/common/temp_dir.h"
#include "tollan/discovery/discovery_text.h"

namespace {

using export_test::MakeDevice;
using tollan::DeviceListError;
using tollan::ExportedDevice;
using tollan::FieldText;

// Checks both directions of the device list: BuildDeviceListXml turns device records into GB2312
// text, and ParseDeviceListXml turns text back into records, with an error and a count of devices
// passed over. The tests up to the last work on strings in memory, written by hand where the
// export would not produce such a document. The last one goes through ReadDeviceListFile on real
// paths, where size and readability matter as well.
const char kGolden[] =
    "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n"
    "<root>\n"
    "    <ipcamera SN=\"SIM00000001\" P2PID=\"P2P-SIM00000001\" MAC=\"00:11:22:33:44:55\" TYPE=\"NVS-IPC-S200\" "
    "IPADDR=\"10.0.0.2\" NETMASK=\"255.255.255.0\" GATEWAY=\"10.0.0.1\" DHCP=\"1\" DNS1=\"8.8.8.8\" DNS2=\"\" "
    "COMPORT=\"8091\" HTTPPORT=\"80\" RTSPPORT=\"554\" user=\"admin\" password=\"\" TITLE=\"Cam 1\" "
    "VERSION=\"V5.2.1\" />\n"
    "    <ipcamera SN=\"SIM00000002\" P2PID=\"P2P-SIM00000002\" MAC=\"00:11:22:33:44:55\" TYPE=\"NVS-IPC-S200\" "
    "IPADDR=\"10.0.0.3\" NETMASK=\"255.255.255.0\" GATEWAY=\"10.0.0.1\" DHCP=\"1\" DNS1=\"8.8.8.8\" DNS2=\"\" "
    "COMPORT=\"8091\" HTTPPORT=\"80\" RTSPPORT=\"554\" user=\"admin\" password=\"\" "
    "TITLE='a&lt;b&gt;&amp;&quot;c&quot;&apos;' VERSION=\"\" />\n"
    "</root>\n";

TEST(DeviceListXml, SmallTableGivesTheExactDocumentWithoutPasswords) {
  std::vector<ExportedDevice> devices = {MakeDevice("SIM00000001", "10.0.0.2", "Cam 1", L"V5.2.1"),
                                         MakeDevice("SIM00000002", "10.0.0.3", "a<b>&\"c\"'", L"")};
  std::string xml = tollan::BuildDeviceListXml(devices);
  EXPECT_EQ(xml, kGolden);
  EXPECT_EQ(xml.find("secret"), std::string::npos);
}

TEST(DeviceListXml, DeviceTextsSurviveTheRoundTripAsPlainText) {
  // Formula, markup, entity and control characters, and GBK text (the ANSI code page).
  const std::string texts[] = {"=SUM(A1:A9)", "+1-2",           "-cmd",
                               "@import",     "<b>&amp;</b>",   "&#x41;&lt;",
                               "q\"uo'te",    "tab\tline\nend", "\xD6\xD0\xCE\xC4\xB1\xEA\xCC\xE2",
                               "  spaced  "};
  std::vector<ExportedDevice> devices;
  for (const std::string& t : texts) devices.push_back(MakeDevice(t.substr(0, 31), "10.0.0.9", t, L""));
  tollan::DeviceListImport back = tollan::ParseDeviceListXml(tollan::BuildDeviceListXml(devices));
  ASSERT_EQ(back.error, DeviceListError::kNone) << back.detail;
  ASSERT_EQ(back.entries.size(), devices.size());
  for (size_t i = 0; i < devices.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    // Equality covers the tab, the line break and the outer spaces too, so neither the export nor
    // the import may trim or normalise them.
    EXPECT_EQ(FieldText(back.entries[i].OSDTitle), texts[i]);
    EXPECT_EQ(FieldText(back.entries[i].SerialNumber), texts[i].substr(0, 31));
    // Accounts and versions are not read back.
    EXPECT_EQ(FieldText(back.entries[i].UserConfig.Account[0].Username), "");
    EXPECT_EQ(FieldText(back.entries[i].UserConfig.Account[0].Password), "");
    EXPECT_EQ(FieldText(back.entries[i].VERSION), "");
    // COMPORT comes back as PTZPort, HTTPPORT as WEBPort and RTSPPORT as VideoPort.
    EXPECT_EQ(back.entries[i].StreamAccess.PTZPort, 8091);
    EXPECT_EQ(back.entries[i].StreamAccess.WEBPort, 80);
    EXPECT_EQ(back.entries[i].StreamAccess.VideoPort, 554);
    EXPECT_EQ(back.entries[i].LANConfig.DHCP, 1);
    EXPECT_EQ(FieldText(back.entries[i].LANConfig.Gateway), "10.0.0.1");
  }
}

TEST(DeviceListXml, FileIsInGbkWhateverTheAnsiCodePage) {
  // 65001 makes UTF-8 the ANSI code page. The title is given in UTF-8, must stand in the file as
  // GBK (E4 B8 AD becomes D6 D0) and must come back in UTF-8, so the variable stays set through
  // both calls.
  setenv("ZQ_ANSI_CODEPAGE", "65001", 1);
  std::string xml = tollan::BuildDeviceListXml({MakeDevice("S1", "10.0.0.2", "\xE4\xB8\xAD\xE6\x96\x87", L"")});
  tollan::DeviceListImport back = tollan::ParseDeviceListXml(xml);
  // Unset ahead of the checks: a failed ASSERT leaves the test at once and would pass the setting
  // on to the tests after it.
  unsetenv("ZQ_ANSI_CODEPAGE");
  EXPECT_NE(xml.find("TITLE=\"\xD6\xD0\xCE\xC4\""), std::string::npos);
  ASSERT_EQ(back.entries.size(), 1u);
  EXPECT_EQ(FieldText(back.entries[0].OSDTitle), "\xE4\xB8\xAD\xE6\x96\x87");
}

// Wraps element text in a declaration and a first element of a chosen name. The body goes in
// unescaped, so a test can add comments, foreign elements or nesting.
std::string ListOf(const std::string& body, const std::string& first = "root") {
  return "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<" + first + ">\n" + body + "</" + first + ">\n";
}

TEST(DeviceListXml, ImportCutsEachTextToItsField) {
  struct Cut {
    const char* attribute;
    size_t kept;
  };
  const Cut cuts[] = {{"SN", 31},      {"P2PID", 127},  {"MAC", 17},  {"TYPE", 31}, {"IPADDR", 63},
                      {"NETMASK", 63}, {"GATEWAY", 63}, {"DNS1", 63}, {"DNS2", 63}, {"TITLE", 255}};
  std::string element = "<ipcamera";
  // Each attribute gets 300 copies of its own first letter, far over its limit: SN is written as
  // 300 times S and must come back as 31.
  for (const Cut& c : cuts) element += std::string(" ") + c.attribute + "=\"" + std::string(300, c.attribute[0]) + "\"";
  tollan::DeviceListImport back = tollan::ParseDeviceListXml(ListOf(element + " />\n"));
  ASSERT_EQ(back.entries.size(), 1u) << back.detail;
  const tollan::IpcSearchStruct& e = back.entries[0];
  // Same order as cuts, since the loop below pairs them by index; a new attribute goes into both
  // at the same place.
  const std::string got[] = {FieldText(e.SerialNumber),         FieldText(e.P2PID),
                             FieldText(e.LANConfig.MacAddress), FieldText(e.DeviceType),
                             FieldText(e.LANConfig.IPAddress),  FieldText(e.LANConfig.Netmask),
                             FieldText(e.LANConfig.Gateway),    FieldText(e.LANConfig.DNS1),
                             FieldText(e.LANConfig.DNS2),       FieldText(e.OSDTitle)};
  for (size_t i = 0; i < std::size(cuts); ++i) EXPECT_EQ(got[i], std::string(cuts[i].kept, cuts[i].attribute[0]));
}

// Numbers come from their leading digits; one beyond its field's range (a port
// above 65535, a DHCP switch other than 0 or 1) reads as 0, as a missing one.
TEST(DeviceListXml, NumbersComeFromTheirLeadingDigits) {
  struct Case {
    const char* text;
    int16_t dhcp;
    int32_t port;
  };
  // "12ab" reads as 12, which is a port but no DHCP switch, hence 0 and 12. A leading space or
  // sign leaves no leading digits, so 0. 4294967297 is 2^32 + 1 and would pass as 1 if it wrapped
  // in 32 bits, while the twenty nines overflow 64 bits as well. The last row has twenty digits
  // too but the value 1: the value decides, not the length.
  const Case cases[] = {
      {"12ab", 0, 12},      {"1ab", 1, 1},
      {"x1", 0, 0},         {"-3", 0, 0},
      {"", 0, 0},           {"65535", 0, 65535},
      {"65536", 0, 0},      {" 7", 0, 0},
      {"4294967297", 0, 0}, {"99999999999999999999", 0, 0},
      {"0", 0, 0},          {"00000000000000000001", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    tollan::DeviceListImport back = tollan::ParseDeviceListXml(
        ListOf(std::string("<ipcamera DHCP=\"") + c.text + "\" HTTPPORT=\"" + c.text + "\" />\n"));
    ASSERT_EQ(back.entries.size(), 1u);
    EXPECT_EQ(back.entries[0].LANConfig.DHCP, c.dhcp);
    EXPECT_EQ(back.entries[0].StreamAccess.WEBPort, c.port);
    EXPECT_EQ(back.entries[0].StreamAccess.PTZPort, 0);  // missing: 0
  }
}

TEST(DeviceListXml, OnlyIpcameraChildrenOfTheFirstElementAreRead) {
  tollan::DeviceListImport back = tollan::ParseDeviceListXml(
      ListOf("<!-- a comment -->\n<ipcamera SN=\"A\" />\n<other SN=\"X\" />\n<IPCAMERA SN=\"Y\" />\n"
             "<ipcamera SN=\"B\"><ipcamera SN=\"Z\" /></ipcamera>\n",
             "devices"));
  ASSERT_EQ(back.error, DeviceListError::kNone) << back.detail;
  // A and B are left: the comment, the element of another name, the upper-case spelling and the
  // nested Z do not count. The first element is called "devices" here, so its name does not
  // decide.
  ASSERT_EQ(back.entries.size(), 2u);
  EXPECT_EQ(FieldText(back.entries[0].SerialNumber), "A");
  EXPECT_EQ(FieldText(back.entries[1].SerialNumber), "B");
}

TEST(DeviceListXml, ImportStopsAtTheTableSize) {
  std::string body;
  for (int i = 0; i < tollan::kMaxImportedDevices + 5; ++i) body += "<ipcamera SN=\"D" + std::to_string(i) + "\" />\n";
  tollan::DeviceListImport back = tollan::ParseDeviceListXml(ListOf(body));
  ASSERT_EQ(back.error, DeviceListError::kNone);
  // Too many devices is no error: the first ones are kept in file order and the rest counted.
  // Serial numbers start at D0, so with a limit of 1000 the last one kept is D999, and D1000 to
  // D1004 make the 5 passed over.
  ASSERT_EQ(back.entries.size(), static_cast<size_t>(tollan::kMaxImportedDevices));
  EXPECT_EQ(back.passed_over, 5);
  EXPECT_EQ(FieldText(back.entries.back().SerialNumber), "D999");
}

TEST(DeviceListXml, ForeignAndDamagedDocumentsAreRefused) {
  const std::string good = tollan::BuildDeviceListXml({MakeDevice("S1", "10.0.0.2", "t", L"v")});
  std::string utf16 = "\xFF\xFE";
  // The document is plain ASCII, so a zero byte after each character makes it little-endian
  // UTF-16, matching the FF FE mark in front.
  for (char c : good) utf16 += std::string(1, c) + '\0';
  std::string deep = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n";
  // The quoted "/>" and the lone apostrophe are there for a depth count that overlooks quoting: it
  // would take each element as closed at once. The tags are never closed either, yet
  // kNotDeviceList is expected and not kDamaged, so the depth must be judged before the missing
  // end tags.
  for (int i = 0; i < 100000; ++i) deep += "<a x='/>' y=\"'\">";
  std::string deep_in_comment = ListOf("<!-- " + std::string(50, '<') + "a> -->\n<ipcamera SN=\"S\" />\n");
  struct Case {
    const char* what;
    std::string text;
    DeviceListError error;
  };
  // The first cut keeps ten characters from IPADDR on and so ends inside the value, at IPADDR="10.
  // The second loses just the closing root tag, with a whole device before it.
  const Case cases[] = {
      {"empty", "", DeviceListError::kDamaged},
      {"not XML", "SN,IPADDR\nS1,10.0.0.2\n", DeviceListError::kDamaged},
      {"cut in an attribute", good.substr(0, good.find("IPADDR") + 10), DeviceListError::kDamaged},
      {"cut before the end tag", good.substr(0, good.find("</root>")), DeviceListError::kDamaged},
      {"UTF-16", utf16, DeviceListError::kEncoding},
      {"UTF-8 mark on a GB2312 declaration", "\xEF\xBB\xBF" + good, DeviceListError::kEncoding},
      {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?><root><ipcamera SN=\"S\"/></root>",
       DeviceListError::kEncoding},
      {"no devices", ListOf("<camera SN=\"S\" />\n"), DeviceListError::kNotDeviceList},
      {"nested far too deep", deep, DeviceListError::kNotDeviceList},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tollan::DeviceListImport back = tollan::ParseDeviceListXml(c.text);
    EXPECT_EQ(back.error, c.error) << back.detail;
    // Refusal is all or nothing: even the list that lacks only its end tag gives no device.
    EXPECT_TRUE(back.entries.empty());
  }
  // Markup inside a comment is no nesting.
  EXPECT_EQ(tollan::ParseDeviceListXml(deep_in_comment).error, DeviceListError::kNone);
}

// A list without a declaration is read in the list's code page, as the export
// writes it; a UTF-8 list (declared or marked) is read as UTF-8.
TEST(DeviceListXml, UndeclaredAndUtf8ListsAreRead) {
  const std::string title_utf8 = "\xE6\x91\x84\xE5\x83\x8F\xE6\x9C\xBA";  // 摄像机
  const std::string title_gbk = "\xC9\xE3\xCF\xF1\xBB\xFA";
  const std::string camera_utf8 = "<root><ipcamera SN=\"S1\" TITLE=\"" + title_utf8 + "\"/></root>";
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"no declaration", "<root><ipcamera SN=\"S1\" TITLE=\"" + title_gbk + "\"/></root>"},
      {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>" + camera_utf8},
      {"UTF-8 marked", "\xEF\xBB\xBF" + camera_utf8},
      {"UTF-8 marked and declared", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>" + camera_utf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tollan::DeviceListImport back = tollan::ParseDeviceListXml(c.text);
    ASSERT_EQ(back.error, DeviceListError::kNone) << back.detail;
    ASSERT_EQ(back.entries.size(), 1u);
    EXPECT_EQ(FieldText(back.entries[0].SerialNumber), "S1");
    // The field holds text in the ANSI code page, whatever the file's encoding was, so it is
    // widened before the comparison; all four cases must give the same three characters.
    EXPECT_EQ(zq::AnsiToWide(FieldText(back.entries[0].OSDTitle)), L"\u6444\u50CF\u673A");
  }
}

TEST(DeviceListXml, FilesThatCannotBeReadOrAreTooLargeAreRefused) {
  TempDir dir;
  std::string huge = dir.File("huge.xml");
  ASSERT_TRUE(zq::WriteFileAtomically(huge, "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<root>\n"));
  // Truncating upwards makes the file one byte larger than the limit without writing that much
  // data. Its start is a proper declaration and root element, and the expected error is kTooLarge,
  // so the size must be judged before the contents.
  ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(tollan::kMaxDeviceListBytes) + 1), 0);
  EXPECT_EQ(tollan::ReadDeviceListFile(huge).error, DeviceListError::kTooLarge);
  EXPECT_EQ(tollan::ReadDeviceListFile(dir.File("missing.xml")).error, DeviceListError::kUnreadable);
  // A folder exists and can be named, but it counts as unreadable just like the missing file.
  EXPECT_EQ(tollan::ReadDeviceListFile(dir.path()).error, DeviceListError::kUnreadable);
  std::string good = dir.Write("good.xml", tollan::BuildDeviceListXml({MakeDevice("S1", "10.0.0.2", "t", L"")}));
  EXPECT_EQ(tollan::ReadDeviceListFile(good).entries.size(), 1u);
}

}  // namespace
