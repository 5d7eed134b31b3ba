// The device list's context menu chosen with real input (right click, arrow
// keys, Enter) against simulated devices on a private network: preview,
// preview of all, stop all and audio only do what the live view says.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/ui/video_panel.h"
#include "player/ZqPlayer.h"
#include "tests/common/popup_menu_keys.h"
#include "tests/common/real_input.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/base/resource_ids.h"
#include "tollan/live/dialog_video.h"
#include "tollan/live/live_messages.h"
#include "tollan/live/wnd_ctrl.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"
#include "tollan/widgets/report_ctrl.h"

namespace tollan {
namespace {

constexpr int kDevices = 2;

class ContextMenuByKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = e2e::WhyUnavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(e2e::StartUi());
    net_ = std::make_unique<e2e::PrivateNet>(2, 93);
    if (!net_->ok()) GTEST_SKIP() << "cannot make network namespaces here";
    devices_ = std::make_unique<e2e::Devsim>(
        *net_, 2, std::vector<std::string>{"--devices", std::to_string(kDevices), "--address", net_->HostAddress(2)});
    ASSERT_TRUE(e2e::PumpUntil([&] { return devices_->running(); }, 2000));
    ASSERT_TRUE(net_->Enter(1));
    ZQ_PLAYER_Init();
    dlg_ = e2e::OpenMainWindow();
    ASSERT_TRUE(e2e::PumpUntil([&] { return e2e::OnlineRows(*dlg_) == kDevices; }, 20000));
    dlg_->OnCommand(ID_WINDOW_4, zq::ui::BN_CLICKED);  // room for both devices
    // The video window away from the list's rows.
    dlg_->Previews().VideoWindow()->SetSize(1100, 560, 640, 400);
    dlg_->Raise();
    // Clicks aim once the window manager has placed the main window.
    ASSERT_TRUE(e2e::PumpUntil([&] { return zq::testing::Settled(dlg_.get()); }, 30000));
  }
  void TearDown() override {
    if (dlg_) e2e::CloseMainWindow(std::move(dlg_));
    devices_.reset();
    net_.reset();
  }

  // Selects the row with a click, opens its menu with a right click and
  // chooses the entry with the keys; true once done() holds.
  bool Choose(int row, const std::wstring& entry, const std::function<bool()>& done) {
    const wxPoint cell = e2e::ListCellOnScreen(*dlg_, row, kColIp);
    zq::testing::Click(cell, wxMOUSE_BTN_LEFT);  // a second choice on one row is no double click
    e2e::PumpFor(200);
    zq::testing::PopupMenuKeys keys(zq::WideToUtf8(entry));
    sim_.MouseClick(wxMOUSE_BTN_RIGHT);
    bool ok = e2e::PumpUntil(done, 15000);
    if (!ok) ADD_FAILURE() << "walked " << keys.Walked();
    return ok;
  }
  CPreviewSessions& Live() { return dlg_->Previews(); }
  bool HasPicture(int cell) { return Live().Grid()->Cell(cell)->VideoChild()->HasPicture(); }

  std::unique_ptr<e2e::PrivateNet> net_;
  std::unique_ptr<e2e::Devsim> devices_;
  std::unique_ptr<CTollanDlg> dlg_;
  wxUIActionSimulator sim_;
};

TEST_F(ContextMenuByKeys, PreviewPreviewAllStopAllAndAudioOnly) {
  ASSERT_TRUE(Choose(0, L"预览", [&] { return Live().SessionCount() == 1; }));
  EXPECT_TRUE(e2e::PumpUntil([&] { return HasPicture(0); }, 15000));
  EXPECT_TRUE(Live().VideoWindow()->IsShown());

  ASSERT_TRUE(Choose(0, LangText("TEXT27"_key), [&] { return Live().SessionCount() == 0; }));

  ASSERT_TRUE(Choose(1, L"全部预览", [&] { return Live().SessionCount() == kDevices; }));
  for (int cell = 0; cell < kDevices; ++cell) {
    EXPECT_TRUE(e2e::PumpUntil([&] { return HasPicture(cell); }, 15000)) << "cell " << cell;
  }
  ASSERT_TRUE(Choose(1, LangText("TEXT27"_key), [&] { return Live().SessionCount() == 0; }));

  // Sound only: a session, and no picture in its cell.
  ASSERT_TRUE(Choose(1, L"仅音频", [&] { return Live().SessionCount() == 1; }));
  PreviewSession* session = Live().SessionOfCell(0);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->info.m_row.LoginHandle, dlg_->GetRowRecord(1)->LoginHandle);
  e2e::PumpFor(1500);
  EXPECT_FALSE(HasPicture(0));
}

}  // namespace
}  // namespace tollan
