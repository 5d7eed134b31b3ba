// The main window's QR code window and label window, with rows made by hand
// (Xvfb; no devices needed).
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/listctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/message.h"
#include "tests/common/real_input.h"
#include "tests/common/temp_dir.h"
#include "tests/tollan_dialogs/qr_decode.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/base/resource_ids.h"
#include "tollan/device_list/device_list_file.h"
#include "tollan/dialogs/print_dlg.h"
#include "tollan/dialogs/qr_encode_dlg.h"
#include "tollan/discovery/discovery_text.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/widgets/report_ctrl.h"

// After wx: the X properties a window manager reads.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace tollan {
namespace {

Window XidOf(wxWindow* window) {
  return gdk_x11_window_get_xid(gtk_widget_get_window(static_cast<GtkWidget*>(window->GetHandle())));
}

// The names of the atoms in an ATOM-list property of the window.
std::vector<std::string> AtomNames(Window window, const char* property) {
  Display* display = gdk_x11_get_default_xdisplay();
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<std::string> names;
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 64, False, XA_ATOM, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      char* name = XGetAtomName(display, atoms[i]);
      names.emplace_back(name != nullptr ? name : "");
      if (name != nullptr) XFree(name);
    }
  }
  if (data != nullptr) XFree(data);
  return names;
}

bool Has(const std::vector<std::string>& names, const char* name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

class MainWindowQr : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(e2e::StartUi());
    dlg_ = e2e::OpenMainWindowForRows();
    // The panel's place follows the main window's, once the window manager has placed it.
    ASSERT_TRUE(e2e::PumpUntil([&] { return zq::testing::Settled(dlg_.get()); }, 30000));
    for (int i = 0; i < 3; ++i) {
      DeviceRowStruct* record = e2e::AddRow(*dlg_);
      std::string id = "ZQP2P-ROW-" + std::to_string(i);
      CopyText(record->Entry.P2PID, id.c_str());
      CopyText(record->Entry.P2PIDCopy, id.c_str());
      CopyText(record->Entry.SerialNumber, ("SN" + std::to_string(i)).c_str());
    }
    dlg_->SetItemCheck(IDC_CHECK_QR, zq::ui::BST_CHECKED);
    dlg_->OnCommand(IDC_CHECK_QR, zq::ui::BN_CLICKED);
  }
  void TearDown() override {
    if (dlg_) e2e::CloseMainWindow(std::move(dlg_));
  }

  void Click(int row) {
    // As the list does: a click selects the row hit, a click on no row clears the selection.
    e2e::SelectOnlyRow(*dlg_, row);
    zq::ui::NotifyInfo info;
    info.id = IDC_LIST_DEVICE;
    info.code = zq::ui::NM_CLICK;
    info.row = row;
    dlg_->OnNotify(info);
    e2e::PumpFor(30);
  }
  std::string LabelDevice() {
    const DeviceRowStruct* device = dlg_->LabelWindow()->Device();
    return device ? device->Entry.P2PID : "";
  }

  std::unique_ptr<CTollanDlg> dlg_;
};

TEST_F(MainWindowQr, ClickedRowShowsItsCodeAtTheLowerRightAndBecomesTheLabel) {
  ASSERT_NE(dlg_->LabelWindow(), nullptr);
  EXPECT_TRUE(dlg_->LabelWindow()->IsCreated());
  EXPECT_FALSE(dlg_->LabelWindow()->IsShown());
  Click(1);
  CQR_EncodeDlg* qr = dlg_->QrWindow();
  ASSERT_NE(qr, nullptr);
  EXPECT_TRUE(qr->IsShown());
  EXPECT_TRUE(qr->QrImage().Ok());
  EXPECT_EQ(qr->GetItemText(IDC_QR_EDIT_CAPTION), L"ZQP2P-ROW-1");
  ASSERT_TRUE(e2e::PumpUntil([&] { return zq::testing::Settled(qr); }, 30000));
  // Where the screen shows both windows, once the window manager has placed the panel.
  wxRect main, panel;
  const auto in_its_corner = [&] {
    main = zq::testing::XFrameRect(dlg_.get());
    panel = zq::testing::XFrameRect(qr);
    return main.GetRight() - panel.GetRight() == 20 && main.GetBottom() - panel.GetBottom() == 80;
  };
  e2e::PumpUntil(in_its_corner, 30000);
  EXPECT_EQ(main.GetRight() - panel.GetRight(), 20);
  EXPECT_EQ(main.GetBottom() - panel.GetBottom(), 80);
  EXPECT_EQ(LabelDevice(), "ZQP2P-ROW-1");

  Click(-1);  // an empty part of the list
  EXPECT_FALSE(qr->IsShown());

  dlg_->SetItemCheck(IDC_CHECK_QR, zq::ui::BST_UNCHECKED);
  dlg_->OnCommand(IDC_CHECK_QR, zq::ui::BN_CLICKED);
  EXPECT_EQ(dlg_->Settings().m_nShowQR, 0);
  Click(2);
  EXPECT_FALSE(qr->IsShown());
  EXPECT_EQ(LabelDevice(), "ZQP2P-ROW-1");  // with the panel off, clicks leave the label alone
}

TEST_F(MainWindowQr, PrintRequestShowsTheLabelOfThatDevice) {
  auto post = [&](const std::string& id) {
    EXPECT_TRUE(zq::ui::PostMessage(dlg_->Handle(), WM_QR_PRINT, 0, 0, zq::ui::Payload::Make(id)));
    e2e::PumpFor(50);
  };
  post("ZQP2P-ROW-9");  // no such row: nothing happens
  EXPECT_FALSE(dlg_->LabelWindow()->IsShown());
  EXPECT_EQ(LabelDevice(), "");
  post("ZQP2P-ROW-2");
  EXPECT_TRUE(dlg_->LabelWindow()->IsShown());
  EXPECT_TRUE(dlg_->LabelWindow()->IsEnabled());
  EXPECT_EQ(LabelDevice(), "ZQP2P-ROW-2");

  // The label shows the row as it now is: a new address (as "Modify IP" leaves it) shows.
  Click(0);
  EXPECT_EQ(dlg_->LabelWindow()->Device(), dlg_->GetRowRecord(0));
  CopyText(dlg_->GetRowRecord(0)->Entry.LANConfig.IPAddress, "10.1.2.3");
  EXPECT_STREQ(dlg_->LabelWindow()->Device()->Entry.LANConfig.IPAddress, "10.1.2.3");
  // A new search frees the rows: the label empties with its row, the QR window hides.
  ASSERT_NE(dlg_->QrWindow(), nullptr);
  EXPECT_TRUE(dlg_->QrWindow()->IsShown());
  dlg_->OnSearchButton();
  EXPECT_FALSE(dlg_->QrWindow()->IsShown());
  EXPECT_EQ(dlg_->LabelWindow()->Device(), nullptr);
  dlg_->OnSearchButton();
}

// A list read from a file: its rows hold their identifiers and nothing that
// discovery fills. The QR window shows each row's own code, never the code of
// the device shown before.
TEST_F(MainWindowQr, AnImportedRowShowsItsOwnCode) {
  Click(0);  // a found device's code first
  ASSERT_NE(dlg_->QrWindow(), nullptr);
  ASSERT_TRUE(dlg_->QrWindow()->QrImage().Ok());

  std::vector<ExportedDevice> devices(2);
  CopyText(devices[0].entry.SerialNumber, "SN-IMPORTED");
  CopyText(devices[0].entry.P2PID, "ZQP2P-IMPORTED-7");
  CopyText(devices[1].entry.SerialNumber, "SN-NO-ID");
  TempDir dir;
  const std::string list = dir.File("list.xml");
  ASSERT_TRUE(zq::WriteFileAtomically(list, BuildDeviceListXml(devices)));
  zq::ui::DialogHooks hooks;
  hooks.chooser = [&](int, const std::wstring&, const std::wstring&) { return zq::Utf8ToWideLenient(list); };
  hooks.message_box = [](const std::wstring&, const std::wstring&, UINT) { return zq::ui::IDOK; };
  zq::ui::SetDialogHooks(hooks);
  dlg_->OnImportXml();
  zq::ui::SetDialogHooks({});
  ASSERT_EQ(dlg_->RowCount(), 2);
  // The device shown went with the list it was in: its code goes too.
  EXPECT_FALSE(dlg_->QrWindow()->IsShown());

  Click(0);
  CQR_EncodeDlg* qr = dlg_->QrWindow();
  EXPECT_TRUE(qr->IsShown());
  EXPECT_EQ(qr->GetItemText(IDC_QR_EDIT_CAPTION), L"ZQP2P-IMPORTED-7");
  // What the window paints, read back.
  wxBitmap bitmap(240, 240);
  {
    wxMemoryDC dc(bitmap);
    qr->DrawFrame(dc, wxSize(240, 240), *wxWHITE);
  }
  wxImage painted = bitmap.ConvertToImage();
  std::vector<uint8_t> grey(240 * 240);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = painted.GetData()[3 * i];
  qrtest::Decoded read = qrtest::DecodeGrey(grey.data(), 240, 240);
  ASSERT_TRUE(read.ok) << "no code in the QR window";
  EXPECT_EQ(read.bytes, "ZQP2P-IMPORTED-7");

  Click(1);  // no identifier: no code to show
  EXPECT_FALSE(qr->IsShown());
}

TEST_F(MainWindowQr, PrintButtonOpensTheLabelWindowForTheSelectedRow) {
  e2e::SelectOnlyRow(*dlg_, 1);
  dlg_->OnCommand(IDC_BTN_PRINT, zq::ui::BN_CLICKED);
  EXPECT_TRUE(dlg_->LabelWindow()->IsShown());
  EXPECT_EQ(LabelDevice(), "ZQP2P-ROW-1");
}

// A person who moves through the rows with the keys after a click: the code and
// the label follow the row the keys chose, never staying with the clicked one.
TEST_F(MainWindowQr, RowsChosenWithKeysShowTheirCodeAndBecomeTheLabel) {
  if (!zq::testing::WindowManagerRunning()) GTEST_SKIP() << "needs a window manager (openbox)";
  dlg_->Raise();
  ASSERT_TRUE(e2e::PumpUntil([&] { return dlg_->IsActive(); }, 10000));
  auto caption = [&] {
    CQR_EncodeDlg* qr = dlg_->QrWindow();
    return qr != nullptr && qr->IsShown() ? qr->GetItemText(IDC_QR_EDIT_CAPTION) : std::wstring();
  };
  zq::testing::Click(e2e::ListCellOnScreen(*dlg_, 0, 1), wxMOUSE_BTN_LEFT);
  ASSERT_TRUE(e2e::PumpUntil([&] { return caption() == L"ZQP2P-ROW-0"; }, 10000)) << wxString(caption());
  const struct {
    int key;
    const wchar_t* row;
  } steps[] = {
      {WXK_DOWN, L"ZQP2P-ROW-1"}, {WXK_END, L"ZQP2P-ROW-2"}, {WXK_UP, L"ZQP2P-ROW-1"}, {WXK_HOME, L"ZQP2P-ROW-0"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(wxString(step.row).utf8_string());
    zq::testing::PressKey(step.key);
    EXPECT_TRUE(e2e::PumpUntil([&] { return caption() == step.row; }, 10000)) << wxString(caption());
    EXPECT_EQ(LabelDevice(), wxString(step.row).utf8_string());
  }
}

// The QR window's place against the main window's, as the screen shows both:
// empty when it stands 20 and 80 pixels inside the lower right corner.
std::string OutOfItsCorner(CTollanDlg& dlg) {
  CQR_EncodeDlg* qr = dlg.QrWindow();
  if (qr == nullptr || !qr->IsShown()) return "not shown";
  const wxRect main = zq::testing::XFrameRect(&dlg), panel = zq::testing::XFrameRect(qr);
  const int right = main.GetRight() - panel.GetRight(), bottom = main.GetBottom() - panel.GetBottom();
  if (right == 20 && bottom == 80) return {};
  return "right " + std::to_string(right) + ", bottom " + std::to_string(bottom);
}

// Real clicks under the window manager: a click on another row's check box
// makes that row the selected one, and the QR window and the label follow it,
// the QR window staying in its corner.
TEST_F(MainWindowQr, CheckBoxClicksOnOtherRowsMoveTheCodeAndTheLabelToThem) {
  if (!zq::testing::WindowManagerRunning()) GTEST_SKIP() << "needs a window manager (openbox)";
  dlg_->Raise();
  ASSERT_TRUE(e2e::PumpUntil([&] { return dlg_->IsActive(); }, 10000));
  auto caption = [&] {
    CQR_EncodeDlg* qr = dlg_->QrWindow();
    return qr != nullptr && qr->IsShown() ? wxString(qr->GetItemText(IDC_QR_EDIT_CAPTION)).utf8_string() : "";
  };
  auto box_of = [&](int row) {
    const wxPoint cell = e2e::ListCellOnScreen(*dlg_, row, 0);
    auto* view = dynamic_cast<wxListCtrl*>(dlg_->DeviceList().Window());
    wxRect rect;
    view->GetSubItemRect(row, 0, rect);
    return wxPoint(cell.x - rect.width / 2 + 12, cell.y);  // the box at the cell's left
  };
  const struct {
    int selected;  // clicked on its model cell first
    int box;       // then this row's box
    bool checked;  // the box afterwards
  } cases[] = {{0, 2, true}, {2, 1, true}, {1, 2, false}, {2, 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.selected) + ", then the box of row " + std::to_string(c.box));
    const std::string selected = "ZQP2P-ROW-" + std::to_string(c.selected),
                      boxed = "ZQP2P-ROW-" + std::to_string(c.box);
    zq::testing::Click(e2e::ListCellOnScreen(*dlg_, c.selected, 2), wxMOUSE_BTN_LEFT);
    ASSERT_TRUE(e2e::PumpUntil([&] { return caption() == selected; }, 10000)) << caption();
    zq::testing::Click(box_of(c.box), wxMOUSE_BTN_LEFT);
    EXPECT_TRUE(e2e::PumpUntil([&] { return caption() == boxed; }, 10000)) << caption();
    EXPECT_EQ(dlg_->DeviceList().GetCheck(c.box) != 0, c.checked);
    EXPECT_EQ(dlg_->DeviceList().GetItemCount(RC_ITEM_SELECTED), 1);
    EXPECT_EQ(dlg_->DeviceList().GetNextSelected(-1), c.box);
    EXPECT_EQ(LabelDevice(), boxed);
    std::string where;
    EXPECT_TRUE(e2e::PumpUntil([&] { return (where = OutOfItsCorner(*dlg_)).empty(); }, 10000)) << where;
  }
}

// Dialogs of the main window ended with OK (Enter): the QR window stays in its
// corner, as the screen shows the two windows.
TEST_F(MainWindowQr, QrWindowKeepsItsCornerAfterDialogsEndWithOk) {
  if (!zq::testing::WindowManagerRunning()) GTEST_SKIP() << "needs a window manager (openbox)";
  Click(1);
  std::string where;
  ASSERT_TRUE(e2e::PumpUntil([&] { return (where = OutOfItsCorner(*dlg_)).empty(); }, 30000)) << where;
  const struct {
    const char* name;
    std::function<void()> run;  // returns once the dialog has ended
  } dialogs[] = {
      {"message box", [&] { zq::ui::MessageBox(dlg_.get(), L"MSGTIP13", L"ERROR", zq::ui::MB_OK); }},
      {"default account", [&] { dlg_->OnSysCommand(ID_DEFAULT_USER); }},
      {"message box again", [&] { zq::ui::MessageBox(dlg_.get(), L"MSGTIP13", L"ERROR", zq::ui::MB_OK); }},
  };
  for (const auto& dialog : dialogs) {
    SCOPED_TRACE(dialog.name);
    int presses = 0;
    wxTimer enter;
    enter.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      // Enter whenever the dialog has the keyboard: it ends with OK.
      if (dlg_->IsActive() || presses > 20) return;
      ++presses;
      zq::testing::PressKey(WXK_RETURN);
    });
    enter.Start(300);
    dialog.run();
    enter.Stop();
    EXPECT_GT(presses, 0);
    ASSERT_TRUE(e2e::PumpUntil([&] { return dlg_->IsActive(); }, 10000));
    // The main window's reports of the end have been handled.
    e2e::PumpUntil([] { return !wxTheApp->Pending(); }, 5000);
    e2e::PumpFor(200);
    EXPECT_EQ(OutOfItsCorner(*dlg_), "");
  }
}

// What a window manager is told: a utility window that stays with the main
// window alone, in no task bar, pager or switcher, and above nothing else.
TEST_F(MainWindowQr, QrWindowIsAToolWindowOfTheMainWindowOnly) {
  Click(0);
  CQR_EncodeDlg* qr = dlg_->QrWindow();
  ASSERT_NE(qr, nullptr);
  ASSERT_TRUE(e2e::PumpUntil([&] { return qr->IsShownOnScreen(); }, 5000));
  e2e::PumpFor(100);
  const Window window = XidOf(qr);
  Window owner = None;
  ASSERT_TRUE(XGetTransientForHint(gdk_x11_get_default_xdisplay(), window, &owner));
  EXPECT_EQ(owner, XidOf(dlg_.get()));
  EXPECT_EQ(AtomNames(window, "_NET_WM_WINDOW_TYPE"), std::vector<std::string>{"_NET_WM_WINDOW_TYPE_UTILITY"});
  const std::vector<std::string> state = AtomNames(window, "_NET_WM_STATE");
  EXPECT_TRUE(Has(state, "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_TRUE(Has(state, "_NET_WM_STATE_SKIP_PAGER"));
  EXPECT_FALSE(Has(state, "_NET_WM_STATE_ABOVE"));
  EXPECT_FALSE(Has(AtomNames(XidOf(dlg_.get()), "_NET_WM_STATE"), "_NET_WM_STATE_SKIP_TASKBAR"));
}

}  // namespace
}  // namespace tollan
