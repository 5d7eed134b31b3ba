/*
 * Checks the table that decides which controls are shown: built-in defaults, overridden by name
 * from an XML file, then applied to a window. The lookup tests pass a null host, since reading
 * values needs no window; the apply test uses an in-memory host. Files are written to a temporary
 * folder before the object is built, because the expected values must come from its constructor.
 * The last test compares the shipped file with the defaults.
 */
#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "tests/common/temp_dir.h"
#include "tollan/settings/load_display_cfg.h"

namespace tollan {
namespace {

TEST(DisplayCfg, DefaultsWithoutFile) {
  TempDir dir;
  CLoadDisplayCfg cfg(nullptr, dir.File("display.xml"));
  EXPECT_EQ(cfg.Rows().size(), 45u);
  EXPECT_EQ(cfg.GetDisplay(1192), 0);
  EXPECT_EQ(cfg.GetDisplay(4), 1);
  EXPECT_EQ(cfg.GetDisplay(DISPLAY_ID_STYLE), 0);
  EXPECT_EQ(cfg.GetDisplay(DISPLAY_ID_QRENCODE), 0);
  EXPECT_EQ(cfg.GetDisplay(999), 1);
}

// Names match by case, and a number is reduced to 0 or 1: 5 gives 1, -1 and "yes" give 0. A
// missing attribute keeps the default, and the later of two equal elements wins. A leading XML
// declaration or a cut-off file leaves STYLE at its default 0 although the text says 1.
TEST(DisplayCfg, FileOverridesByExactName) {
  struct Case {
    const char* xml;
    int id;
    int expected;
  } cases[] = {
      {"<display><STYLE display=\"1\"/></display>", 32972, 1},
      {"<display><id_batch_ip display=\"0\"/></display>", 1030, 1},
      {"<display><ID_BATCH_IP display=\"0\"/></display>", 1030, 0},
      {"<display><IDC_QRENCODE display=\"5\"/></display>", 1078, 1},
      {"<display><ID_BATCH_DEFAULT display=\"-1\"/></display>", 4, 0},
      {"<display><ID_BATCH_DEFAULT display=\"yes\"/></display>", 4, 0},
      {"<display><ID_BATCH_DEFAULT/></display>", 4, 1},
      {"<display><STYLE display=\"1\"/><STYLE display=\"0\"/></display>", 32972, 0},
      {"<?xml version=\"1.0\"?><display><STYLE display=\"1\"/></display>", 32972, 0},
      {"<display><STYLE display=\"1\"", 32972, 0},
      {"", 32972, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("display.xml", c.xml);
    CLoadDisplayCfg cfg(nullptr, dir.File("display.xml"));
    EXPECT_EQ(cfg.GetDisplay(c.id), c.expected) << c.xml;
  }
}

TEST(DisplayCfg, ApplyShowsAndHidesExistingControls) {
  TempDir dir;
  // The root is named d here, so its name does not matter. 1192 is not listed and is hidden by its
  // default of 0, while 1193 starts hidden and must be shown.
  dir.Write("display.xml", "<d><ID_BATCH_IP display=\"0\"/><IDC_BTN_CLEAR_ALL_CUST display=\"1\"/></d>");
  zq::ui::MemoryHost host;
  host.Add(1030, zq::ui::Kind::Button);
  host.Add(1193, zq::ui::Kind::Button, {}, 0);
  host.Add(1192, zq::ui::Kind::Button);
  CLoadDisplayCfg cfg(&host, dir.File("display.xml"));
  cfg.Apply();
  EXPECT_FALSE(host.IsItemVisible(1030));
  EXPECT_TRUE(host.IsItemVisible(1193));
  EXPECT_FALSE(host.IsItemVisible(1192));
}

}  // namespace
}  // namespace tollan

namespace tollan {
namespace {

TEST(DisplayCfg, ShippedFileKeepsTheDefaults) {
  CLoadDisplayCfg shipped(nullptr, std::string(ZQ_SOURCE_DATA_DIR) + "/display.xml");
  // Must hold before the loop, which indexes both tables with the same i and compares them by
  // position.
  ASSERT_EQ(shipped.Rows().size(), CLoadDisplayCfg::Defaults().size());
  for (size_t i = 0; i < shipped.Rows().size(); ++i) {
    EXPECT_EQ(shipped.Rows()[i].display, CLoadDisplayCfg::Defaults()[i].display) << shipped.Rows()[i].name;
  }
}

}  // namespace
}  // namespace tollan
