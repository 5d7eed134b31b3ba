// The remote-configuration window against a simulated device: the pages read
// the device's block, a changed value is saved on the device, and the login
// behind the pages ends with the window.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstring>
#include <functional>

#include "devsim/sim_fixture.h"
#include "platform/net.h"
#include "platform/ui/common_dialogs.h"
#include "tests/tollan_main_window/harness.h"
#include "tests/tollan_main_window/sim_window_fixture.h"
#include "tollan/dialogs/remote_cfg_dlg.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"
#include "tollan/widgets/report_ctrl.h"

namespace tollan {
namespace {

// The first descendant window that matches.
wxWindow* FindWindow(wxWindow* root, const std::function<bool(wxWindow*)>& match) {
  for (wxWindow* child : root->GetChildren()) {
    if (match(child)) return child;
    if (wxWindow* inner = FindWindow(child, match)) return inner;
  }
  return nullptr;
}

TEST(RemoteCfgWindowRect, FitsTheScreen) {
  int x, y, w, h;
  RemoteCfgWindowRect(1024, 768, &x, &y, &w, &h);
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{112, 0, 800, 768}));
  RemoteCfgWindowRect(1920, 1080, &x, &y, &w, &h);
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{560, 120, 800, 840}));
}

class RemoteCfg : public SimulatedDeviceWindow {
 protected:
  void SetUp() override {
    SimulatedDeviceWindow::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* type : {"NVS-8", "DVR-X"}) {
      DeviceRowStruct* record = e2e::AddRow(*dlg_);
      std::strcpy(record->Entry.DeviceType, type);
      std::strcpy(record->Entry.LANConfig.IPAddress, DeviceIp().c_str());
      record->Entry.StreamAccess.PTZPort = Device().ptz_port;
      std::strcpy(record->Entry.UserConfig.Account[0].Username, "admin");
      std::strcpy(record->Entry.UserConfig.Account[0].Password, "870913");
    }
  }
  bool Connections(int n) {
    return e2e::PumpUntil([&] { return sim_->Connections(0) == n; }, 5000);
  }
};

TEST_F(RemoteCfg, ChangesAValueTheDeviceKeepsAndReleasesItsLogin) {
  Select(0);
  dlg_->OnCommand(ID_REMOTE_CFG_EN_US, zq::ui::BN_CLICKED);
  CRemoteCfgDlg* window = dlg_->RemoteSettingsWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_GT(window->HalvernHandle(), 0);
  EXPECT_TRUE(window->IsShown());
  ASSERT_TRUE(Connections(1));
  e2e::PumpFor(100);

  auto* label = FindWindow(window, [](wxWindow* w) {
    auto* text = dynamic_cast<wxStaticText*>(w);
    return text != nullptr && text->GetLabel() == "WEBPort";
  });
  ASSERT_NE(label, nullptr);
  wxWindowList& siblings = label->GetParent()->GetChildren();
  auto it = siblings.Find(label);
  ASSERT_TRUE(it && it->GetNext());
  auto* edit = dynamic_cast<wxTextCtrl*>(it->GetNext()->GetData());
  ASSERT_NE(edit, nullptr);
  edit->SetValue("8181");
  auto* save = dynamic_cast<wxButton*>(
      FindWindow(window, [](wxWindow* w) { return dynamic_cast<wxButton*>(w) && w->GetLabel() == "Save"; }));
  ASSERT_NE(save, nullptr);
  wxCommandEvent click(wxEVT_BUTTON, save->GetId());
  click.SetEventObject(save);
  save->ProcessWindowEvent(click);
  std::optional<std::string> stored = sim_->StoredConfig(0, 600);
  ASSERT_TRUE(stored.has_value());
  EXPECT_NE(stored->find("WEBPort=\"8181\""), std::string::npos) << *stored;

  window->OnClose();
  EXPECT_EQ(window->HalvernHandle(), 0);
  EXPECT_TRUE(Connections(0));
  window->OnClose();  // a second close finds nothing to release
}

TEST_F(RemoteCfg, AnotherOpeningReplacesTheWindowAndOtherTypesAreRefused) {
  Select(0);
  dlg_->OnCommand(ID_REMOTE_CFG_ZH_CN, zq::ui::BN_CLICKED);
  ASSERT_TRUE(Connections(1));
  dlg_->OnCommand(ID_REMOTE_CFG_PL_PL, zq::ui::BN_CLICKED);
  EXPECT_GT(dlg_->RemoteSettingsWindow()->HalvernHandle(), 0);
  EXPECT_TRUE(Connections(1));                 // the first window's login ended with it
  dlg_->OnCommand(32919, zq::ui::BN_CLICKED);  // no language: nothing
  EXPECT_TRUE(boxes_.empty());

  Select(1);
  dlg_->OnCommand(ID_REMOTE_CFG_EN_US, zq::ui::BN_CLICKED);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], LangFormat("REMOTE_CFG_UNSUPPORTED"_key, {L"DVR-X"}));
}

}  // namespace
}  // namespace tollan
