// Real windows under Xvfb: a dialog built from a template, controls driven by
// id, a message posted from a worker thread, a timer, and the report list.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <atomic>
#include <thread>

#include "platform/ui/dialog.h"
#include "platform/window_message.h"
#include "tests/common/real_input.h"
#include "tollan/widgets/report_ctrl.h"
#include "tollan/widgets/xdlg.h"

// After wx: the toolkit's message box, read as it shows.
#include <gtk/gtk.h>

namespace tollan {
namespace {

using namespace zq::ui;

constexpr int kDialogId = 9001;
constexpr int kLabel = 2001, kEdit = 2002, kCheck = 2003, kCombo = 2004, kGroup = 2005, kList = 2006,
              kFlat = 2007, kTrimEdit = 2008, kHidden = 2009;
constexpr UINT kMsgWork = WM_USER + 4097;

const ControlSpec kControls[] = {
    {kGroup, Kind::GroupBox, {5, 5, 100, 40}, WS_VISIBLE, L"Group"},
    {kLabel, Kind::Static, {0, 0, 10, 10}, WS_VISIBLE, L"Label"},
    {kEdit, Kind::Edit, {0, 0, 10, 10}, WS_VISIBLE | WS_BORDER, L""},
    {kCheck, Kind::CheckBox, {0, 0, 10, 10}, WS_VISIBLE | BS_AUTOCHECKBOX, L"Check"},
    {kCombo, Kind::Combo, {0, 0, 10, 10}, WS_VISIBLE | CBS_DROPDOWNLIST, nullptr},
    {kFlat, Kind::Button, {400, 20, 120, 28}, WS_VISIBLE | BS_OWNERDRAW, L"Flat"},
    {kTrimEdit, Kind::Edit, {400, 60, 120, 24}, WS_VISIBLE, L"  padded  "},
    {kHidden, Kind::Button, {400, 100, 120, 24}, 0, L"Hidden"},
    {kList, Kind::List, {10, 150, 560, 200}, WS_VISIBLE, nullptr},
    {IDOK, Kind::Button, {400, 110, 80, 28}, WS_VISIBLE | BS_DEFPUSHBUTTON, L"OK"},
};
const DialogSpec kSpec{kDialogId, L"Window layer test", 580, 360, kControls};
const TemplateRegistrar kRegistrar(kSpec);

struct WorkResult {
  explicit WorkResult(std::atomic<int>* freed) : freed_(freed) {}
  ~WorkResult() { ++*freed_; }
  int value = 0;
  std::atomic<int>* freed_;
};

class TestDialog : public CXDlg {
 public:
  TestDialog() : CXDlg(kDialogId) {
    BindControl(kList, &list_);
    BindControl(kFlat, &flat_);
    BindControl(kTrimEdit, &trim_);
    OnMessage(kMsgWork, [this](Message& m) {
      handled_on_ui = wxIsMainThread();
      if (auto* r = m.payload.Get<WorkResult>()) payload_value = r->value;
      wparam = m.wParam;
      return LRESULT{0};
    });
    OnTimerId(7, [this] {
      ++timer_fired;
      if (timer_fired >= 2 && payload_value != 0) Finish();
    });
    OnCommandId(kCheck, [this] { ++check_clicks; });
  }

  BOOL OnInitDialog() override {
    m_nLeftMargin = 15;
    BeginGroup(kGroup, 10, 10);
    PlaceRow(kLabel, kEdit, 25, 80, 120);
    PlaceRow(kCheck, kCombo, 25, 80, 120);
    EndGroup(kGroup, 260);
    SetControlText(kEdit, L"hello 世界");
    ComboAddItem(kCombo, L"one", 1, 0);
    ComboAddItem(kCombo, L"two", 2, 0);
    ComboSelectByData(kCombo, 2);
    SetItemCheck(kCheck, BST_CHECKED);
    flat_.SetNormalColor(m_clrBk);
    flat_.SetPressedColor(0x00FFBF00);

    list_.SetColumnHeader(L"IP,140;Load,80,2;Name,200");
    list_.SetCheckboxMode(1);
    list_.SetGridLines(TRUE);
    const wchar_t* rows[][3] = {{L"192.168.0.20", L"12.5%", L"gate"},
                                {L"10.0.0.1", L"3%", L"core"},
                                {L"192.168.0.3", L"100%", L"edge"}};
    for (auto& r : rows) {
      int i = list_.InsertItem(list_.GetItemCount(), r[0]);
      list_.SetItemText(i, 1, r[1]);
      list_.SetItemText(i, 2, r[2]);
    }
    list_.SetCheck(1, TRUE);
    list_.SetItemBkColor(2, -1, 0x00FFF500, TRUE);
    list_.SetItemBkColor(0, 2, 0x000000FF, TRUE);
    list_.SortItems(0, TRUE);

    SetTimer(7, 30);
    worker_ = std::thread([this] {
      auto result = std::make_unique<WorkResult>(&freed);
      result->value = 42;
      posted = PostMessage(kMsgWork, 5, 0, Payload::Own(std::move(result)));
    });
    return TRUE;
  }

  void Finish() {
    KillTimer(7);
    Update();
    wxYield();
    TakeScreenshot();
    EndDialog(IDOK);
  }

  void TakeScreenshot() {
    wxRect rect = GetScreenRect();
    wxBitmap bitmap(rect.width, rect.height);
    wxMemoryDC memory(bitmap);
    wxScreenDC screen;
    memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    memory.SelectObject(wxNullBitmap);
    wxInitAllImageHandlers();
    screenshot_saved = bitmap.SaveFile(ZQ_SCREENSHOT_DIR "/tollan_ui_window_layer.png", wxBITMAP_TYPE_PNG);
  }

  void JoinWorker() {
    if (worker_.joinable()) worker_.join();
  }

  CReportCtrl list_;
  CButtonEx flat_;
  CEditExEx trim_;
  std::thread worker_;
  std::atomic<int> freed{0};
  std::atomic<bool> posted{false};
  bool handled_on_ui = false;
  int payload_value = 0;
  WPARAM wparam = 0;
  int timer_fired = 0;
  int check_clicks = 0;
  bool screenshot_saved = false;
};

TEST(WindowLayer, TemplateDialogMessagesTimersAndList) {
  TestDialog dlg;
  int result = dlg.DoModal();
  dlg.JoinWorker();
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(dlg.posted);
  EXPECT_TRUE(dlg.handled_on_ui);
  EXPECT_EQ(dlg.payload_value, 42);
  EXPECT_EQ(dlg.wparam, 5u);
  EXPECT_EQ(dlg.freed, 1);  // the payload went with its message
  EXPECT_GE(dlg.timer_fired, 2);
  EXPECT_TRUE(dlg.screenshot_saved);

  // Controls by id.
  EXPECT_EQ(dlg.GetItemText(kEdit), L"hello 世界");
  EXPECT_EQ(dlg.GetItemRect(kLabel), (Rect{15, 35, 80, 20}));
  EXPECT_EQ(dlg.GetItemRect(kEdit), (Rect{105, 35, 120, 20}));
  EXPECT_EQ(dlg.GetItemRect(kGroup), (Rect{10, 10, 260, 85}));
  EXPECT_EQ(dlg.ComboGetCurSelData(kCombo), 2u);
  EXPECT_EQ(dlg.IsChecked(kCheck), BST_CHECKED);
  EXPECT_FALSE(dlg.IsItemVisible(kHidden));
  EXPECT_EQ(dlg.ShowControl(kHidden, 1), 0);
  EXPECT_TRUE(dlg.IsItemVisible(kHidden));
  EXPECT_EQ(dlg.EnableControl(kHidden, 0), 0);
  EXPECT_FALSE(dlg.IsItemEnabled(kHidden));
  EXPECT_FALSE(dlg.HasItem(4242));
  EXPECT_EQ(dlg.GetItemText(4242), L"");
  EXPECT_TRUE(dlg.IsPushButton(IDOK));

  // The list view shows the sorted rows with their checks and colours.
  auto* view = dynamic_cast<wxListCtrl*>(dlg.list_.Window());
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->GetItemCount(), 3);
  EXPECT_EQ(view->GetItemText(0, 0), "10.0.0.1");
  EXPECT_EQ(view->GetItemText(1, 0), "192.168.0.3");
  EXPECT_EQ(view->GetItemText(2, 0), "192.168.0.20");
  EXPECT_TRUE(view->IsItemChecked(0));
  EXPECT_FALSE(view->IsItemChecked(1));
  EXPECT_EQ(dlg.list_.GetItemBkColor(1, 1), 0x00FFF500u);
  EXPECT_EQ(dlg.list_.GetItemBkColor(2, 2), 0x000000FFu);
  dlg.list_.SetItemStates(2, RC_ITEM_SELECTED | RC_ITEM_FOCUSED);
  EXPECT_NE(view->GetItemState(2, wxLIST_STATE_SELECTED), 0);
  dlg.list_.SortItems(1, TRUE);  // 3%, 12.5%, 100%: the selection travels with its row
  EXPECT_EQ(view->GetItemText(1, 1), "12.5%");
  EXPECT_NE(view->GetItemState(1, wxLIST_STATE_SELECTED), 0);
  EXPECT_EQ(view->GetItemState(2, wxLIST_STATE_SELECTED), 0);
  dlg.list_.DeleteItem(0, FALSE);
  EXPECT_EQ(view->GetItemCount(), 2);
  EXPECT_EQ(dlg.list_.GetItemStates(0) & RC_ITEM_SELECTED, RC_ITEM_SELECTED);
}

TEST(WindowLayer, PostToAGoneWindowFreesThePayload) {
  std::atomic<int> freed{0};
  WindowHandle handle = 0;
  {
    TestDialog dlg;
    ASSERT_TRUE(dlg.CreateModeless());
    dlg.KillTimer(7);
    dlg.JoinWorker();
    handle = dlg.Handle();
    // Queued but never handled: destroyed with the window.
    EXPECT_TRUE(zq::ui::PostMessage(handle, WM_USER + 1, 0, 0, Payload::Own(std::make_unique<WorkResult>(&freed))));
  }
  EXPECT_EQ(freed, 1);
  EXPECT_FALSE(zq::ui::PostMessage(handle, WM_USER + 1, 0, 0, Payload::Own(std::make_unique<WorkResult>(&freed))));
  EXPECT_EQ(freed, 2);
}

// A library that knows only a window's handle and a message number (the end
// of a played file) reaches the window's handler table.
TEST(WindowLayer, PlainPostByHandleReachesTheWindow) {
  TestDialog dlg;
  ASSERT_TRUE(dlg.CreateModeless());
  dlg.KillTimer(7);
  dlg.JoinWorker();
  std::atomic<int> got{0};
  dlg.OnMessage(WM_USER + 2, [&](Message& m) {
    got = int(m.wParam * 10 + m.lParam);
    return LRESULT{0};
  });
  std::thread poster([&] { EXPECT_TRUE(zq::PostWindowMessage(dlg.Handle(), WM_USER + 2, 3, 4)); });
  poster.join();
  wxStopWatch watch;
  while (got == 0 && watch.Time() < 10000) wxYield();
  EXPECT_EQ(got, 34);
  EXPECT_FALSE(zq::PostWindowMessage(0, WM_USER + 2, 0, 0));  // no such window
}

// A real click on a row's box checks it and makes that row the only selected one.
TEST(WindowLayer, ClickOnACheckBoxSelectsItsRow) {
  TestDialog dlg;
  ASSERT_TRUE(dlg.CreateModeless());
  dlg.KillTimer(7);
  dlg.JoinWorker();
  dlg.ShowWindow(SW_SHOW);
  // The window manager places the window after the show: aim once it is there.
  wxStopWatch settling;
  while (settling.Time() < 30000 && !zq::testing::Settled(&dlg)) {
    wxYield();
    wxMilliSleep(5);
  }
  ASSERT_TRUE(zq::testing::Settled(&dlg));
  auto* view = dynamic_cast<wxListCtrl*>(dlg.list_.Window());
  ASSERT_NE(view, nullptr);
  dlg.list_.SetItemStates(0, RC_ITEM_SELECTED);
  wxRect row;
  ASSERT_TRUE(view->GetItemRect(2, row));
  wxPoint target = view->ClientToScreen(wxPoint(row.x + 12, row.y + row.height / 2));
  if (view->GetChildren().size() > 1) {  // rows are drawn in the child below the header
    wxWindow* main = view->GetChildren()[view->GetChildren().size() - 1];
    target = main->ClientToScreen(wxPoint(row.x + 12, row.y + row.height / 2));
  }
  zq::testing::Click(target, wxMOUSE_BTN_LEFT);
  wxStopWatch waited;
  while (waited.Time() < 10000 && !dlg.list_.GetCheck(2)) {
    wxYield();
    wxMilliSleep(5);
  }
  EXPECT_TRUE(dlg.list_.GetCheck(2));
  EXPECT_EQ(dlg.list_.GetItemCount(RC_ITEM_SELECTED), 1);
  EXPECT_EQ(dlg.list_.GetItemStates(2) & (RC_ITEM_SELECTED | RC_ITEM_CHECKED), RC_ITEM_SELECTED | RC_ITEM_CHECKED);
  dlg.DestroyWindow();
}

// A box with a short text under openbox: the box is wide enough for its whole
// caption in the title bar, beside four buttons of the title bar's height.
TEST(WindowLayer, MessageBoxIsWideEnoughForItsCaption) {
  if (!zq::testing::WindowManagerRunning()) GTEST_SKIP() << "needs a window manager (openbox)";
  const std::wstring caption = L"设置失败：设备没有回答";
  int frame_width = 0, title_height = 0, caption_width = 0;
  wxTimer answer;
  answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    GtkWidget* box = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next)
      if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) box = GTK_WIDGET(w->data);
    g_list_free(windows);
    GdkWindow* gdk = box != nullptr ? gtk_widget_get_window(box) : nullptr;
    if (gdk == nullptr) return;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    if (y - frame.y <= 0) return;  // not framed by the window manager yet
    frame_width = frame.width;
    title_height = y - frame.y;
    PangoLayout* layout = gtk_widget_create_pango_layout(box, wxString(caption).utf8_str());
    PangoFontDescription* bold =
        pango_font_description_copy(pango_context_get_font_description(pango_layout_get_context(layout)));
    pango_font_description_set_weight(bold, PANGO_WEIGHT_BOLD);
    pango_layout_set_font_description(layout, bold);
    pango_font_description_free(bold);
    pango_layout_get_pixel_size(layout, &caption_width, nullptr);
    g_object_unref(layout);
    gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  });
  answer.Start(50);
  MessageBox(nullptr, L"OK", caption, MB_OK);
  answer.Stop();
  ASSERT_GT(frame_width, 0) << "no box was seen";
  EXPECT_GE(frame_width, caption_width + 4 * title_height) << "caption " << caption_width << ", title bar "
                                                            << title_height;
}

// The list window may go before its control object (its parent destroyed first;
// the rows are deselected on the way out): the control learns it in time and
// goes on without a view.
TEST(WindowLayer, ListWindowGoesBeforeItsControl) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "list");
  auto* panel = new wxPanel(frame);
  CReportCtrl list;
  list.SetColumnHeader(L"IP,140;Name,200");
  ASSERT_TRUE(list.Create(panel, kList, nullptr, 0));
  for (const wchar_t* ip : {L"10.0.0.1", L"10.0.0.2", L"10.0.0.3"}) list.InsertItem(list.GetItemCount(), ip);
  list.SetItemStates(1, RC_ITEM_SELECTED | RC_ITEM_FOCUSED);
  frame->Show();
  for (int i = 0; i < 5; ++i) wxYield();
  panel->Destroy();
  EXPECT_EQ(list.Window(), nullptr);
  EXPECT_EQ(list.GetItemCount(), 0);  // the records went with the window
  EXPECT_EQ(list.InsertItem(0, L"10.0.0.9"), 0);
  EXPECT_EQ(list.GetItemText(0, 0), L"10.0.0.9");
  frame->Destroy();
}

// Hidden before the display has answered the show: the late answer does not
// make the window count as shown, and the next show shows it.
TEST(WindowLayer, HideRightAfterShowStays) {
  TestDialog dlg;
  ASSERT_TRUE(dlg.CreateModeless());
  dlg.KillTimer(7);
  dlg.JoinWorker();
  dlg.ShowWindow(SW_SHOW);
  dlg.ShowWindow(SW_HIDE);
  // Whether the display answers that show at all is the window manager's
  // affair; once a window shown after it has settled, every answer has come.
  auto* later = new wxFrame(nullptr, wxID_ANY, "later");
  later->Show();
  wxStopWatch waited;
  while (waited.Time() < 30000 && !zq::testing::Settled(later)) {
    wxYield();
    wxMilliSleep(5);
  }
  ASSERT_TRUE(zq::testing::Settled(later));
  for (int i = 0; i < 5; ++i) wxYield();
  later->Destroy();
  EXPECT_FALSE(dlg.IsShown());
  EXPECT_FALSE(dlg.ShowWindow(SW_SHOW));
  EXPECT_TRUE(dlg.IsShown());
  dlg.DestroyWindow();
}

// A dialog destroyed while its edit box has the keyboard: no handler of the
// dialog runs on the way out (the object is gone by the time the toolkit's
// window moves the focus away).
TEST(WindowLayer, DestroyedWithTheFocusInAnEditBox) {
  int focus_lost = 0;
  bool focused = false;
  {
    TestDialog dlg;
    ASSERT_TRUE(dlg.CreateModeless());
    dlg.KillTimer(7);
    dlg.JoinWorker();
    auto count = [&focus_lost] { ++focus_lost; };
    dlg.OnCommandId(kEdit, count, EN_KILLFOCUS);
    dlg.ShowWindow(SW_SHOW);
    wxWindow* edit = dlg.GetItem(kEdit);
    ASSERT_NE(edit, nullptr);
    wxStopWatch waited;
    while (waited.Time() < 30000 && !focused) {
      if (zq::testing::Settled(&dlg)) edit->SetFocus();
      wxYield();
      wxMilliSleep(5);
      focused = wxWindow::FindFocus() == edit;
    }
  }
  EXPECT_TRUE(focused);
  EXPECT_EQ(focus_lost, 0);
}

TEST(WindowLayer, ClipboardAndAnsweredCommonDialogs) {
  EXPECT_TRUE(SetClipboardText(L"P2P-ID 设备 42"));
  EXPECT_EQ(GetClipboardText(), L"P2P-ID 设备 42");

  std::wstring seen;
  DialogHooks hooks;
  hooks.message_box = [&](const std::wstring& text, const std::wstring&, UINT type) {
    seen = text;
    return (type & 0xF) == MB_YESNO ? IDNO : IDOK;
  };
  hooks.chooser = [](int kind, const std::wstring&, const std::wstring& start) {
    return kind == 2 ? start + L"/picked" : std::wstring();
  };
  SetDialogHooks(hooks);
  EXPECT_EQ(MessageBox(nullptr, L"Reboot?", L"INFO", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(seen, L"Reboot?");
  EXPECT_EQ(ChooseFolder(nullptr, L"title", L"/tmp"), L"/tmp/picked");
  EXPECT_EQ(ChooseOpenFile(nullptr, L"title", L"/tmp/a.bin", L"*.bin"), L"");
  SetDialogHooks({});
}

}  // namespace
}  // namespace tollan
