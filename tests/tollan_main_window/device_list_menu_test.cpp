// The device list's context menu: entries and their states by selection, login and layout.
#include <gtest/gtest.h>

#include "tollan/base/resource_ids.h"
#include "tollan/live/live_messages.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"

namespace tollan {
namespace {

// Builds the context menu from a plain DeviceListMenuState, with no window or device, and looks
// entries up by command id. A missing entry and a disabled one both count as not enabled, so the
// table of states does not tell them apart. Popups are checked by their position, so moving one
// breaks these tests.
bool Enabled(const zq::ui::Menu& menu, int id) {
  const zq::ui::MenuItem* item = menu.Find(id);
  return item != nullptr && item->enabled;
}

TEST(DeviceListMenu, StatesFollowSelectionAndLogin) {
  const int kEntries[] = {ID_OPEN_WEB_PAGE,       ID_SNAPSHOT,        ID_MODIFY_IP,
                          ID_ASSIGN_FREE_ADDRESS, ID_RESTORE_DEFAULT, ID_REBOOT_DEVICE,
                          ID_REMOTE_CFG_ZH_CN,    ID_PREVIEW_ALL,     ID_OPEN_SNAP_FOLDER};
  struct Case {
    bool has_row, logged_in;
    // One flag for each id in kEntries, in the same order. A row without a login enables only
    // ID_MODIFY_IP and ID_ASSIGN_FREE_ADDRESS besides the last two, which stay enabled in all
    // three cases.
    bool enabled[9];
  } cases[] = {
      {false, false, {false, false, false, false, false, false, false, true, true}},
      {true, false, {false, false, true, true, false, false, false, true, true}},
      {true, true, {true, true, true, true, true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    DeviceListMenuState state;
    state.has_row = c.has_row;
    state.logged_in = c.logged_in;
    state.grid_rows = state.grid_cols = 3;
    zq::ui::Menu menu = BuildDeviceListMenu(state);
    for (size_t i = 0; i < std::size(kEntries); ++i) {
      EXPECT_EQ(Enabled(menu, kEntries[i]), c.enabled[i])
          << kEntries[i] << " row " << c.has_row << " login " << c.logged_in;
    }
    EXPECT_EQ(menu.items[2].text, LangText("TEXT37"_key));  // the remote-configuration popup
    EXPECT_EQ(menu.items[2].enabled, c.logged_in);
    EXPECT_EQ(menu.items[4].text, LangText("MENU_VIDEO_WND"_key));
    EXPECT_TRUE(menu.Find(ID_WINDOW_9)->checked);  // the grid of 3 x 3
    EXPECT_EQ(menu.Find(32921), nullptr);          // no Korean remote configuration
  }
}

TEST(DeviceListMenu, CompactLayoutKeepsRemoteDefaultsAndReboot) {
  DeviceListMenuState state;
  // Row and login are set too, so an entry missing below is missing because of the compact layout.
  state.compact = state.has_row = state.logged_in = true;
  zq::ui::Menu menu = BuildDeviceListMenu(state);
  // Stops the test here if the count differs, since the lines below index the three items
  // directly.
  ASSERT_EQ(menu.items.size(), 3u);
  EXPECT_EQ(menu.items[0].text, LangText("TEXT37"_key));
  EXPECT_EQ(menu.items[1].id, ID_RESTORE_DEFAULT);
  EXPECT_EQ(menu.items[2].id, ID_REBOOT_DEVICE);
  EXPECT_EQ(menu.Find(ID_PREVIEW_ALL), nullptr);
}

}  // namespace
}  // namespace tollan
