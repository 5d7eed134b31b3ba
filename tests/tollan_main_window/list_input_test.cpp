// The device list of the main window with real mouse and keyboard input under
// Xvfb: the select-all box, hovering (row colours and the preview side panel)
// and the context menu.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "platform/codepage.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/menu.h"
#include "tests/common/popup_menu_keys.h"
#include "tests/common/real_input.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/base/resource_ids.h"
#include "tollan/live/dialog_preview.h"
#include "tollan/live/live_messages.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"
#include "tollan/widgets/report_ctrl.h"

// After wx: the toolkit's own popup menu windows.
#include <gtk/gtk.h>

namespace tollan {
namespace {

class ListInput : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(e2e::StartUi());
    dlg_ = e2e::OpenMainWindowForRows();
    for (int i = 0; i < 3; ++i) {
      DeviceRowStruct* record = e2e::AddRow(*dlg_);
      std::strcpy(record->Entry.SerialNumber, ("SN-LIST-" + std::to_string(i)).c_str());
      std::strcpy(record->Entry.LANConfig.IPAddress, ("10.1.1." + std::to_string(i + 1)).c_str());
      record->LoginHandle = 1000 + i;  // no device behind it: only the states matter
      record->Online = 1;
    }
    dlg_->SetUrlOpener([this](const std::string& path) {
      opened_.push_back(path);
      return true;
    });
    dlg_->Raise();
    e2e::PumpFor(200);
  }
  void TearDown() override {
    if (dlg_) e2e::CloseMainWindow(std::move(dlg_));
  }

  wxListCtrl* View() { return dynamic_cast<wxListCtrl*>(dlg_->DeviceList().Window()); }
  wxPoint Cell(int row, int column) { return e2e::ListCellOnScreen(*dlg_, row, column); }
  void MoveTo(const wxPoint& at) {
    sim_.MouseMove(at);
    e2e::PumpFor(150);
  }

  std::unique_ptr<CTollanDlg> dlg_;
  std::vector<std::string> opened_;
  wxUIActionSimulator sim_;
};

TEST_F(ListInput, SelectAllBoxChecksEveryRow) {
  wxWindow* box = dlg_->GetItem(IDC_CHECK_ALL);
  for (bool want : {true, false}) {
    MoveTo(box->GetScreenRect().GetPosition() + wxPoint(8, box->GetSize().y / 2));
    sim_.MouseClick();
    ASSERT_TRUE(e2e::PumpUntil([&] { return dlg_->DeviceList().GetCheck(2) == (want ? TRUE : FALSE); }, 3000));
    for (int row = 0; row < 3; ++row) EXPECT_EQ(dlg_->DeviceList().GetCheck(row), want ? TRUE : FALSE) << row;
  }
}

// However the cell editor closes, the keys go back to the list with its row
// still selected: Down moves the selection, Space checks no row, and the
// select-all box never gets the keyboard.
TEST_F(ListInput, AfterTheCellEditorClosesTheKeysWorkTheList) {
  CReportCtrl& list = dlg_->DeviceList();
  const struct {
    const char* name;
    std::function<void()> close;
  } cases[] = {
      {"Enter", [] { zq::testing::PressKey(WXK_RETURN); }},
      {"Esc", [] { zq::testing::PressKey(WXK_ESCAPE); }},
      {"a click on another cell of the row", [&] { zq::testing::Click(Cell(0, kColIp), wxMOUSE_BTN_LEFT); }},
  };
  dlg_->Raise();
  ASSERT_TRUE(e2e::PumpUntil([&] { return dlg_->IsActive(); }, 10000));
  auto selected = [&](int row) { return (list.GetItemStates(row) & RC_ITEM_SELECTED) != 0; };
  auto in_list = [&] {
    for (wxWindow* w = wxWindow::FindFocus(); w != nullptr; w = w->GetParent())
      if (w == View()) return true;
    return false;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::SelectOnlyRow(*dlg_, -1);
    ASSERT_TRUE(list.SetItemStates(0, RC_ITEM_SELECTED | RC_ITEM_FOCUSED));
    // A click on the serial cell of the selected row opens the editor.
    zq::testing::Click(Cell(0, kColSerial), wxMOUSE_BTN_LEFT);
    ASSERT_TRUE(e2e::PumpUntil([&] { return list.IsEditing(); }, 5000));
    c.close();
    ASSERT_TRUE(e2e::PumpUntil([&] { return !list.IsEditing() && in_list(); }, 5000));
    EXPECT_TRUE(selected(0));
    zq::testing::PressKey(WXK_DOWN);
    ASSERT_TRUE(e2e::PumpUntil([&] { return selected(1); }, 5000));
    zq::testing::PressKey(WXK_SPACE);
    zq::testing::PressKey(WXK_DOWN);  // read after Space: Space has been handled once it moves
    ASSERT_TRUE(e2e::PumpUntil([&] { return selected(2); }, 5000));
    EXPECT_EQ(list.GetItemCount(RC_ITEM_CHECKED), 0);
    EXPECT_EQ(dlg_->GetItemCheck(IDC_CHECK_ALL), 0);
    EXPECT_TRUE(in_list());
  }
}

TEST_F(ListInput, HoverPaintsOneRowAndShowsThePreviewPanelOverThePreviewColumn) {
  View()->SetColumnWidth(kColPreview, 60);  // the preview column as the compact layout shows it
  e2e::PumpFor(100);
  MoveTo(Cell(0, kColPreview));
  ASSERT_TRUE(e2e::PumpUntil([&] { return dlg_->PreviewPanel() && dlg_->PreviewPanel()->IsShown(); }, 3000));
  EXPECT_EQ(dlg_->PreviewPanel()->SerialNumber(), L"SN-LIST-0");
  EXPECT_EQ(dlg_->GetRowRecord(0)->RowBkColor, 0xFFBF00u);

  MoveTo(Cell(1, kColIp));
  EXPECT_FALSE(dlg_->PreviewPanel()->IsShown());
  EXPECT_EQ(dlg_->GetRowRecord(1)->RowBkColor, 0xFFBF00u);
  EXPECT_NE(dlg_->GetRowRecord(0)->RowBkColor, 0xFFBF00u);
  EXPECT_EQ(dlg_->DeviceList().GetItemBkColor(1, 0), 0xFFBF00u);

  MoveTo(dlg_->GetItem(IDC_BTN_SEARCH)->GetScreenRect().GetPosition() + wxPoint(5, 5));  // off the list
  EXPECT_EQ(dlg_->GetRowRecord(1)->RowBkColor, 0xFFBF00u);                               // leaving keeps the colours
}

// A person opens a device's web page from the panel and the browser comes up
// over it: once the pointer leaves the panel for the browser the panel hides,
// rather than float over the page. Between its buttons and back onto the row
// it stays, and over another row it shows again.
TEST_F(ListInput, PreviewPanelHidesWhenThePointerLeavesItForAnotherWindow) {
  View()->SetColumnWidth(kColPreview, 60);
  e2e::PumpFor(100);
  MoveTo(Cell(0, kColPreview));
  ASSERT_TRUE(e2e::PumpUntil([&] { return dlg_->PreviewPanel() && dlg_->PreviewPanel()->IsShown(); }, 3000));
  CDialogPreview* panel = dlg_->PreviewPanel();
  const wxPoint web = zq::testing::CentreOf(panel->FindWindow(IDC_BTN_OPEN_WEB));
  MoveTo(zq::testing::CentreOf(panel->FindWindow(IDC_BTN_PREVIEW)));
  MoveTo(web);
  MoveTo(wxPoint(panel->GetScreenRect().GetRight() + 5, web.y));  // the row, right of the panel
  EXPECT_TRUE(e2e::PumpUntil([&] { return panel->IsShown(); }, 3000));
  MoveTo(web);
  EXPECT_TRUE(panel->IsShown());
  EXPECT_EQ(panel->SerialNumber(), L"SN-LIST-0");

  sim_.MouseClick();
  ASSERT_TRUE(e2e::PumpUntil([&] { return opened_.size() == 1; }, 3000));
  auto* browser = new wxFrame(nullptr, wxID_ANY, "browser", web - wxPoint(100, 100), wxSize(500, 400));
  browser->Show();
  ASSERT_TRUE(e2e::PumpUntil([&] { return zq::testing::Settled(browser); }, 5000));
  EXPECT_TRUE(panel->IsShown());  // the pointer still rests on it
  MoveTo(web + wxPoint(200, 150));
  EXPECT_TRUE(e2e::PumpUntil([&] { return !panel->IsShown(); }, 3000));
  browser->Destroy();
  e2e::PumpFor(100);

  MoveTo(Cell(1, kColPreview));
  EXPECT_TRUE(e2e::PumpUntil([&] { return panel->IsShown() && panel->SerialNumber() == L"SN-LIST-1"; }, 3000));
}

TEST_F(ListInput, RightClickOpensTheMenuAndItsEntryRuns) {
  // Entries: preview, preview all, remote configuration, audio only, play window,
  // stop all, web page, snapshot, snapshot folder.
  MoveTo(Cell(1, kColIp));
  sim_.MouseClick();  // select the row
  e2e::PumpFor(200);
  // The menu itself is answered by the hook, which sees its entries and states:
  // the snapshot folder entry, if the menu offers it enabled.
  zq::ui::Menu shown;
  wxPoint shown_at;
  zq::ui::SetPopupMenuHook([&](const zq::ui::Menu& menu, int x, int y) {
    shown = menu;
    shown_at = wxPoint(x, y);
    const zq::ui::MenuItem* folder = menu.Find(ID_OPEN_SNAP_FOLDER);
    return folder != nullptr && folder->enabled ? ID_OPEN_SNAP_FOLDER : 0;
  });
  const wxPoint at = Cell(1, kColIp);
  sim_.MouseClick(wxMOUSE_BTN_RIGHT);
  bool ran = e2e::PumpUntil([&] { return !opened_.empty(); }, 5000);
  zq::ui::SetPopupMenuHook({});
  ASSERT_TRUE(ran);
  EXPECT_NE(opened_[0].find("/snap"), std::string::npos) << opened_[0];
  EXPECT_LE(std::abs(shown_at.x - at.x) + std::abs(shown_at.y - at.y), 4);  // at the pointer
  ASSERT_NE(shown.Find(ID_SNAPSHOT), nullptr);
  EXPECT_TRUE(shown.Find(ID_SNAPSHOT)->enabled);  // the selected row is logged in
  EXPECT_NE(shown.Find(ID_PREVIEW_ALL), nullptr);
}

TEST_F(ListInput, KeyboardChoosesAContextMenuEntry) {
  MoveTo(Cell(1, kColIp));
  sim_.MouseClick();  // select the row
  e2e::PumpFor(200);
  zq::testing::PopupMenuKeys keys(zq::WideToUtf8(LangText("OPEN_SNAPPIC_PATH"_key)));
  sim_.MouseClick(wxMOUSE_BTN_RIGHT);
  ASSERT_TRUE(e2e::PumpUntil([&] { return !opened_.empty(); }, 15000)) << "walked " << keys.Walked();
  EXPECT_NE(opened_[0].find("/snap"), std::string::npos) << opened_[0];
}

// The popup menu that is shown now as GTK shows it: where it lies on the
// screen and which of its entries are greyed; closes it with Escape. Runs from
// a timer, inside the menu's own loop.
class ShownMenuReader : public wxTimer {
 public:
  ShownMenuReader() { Start(50); }
  bool Seen() const { return seen_; }
  wxPoint Place() const { return place_; }
  // By label; an entry the menu does not show is absent.
  const std::map<std::string, bool>& Sensitive() const { return sensitive_; }

 private:
  void Notify() override {
    if (seen_) return;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
      GtkWidget* window = GTK_WIDGET(w->data);
      if (!gtk_widget_get_mapped(window) || gtk_window_get_window_type(GTK_WINDOW(window)) != GTK_WINDOW_POPUP)
        continue;
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
      if (child == nullptr || !GTK_IS_MENU(child)) continue;
      gdk_window_get_origin(gtk_widget_get_window(window), &place_.x, &place_.y);
      GList* items = gtk_container_get_children(GTK_CONTAINER(child));
      for (GList* i = items; i != nullptr; i = i->next) {
        GtkWidget* item = GTK_WIDGET(i->data);
        const char* label = GTK_IS_MENU_ITEM(item) ? gtk_menu_item_get_label(GTK_MENU_ITEM(item)) : nullptr;
        if (label != nullptr) sensitive_[label] = gtk_widget_is_sensitive(item);
      }
      g_list_free(items);
      seen_ = true;
    }
    g_list_free(windows);
    if (seen_) zq::testing::PressKey(WXK_ESCAPE);
  }
  bool seen_ = false;
  wxPoint place_;
  std::map<std::string, bool> sensitive_;
};

// The remote-configuration caption is greyed on the screen, as its entries
// are, when the row under the menu has no login: it opens nothing.
TEST_F(ListInput, RemoteConfigurationCaptionIsGreyedWithoutALogin) {
  dlg_->GetRowRecord(1)->LoginHandle = 0;
  const std::string caption = zq::WideToUtf8(LangText("TEXT37"_key));
  const std::string snapshot = zq::WideToUtf8(LangText("SNAPPIC"_key));
  for (int row : {0, 1}) {
    SCOPED_TRACE(row);
    MoveTo(Cell(row, kColIp));
    sim_.MouseClick();  // select the row
    e2e::PumpFor(200);
    ShownMenuReader menu;
    sim_.MouseClick(wxMOUSE_BTN_RIGHT);
    ASSERT_TRUE(e2e::PumpUntil([&] { return menu.Seen(); }, 10000));
    const bool logged_in = row == 0;
    ASSERT_EQ(menu.Sensitive().count(caption), 1u);
    EXPECT_EQ(menu.Sensitive().at(caption), logged_in);
    EXPECT_EQ(menu.Sensitive().at(snapshot), logged_in);
    e2e::PumpFor(200);
  }
}

// A button pressed with Space opens its menu beside itself, not wherever the
// pointer was left; a click still opens it at the pointer, whichever control
// has the focus.
TEST_F(ListInput, ButtonMenusOpenAtTheButtonPressedWithAKey) {
  const wxRect main = dlg_->GetScreenRect();
  const wxPoint away(main.GetRight() + 40 < wxGetDisplaySize().x ? main.GetRight() + 40 : 5,
                     main.GetBottom() + 40 < wxGetDisplaySize().y ? main.GetBottom() + 40 : 5);
  ASSERT_FALSE(main.Contains(away));
  ASSERT_TRUE(e2e::PumpUntil([&] { return dlg_->IsActive(); }, 10000));
  for (int id : {ID_BATCH_TIME, ID_BATCH_SET_VIDEO}) {
    SCOPED_TRACE(id);
    wxWindow* button = dlg_->GetItem(id);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->IsShownOnScreen());
    const wxRect near = button->GetScreenRect().Inflate(40);
    MoveTo(away);
    button->SetFocus();
    ASSERT_TRUE(e2e::PumpUntil([&] { return wxWindow::FindFocus() == button; }, 5000));
    {
      ShownMenuReader menu;
      zq::testing::PressKey(WXK_SPACE);
      ASSERT_TRUE(e2e::PumpUntil([&] { return menu.Seen(); }, 10000));
      EXPECT_TRUE(near.Contains(menu.Place())) << "menu at " << menu.Place().x << "," << menu.Place().y;
    }
    e2e::PumpFor(200);
    // A click leaves the focus where it was: the flat buttons take none.
    View()->SetFocus();
    const wxPoint inside = zq::testing::CentreOf(button);
    MoveTo(inside);
    {
      ShownMenuReader menu;
      sim_.MouseClick();
      ASSERT_TRUE(e2e::PumpUntil([&] { return menu.Seen(); }, 10000));
      EXPECT_LE(std::abs(menu.Place().x - inside.x) + std::abs(menu.Place().y - inside.y), 8)
          << "menu at " << menu.Place().x << "," << menu.Place().y;
    }
    e2e::PumpFor(200);
  }
}

}  // namespace
}  // namespace tollan
