// The configuration-file check, the OEM default configuration, the customer
// device-type file and the name of a downloaded configuration.
#include "tollan/device_work/config_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/paths.h"
#include "tests/common/fuzz_smoke.h"
#include "tollan/device_work/fixed_bodies.h"

namespace {

const char kSections[] =
    "<RecordConfig/><ServerConfig/><SystemConfig/><NetworkConfig/><MediaConfig/><MediaStreamConfig/>"
    "<AlarmConfig/>";

std::string Write(const std::string& name, const std::string& text) {
  std::string path = zq::PrivateTempFolder() + "/" + name;
  std::ofstream(path) << text;
  return path;
}

std::string Read(const std::string& path) {
  std::string data;
  zq::ReadWholeFile(path, &data);
  return data;
}

TEST(CheckConfigFile, GoodFileAndEachBrokenOne) {
  EXPECT_EQ(tollan::CheckConfigFile(Write("good.xml", std::string("<MARVEXConfig>") + kSections + "</MARVEXConfig>")),
            1);
  EXPECT_EQ(tollan::CheckConfigFile(Write("extra.xml", std::string("<?xml version=\"1.0\"?><MARVEXConfig><Other/>") +
                                                           kSections + "</MARVEXConfig>")),
            1);
  // Each of the seven sections missing in turn.
  const std::string all = kSections;
  for (const char* section : {"RecordConfig", "ServerConfig", "SystemConfig", "NetworkConfig", "MediaConfig",
                              "MediaStreamConfig", "AlarmConfig"}) {
    SCOPED_TRACE(section);
    std::string without = all;
    const std::string tag = std::string("<") + section + "/>";
    without.erase(without.find(tag), tag.size());
    EXPECT_EQ(tollan::CheckConfigFile(Write("missing.xml", "<MARVEXConfig>" + without + "</MARVEXConfig>")), 0);
  }
  EXPECT_EQ(tollan::CheckConfigFile(Write("root.xml", std::string("<Config>") + kSections + "</Config>")), 0);
  EXPECT_EQ(tollan::CheckConfigFile(
                Write("nested.xml", std::string("<MARVEXConfig><Inner>") + kSections + "</Inner></MARVEXConfig>")),
            0);
  EXPECT_EQ(tollan::CheckConfigFile(Write("cut.xml", std::string("<MARVEXConfig>") + kSections)), 0);
  EXPECT_EQ(tollan::CheckConfigFile(Write("empty.xml", "")), 0);
  EXPECT_EQ(tollan::CheckConfigFile(zq::PrivateTempFolder() + "/no-such.xml"), 0);
}

TEST(OemDefaultConfig, FlagSetToOneAndPrintedWithTabs) {
  std::string source = Write("oem.xml",
                             "<MARVEXConfig SET_OEM_DEFAULT_CONFIG=\"0\" Name=\"a\"><SystemConfig><Time Zone=\"8\"/>"
                             "</SystemConfig></MARVEXConfig>");
  std::string out;
  ASSERT_EQ(tollan::MakeOemDefaultConfig(source, &out), 1);
  EXPECT_EQ(out.substr(out.rfind('/') + 1), "config.defaut.xml");
  EXPECT_EQ(Read(out),
            "<MARVEXConfig SET_OEM_DEFAULT_CONFIG=\"1\" Name=\"a\">\n"
            "\t<SystemConfig>\n"
            "\t\t<Time Zone=\"8\" />\n"
            "\t</SystemConfig>\n"
            "</MARVEXConfig>\n");
  struct stat st {};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A large configuration is written whole.
  std::string big = "<MARVEXConfig>";
  for (int i = 0; i < 5000; ++i) big += "<Item Value=\"" + std::to_string(i) + "-abcdefghijklmnopqrstuvwxyz\"/>";
  big += "</MARVEXConfig>";
  ASSERT_EQ(tollan::MakeOemDefaultConfig(Write("big.xml", big), &out), 1);
  std::string written = Read(out);
  EXPECT_GT(written.size(), 102400u);
  EXPECT_NE(written.find("<Item Value=\"4999-abcdefghijklmnopqrstuvwxyz\" />"), std::string::npos);

  EXPECT_EQ(tollan::MakeOemDefaultConfig(Write("other.xml", "<Other/>"), &out), 0);
  EXPECT_EQ(tollan::MakeOemDefaultConfig(Write("broken.xml", "<MARVEXConfig>"), &out), 0);
}

TEST(OemDeviceTypeFile, OneLineWithoutEnd) {
  std::string out;
  ASSERT_TRUE(tollan::WriteOemDeviceTypeFile(tollan::OemTypeSetText("ABC"), &out));
  EXPECT_EQ(out.substr(out.rfind('/') + 1), "devicetype.oem");
  EXPECT_EQ(Read(out), "SET_OEM_DEVTYPE_FLAG=ABC");
  EXPECT_EQ(Read(out).size(), 24u);
  ASSERT_TRUE(tollan::WriteOemDeviceTypeFile(tollan::OemTypeClearText(), &out));
  EXPECT_EQ(Read(out), "DEL_OEM_DEVTYPE_FLAG=");
  EXPECT_EQ(Read(out).size(), 21u);
}

// The SDK reads a queued upload's file when its turn comes: a later text under
// the same name gets a file of its own, and the same text the same file.
TEST(UploadFiles, QueuedUploadsKeepTheirBytes) {
  std::string a, longer, again, config;
  ASSERT_TRUE(tollan::WriteOemDeviceTypeFile(tollan::OemTypeSetText("A"), &a));
  ASSERT_TRUE(tollan::WriteOemDeviceTypeFile(tollan::OemTypeSetText("LONGER-TYPE"), &longer));
  EXPECT_NE(a, longer);
  EXPECT_EQ(Read(a), "SET_OEM_DEVTYPE_FLAG=A");
  EXPECT_EQ(Read(longer), "SET_OEM_DEVTYPE_FLAG=LONGER-TYPE");
  EXPECT_EQ(longer.substr(longer.rfind('/') + 1), "devicetype.oem");
  ASSERT_TRUE(tollan::WriteOemDeviceTypeFile(tollan::OemTypeSetText("A"), &again));
  EXPECT_EQ(again, a);
  ASSERT_TRUE(tollan::WriteUploadFile("vendor_file.bin", "bytes", &config));
  EXPECT_EQ(Read(config), "bytes");
}

TEST(DownloadedConfig, NameFromCheckedSerialAndAddress) {
  EXPECT_EQ(tollan::DownloadedConfigStem("ABC123", "192.168.1.20"), "config_ABC123_192.168.1.20");
  EXPECT_EQ(tollan::DownloadedConfigStem("ABC123", " 192.168.1.20"), "config_ABC123_192.168.1.20");
  for (const char* serial : {"../ABC", "A/B", "A\\B", ""})
    EXPECT_FALSE(tollan::DownloadedConfigStem(serial, "192.168.1.20").has_value()) << serial;
  EXPECT_FALSE(tollan::DownloadedConfigStem("ABC", "192.168.1.20/../x").has_value());
}

// Each download gets a file of its own: a made name is never given twice and
// a file already there (an earlier download, the user's own) is never replaced.
TEST(DownloadedConfig, EachDownloadMakesANewFile) {
  const std::string folder = zq::PrivateTempFolder() + "/downloads/new";  // made on first use
  const std::string first = tollan::CreateDownloadedConfigFile(folder, "config_ABC123_192.168.1.20");
  EXPECT_EQ(first, folder + "/config_ABC123_192.168.1.20.xml");
  std::ofstream(first) << "first download";
  const std::string second = tollan::CreateDownloadedConfigFile(folder, "config_ABC123_192.168.1.20");
  EXPECT_EQ(second, folder + "/config_ABC123_192.168.1.20-1.xml");
  EXPECT_EQ(Read(first), "first download");
  EXPECT_EQ(tollan::CreateDownloadedConfigFile("/proc/no-such-folder", "config_A_1.2.3.4"), "");
}

// A failed download's report removes the empty file made for it, the oldest
// of its login's, and only while it is empty; ended downloads keep theirs.
TEST(DownloadedConfig, AFailedDownloadLeavesNoEmptyFile) {
  const std::string folder = zq::PrivateTempFolder() + "/downloads/failed";
  auto make = [&] { return tollan::CreateDownloadedConfigFile(folder, "config_A_10.0.0.2"); };
  tollan::ConfigDownloads downloads;
  const std::string first = make(), second = make(), third = make(), other = make();
  downloads.Started(7, first);
  downloads.Started(7, second);
  downloads.Started(7, third);
  downloads.Started(8, other);
  std::ofstream(second) << "written";  // the SDK wrote it, its end report still on its way

  EXPECT_EQ(downloads.Failed(7), first);
  EXPECT_FALSE(zq::PathExists(first));
  downloads.Ended(7, second);
  EXPECT_EQ(downloads.Failed(7), third);  // the ended one is no longer on its way
  EXPECT_FALSE(zq::PathExists(third));
  EXPECT_EQ(Read(second), "written");
  EXPECT_EQ(downloads.Failed(7), "");  // nothing left on its way
  EXPECT_TRUE(zq::PathExists(other));  // another login's
  EXPECT_EQ(downloads.Failed(9), "");

  // A report for a file that got its bytes after all removes nothing.
  std::ofstream(other) << "late bytes";
  EXPECT_EQ(downloads.Failed(8), other);
  EXPECT_EQ(Read(other), "late bytes");
}

}  // namespace

namespace {

// Damaged configuration files are refused or taken whole, never crash the reader.
TEST(ConfigFileSmoke, DamagedFilesAreSurvived) {
  const std::string seeds[] = {
      std::string("<MARVEXConfig A=\"1\">") + kSections + "</MARVEXConfig>",
      "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<MARVEXConfig><SystemConfig><T V=\"&amp;\"/></SystemConfig>"
      "</MARVEXConfig>",
  };
  const std::string path = zq::PrivateTempFolder() + "/smoke.xml";
  zq_test::RunMutationSmoke(seeds, 200, 18, [&](const uint8_t* data, size_t size) {
    zq::WriteFileAtomically(path, std::string(reinterpret_cast<const char*>(data), size));
    int valid = tollan::CheckConfigFile(path);
    std::string text = tollan::OemDefaultConfigText(path);
    if (valid == 1) {
      EXPECT_NE(text.find("SET_OEM_DEFAULT_CONFIG=\"1\""), std::string::npos);
    }
  });
}

}  // namespace
