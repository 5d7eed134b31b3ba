// Which firmware file of a folder a device gets, and where a dropped path goes.
#include "tollan/device_work/firmware_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/paths.h"

namespace {

// Checks how a device type leads to a firmware file, and how dropped paths are sorted. The type
// loses its "REZ-IRARU-" prefix to become a model name, the file-name rule compares that model
// with a name, and the folder search takes the last fitting name in sort order. The folder tests
// use real files in a temporary folder of their own; the other tests pass in names and paths only.
TEST(FirmwareModel, PrefixRemovedEverywhere) {
  EXPECT_EQ(tollan::FirmwareModelName("REZ-IRARU-X2"), "X2");
  EXPECT_EQ(tollan::FirmwareModelName("REZ-IRARU-X2_AF"), "X2_AF");
  EXPECT_EQ(tollan::FirmwareModelName("NVS-IPC-S200"), "NVS-IPC-S200");
  EXPECT_EQ(tollan::FirmwareModelName("REZ-IRARU-REZ-IRARU-Y"), "Y");
}

// Which names fit a model, and for those named "firmware_" + model + "*.bin"
// that do not, why not.
TEST(FirmwareRule, FileNamesThatFitAModel) {
  using tollan::FirmwareNameFit;
  struct Case {
    const char* file;
    const char* model;
    FirmwareNameFit fit;
  };
  // What follows the model decides: nothing, or a part that starts with "_", fits. For model X2,
  // "firmware_X2_V1.2.bin" leaves "_V1.2" and fits, while "firmware_X20.bin" leaves "0" and
  // belongs to another model.
  const Case cases[] = {
      {"firmware_X2.bin", "X2", FirmwareNameFit::kFits},
      {"firmware_X2_V1.2.bin", "X2", FirmwareNameFit::kFits},
      {"firmware_X2_AF.bin", "X2", FirmwareNameFit::kAutoFocusOnly},  // "_AF" only for "_AF" models
      {"firmware_X2_AF.bin", "X2_AF", FirmwareNameFit::kFits},
      {"firmware_X2_AF_V3.bin", "X2_AF", FirmwareNameFit::kFits},
      {"firmware_X2.bin", "X2_AF", FirmwareNameFit::kNotFirmware},
      {"firmware_X20.bin", "X2", FirmwareNameFit::kOtherModel},  // another model that starts the same
      {"firmware_X2-PRO.bin", "X2", FirmwareNameFit::kOtherModel},
      {"firmware_X2-PRO_AF.bin", "X2", FirmwareNameFit::kOtherModel},
      {"firmware_NVS-IPC-S200.bin", "NVS-IPC", FirmwareNameFit::kOtherModel},
      {"firmware_NVS-IPC-S200_b7.bin", "NVS-IPC-S200", FirmwareNameFit::kFits},
      {"firmware_X2.BIN", "X2", FirmwareNameFit::kNotFirmware},
      {"firmware_X2_.bin", "X2", FirmwareNameFit::kFits},
      {"firmware_X2.bin.txt", "X2", FirmwareNameFit::kNotFirmware},
      {"x_firmware_X2.bin", "X2", FirmwareNameFit::kNotFirmware},
      {"firmware_X.bin", "X.bin", FirmwareNameFit::kNotFirmware},  // the ending is not the model's too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " / " + c.model);
    EXPECT_EQ(tollan::FirmwareFileFit(c.file, c.model), c.fit);
    // The yes-or-no form must agree with the detailed one: it is true for kFits alone, whichever
    // reason a refusal has.
    EXPECT_EQ(tollan::FirmwareFileFits(c.file, c.model), c.fit == FirmwareNameFit::kFits);
  }
}

class FirmwareDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter outlives each fixture object, so tests run in one process get "fwdir1", "fwdir2"
    // and so on and never see each other's files.
    static int n = 0;
    dir_ = zq::PrivateTempFolder() + "/fwdir" + std::to_string(++n);
    // Makes the test folder and, inside it, a folder whose own name starts with "firmware_" and
    // ends in "_AF".
    zq::CreateFolders(dir_ + "/firmware_AF_folder_X2_AF");
  }
  void Add(const std::string& name) { std::ofstream(dir_ + "/" + name) << "image"; }
  std::string dir_;
};

TEST_F(FirmwareDir, TheLastMatchByNameIsChosen) {
  Add("firmware_X2.bin");
  Add("firmware_X2_AF.bin");
  Add("firmware_X20.bin");
  auto x2 = tollan::ChooseFirmwareFile(dir_, "X2");
  EXPECT_EQ(x2.kind, tollan::FirmwareChoice::kFound);
  EXPECT_EQ(x2.path, dir_ + "/firmware_X2.bin");
  auto af = tollan::ChooseFirmwareFile(dir_, "X2_AF");
  EXPECT_EQ(af.kind, tollan::FirmwareChoice::kFound);
  EXPECT_EQ(af.path, dir_ + "/firmware_X2_AF.bin");

  // Made in another order than their names sort in.
  Add("firmware_X2_V3.bin");
  Add("firmware_X2_V2.bin");
  auto several = tollan::ChooseFirmwareFile(dir_, "X2");
  EXPECT_EQ(several.kind, tollan::FirmwareChoice::kFound);
  // Matches come back sorted by name, not by creation: "." sorts before "_", so the plain file is
  // first, and V3 comes after V2 although it was made earlier.
  EXPECT_EQ(several.matches, (std::vector<std::string>{"firmware_X2.bin", "firmware_X2_V2.bin", "firmware_X2_V3.bin"}));
  EXPECT_EQ(several.path, dir_ + "/firmware_X2_V3.bin");
}

TEST_F(FirmwareDir, AfInTheFolderNameDoesNotCount) {
  // The rule looks at file names: a folder path holding "_AF" changes nothing.
  const std::string af_folder = dir_ + "/firmware_AF_folder_X2_AF";
  std::ofstream(af_folder + "/firmware_X2.bin") << "image";
  auto x2 = tollan::ChooseFirmwareFile(af_folder, "X2");
  // If the rule looked at the whole path, the "_AF" in the folder would rule this file out for the
  // plain model.
  EXPECT_EQ(x2.kind, tollan::FirmwareChoice::kFound);
}

TEST_F(FirmwareDir, OnlyAnAfFileGivesNothingToAPlainModel) {
  Add("firmware_X2_AF.bin");
  EXPECT_EQ(tollan::ChooseFirmwareFile(dir_, "X2").kind, tollan::FirmwareChoice::kNone);
  // Models that could leave the folder or act as patterns find nothing.
  for (const char* model : {"../X2", "X2/..", "*", "", "X 2"})
    EXPECT_EQ(tollan::ChooseFirmwareFile(dir_, model).kind, tollan::FirmwareChoice::kNone) << model;
  // A folder that does not exist gives the same answer as one without a match.
  EXPECT_EQ(tollan::ChooseFirmwareFile(dir_ + "/missing", "X2").kind, tollan::FirmwareChoice::kNone);
}

// The second argument says whether the path is a folder, and a folder is taken whatever its name.
// Files go by their ending, with case counting: ".bin" is firmware, ".BIN" is ignored.
TEST(DroppedPath, Endings) {
  using tollan::DroppedPath;
  EXPECT_EQ(tollan::ClassifyDroppedPath("/fw", true), DroppedPath::kFirmwareFolder);
  EXPECT_EQ(tollan::ClassifyDroppedPath("/fw/a.bin", false), DroppedPath::kFirmwareFile);
  EXPECT_EQ(tollan::ClassifyDroppedPath("/fw/config.xml", false), DroppedPath::kConfigFile);
  EXPECT_EQ(tollan::ClassifyDroppedPath("/fw/A.BIN", false), DroppedPath::kIgnored);
  EXPECT_EQ(tollan::ClassifyDroppedPath("/fw/readme.txt", false), DroppedPath::kIgnored);
}

}  // namespace
