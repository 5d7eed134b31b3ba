// Setting dialogs as a person uses them: clicks into edits, typed keys, the OK
// and save buttons, Enter and Escape, the close box. Every dialog in every
// shipped language, its texts whole; its picture is kept
// (build/screenshots/dialogs/<language>) for looking at the layouts.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/debug_util.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "tests/common/modal_helpers.h"
#include "tests/common/real_input.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_fit.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/base/debug_log.h"
#include "tollan/dialogs/account_dialogs.h"
#include "tollan/dialogs/dialog_set_p2p.h"
#include "tollan/dialogs/dialog_title_setting.h"
#include "tollan/dialogs/dlg_qoxa_setting.h"
#include "tollan/dialogs/image_md_dialogs.h"
#include "tollan/dialogs/ip_setting_dlg.h"
#include "tollan/dialogs/media_acapture.h"
#include "tollan/dialogs/media_aencode.h"
#include "tollan/dialogs/media_code.h"
#include "tollan/dialogs/media_vcapture.h"
#include "tollan/dialogs/sys_time_set.h"
#include "tollan/dialogs/sysrm_dlg.h"
#include "tollan/discovery/discovery_text.h"
#include "tollan/settings/language.h"
#include "tollan/settings/save_param.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace tollan {
namespace {

using e2e::PumpInModal;
void Settle() {
  PumpInModal([] { return false; }, 150);
}

// The window's own pixels (the screen may still show an older window's).
bool SavePicture(wxWindow& window, const std::string& path) {
  window.Raise();
  PumpInModal([&] { return window.IsShownOnScreen(); }, 2000);
  window.Refresh();
  window.Update();
  PumpInModal([] { return false; }, 300);
  GdkWindow* gdk = gtk_widget_get_window(static_cast<GtkWidget*>(window.GetHandle()));
  if (gdk == nullptr) return false;
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk), gdk_window_get_height(gdk));
  if (pixbuf == nullptr) return false;
  zq::CreateFolders(path.substr(0, path.rfind('/')));
  bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

// Runs dialog D in its window (owned by parent when given); body runs inside the modal loop. Returns the
// modal result.
template <class D>
int RunWith(const std::function<void(D&, CSettingWindow&)>& body, std::unique_ptr<D>* out = nullptr,
            wxWindow* parent = nullptr) {
  CSettingWindow wnd(D::kTemplate, parent);
  auto dlg = std::make_unique<D>(wnd);
  SetSettingDialogHook([&](CSettingDialog&, CSettingWindow& w) {
    SetSettingDialogHook(nullptr);
    body(*dlg, w);
  });
  int result = wnd.Run(*dlg);
  SetSettingDialogHook(nullptr);
  if (out) *out = std::move(dlg);
  return result;
}

class DialogInput : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(e2e::StartUi());
  }
};

TEST_F(DialogInput, TypedPasswordsAndAClickOnOk) {
  std::unique_ptr<CDialogPwd> done;
  RunWith<CDialogPwd>(
      [](CDialogPwd&, CSettingWindow& w) {
        w.Raise();
        Settle();
        zq::testing::Click(zq::testing::CentreOf(w.GetItem(CDialogPwd::IDC_EDIT_PASSWORD)), wxMOUSE_BTN_LEFT);
        for (int key : {'A', 'B', '7'}) zq::testing::PressKey(key);
        zq::testing::Click(zq::testing::CentreOf(w.GetItem(CDialogPwd::IDC_EDIT_CONFIRM)), wxMOUSE_BTN_LEFT);
        for (int key : {'A', 'B', '7'}) zq::testing::PressKey(key);
        Settle();
        zq::testing::Click(zq::testing::CentreOf(w.GetItem(zq::ui::IDOK)), wxMOUSE_BTN_LEFT);
        if (!PumpInModal([&] { return !w.IsModal(); }, 3000)) w.OnClose();
      },
      &done);
  EXPECT_EQ(done->m_bCancel, 0);
  EXPECT_EQ(done->m_strPassword, L"ab7");
  EXPECT_EQ(done->m_strConfirm, L"ab7");
}

// The address check of a long run takes its time beside the dialog: real clicks
// are answered meanwhile, its progress shows, and OK cancels it.
TEST_F(DialogInput, AddressCheckRunsBesideTheDialogAndOkCancelsIt) {
  if (!zq::testing::WindowManagerRunning()) GTEST_SKIP() << "needs a window manager (openbox)";
  constexpr int kRun = 300;
  // The probes may outlive the dialog by one: what they touch is theirs.
  auto probes = std::make_shared<std::atomic<int>>(0);
  CDialogIpSetting network;
  network.m_bShowRange = 1;
  network.m_nCount = kRun;
  CopyText(network.m_szIp, "192.168.1.10");
  CopyText(network.m_szNetmask, "255.255.0.0");
  CopyText(network.m_szGateway, "192.168.0.1");
  network.m_probe = [probes](uint32_t) {
    ++*probes;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // an echo that gets no answer
    return 0;
  };
  bool checking = false, answered = false;
  std::wstring progress;
  testui::AnswerModal<CDialogIpSetting> answer([&](CDialogIpSetting& d) {
    d.Raise();
    PumpInModal([&] { return zq::testing::Settled(&d); }, 5000);
    Settle();
    zq::testing::Click(zq::testing::CentreOf(d.GetItem(IDC_BTN_CHECK_CONFLICT)), wxMOUSE_BTN_LEFT);
    PumpInModal([&] { return d.IsChecking() && *probes >= 2; }, 5000);
    const bool dhcp = d.IsChecked(IDC_CHECK_DHCP);
    zq::testing::Click(zq::testing::CentreOf(d.GetItem(IDC_CHECK_DHCP)), wxMOUSE_BTN_LEFT);
    answered = PumpInModal([&] { return d.IsChecked(IDC_CHECK_DHCP) != dhcp; }, 3000);
    checking = d.IsChecking();
    progress = d.GetItemText(IDC_STATIC_CONFLICT);
    zq::testing::Click(zq::testing::CentreOf(d.GetItem(zq::ui::IDOK)), wxMOUSE_BTN_LEFT);
    if (!PumpInModal([&] { return !d.IsModal(); }, 3000)) d.OnCancel();
  });
  network.DoModal();
  EXPECT_TRUE(answered) << "the click on DHCP went unanswered during the check";
  EXPECT_TRUE(checking);
  EXPECT_NE(progress.find(std::to_wstring(kRun)), std::wstring::npos) << progress;
  EXPECT_EQ(network.m_bCancel, 0);
  EXPECT_EQ(network.m_bDhcp, 1);
  // OK ended the check: at most the probe under way is still made.
  const int at_ok = *probes;
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_LE(*probes, at_ok + 1);
  EXPECT_LT(*probes, kRun);
}

// A network settings dialog for a run of three free addresses, whose check a real click on CHECK starts
// and finishes with "no conflict"; then after(d) runs inside its modal loop.
void AfterAFinishedCheck(CDialogIpSetting& network, const std::function<void(CDialogIpSetting&)>& after) {
  network.m_bShowRange = 1;
  network.m_nCount = 3;
  CopyText(network.m_szIp, "192.168.1.10");
  CopyText(network.m_szNetmask, "255.255.255.0");
  CopyText(network.m_szGateway, "192.168.1.1");
  network.m_probe = [](uint32_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return 0;
  };
  testui::AnswerModal<CDialogIpSetting> answer([&](CDialogIpSetting& d) {
    d.Raise();
    PumpInModal([&] { return zq::testing::Settled(&d) && d.IsActive(); }, 5000);
    Settle();
    zq::testing::Click(zq::testing::CentreOf(d.GetItem(IDC_BTN_CHECK_CONFLICT)), wxMOUSE_BTN_LEFT);
    const bool finished = PumpInModal([&] { return d.m_bNoConflict == 1 && !d.IsChecking(); }, 10000);
    EXPECT_TRUE(finished) << "the check did not finish free";
    if (finished) after(d);
    if (d.IsModal()) d.OnCancel();
  });
  network.DoModal();
}

// CHECK disables itself while it runs, and it had the focus (it was just
// clicked): afterwards Escape still reaches the dialog and cancels it.
TEST_F(DialogInput, EscapeCancelsTheAddressDialogAfterAClickedCheck) {
  if (!zq::testing::WindowManagerRunning()) GTEST_SKIP() << "needs a window manager (openbox)";
  CDialogIpSetting network;
  bool closed_by_escape = false;
  AfterAFinishedCheck(network, [&](CDialogIpSetting& d) {
    EXPECT_NE(wxWindow::FindFocus(), nullptr) << "no control has the focus";
    zq::testing::PressKey(WXK_ESCAPE);
    closed_by_escape = PumpInModal([&] { return !d.IsModal(); }, 3000);
  });
  EXPECT_TRUE(closed_by_escape);
  EXPECT_EQ(network.m_bCancel, 1);
  EXPECT_STREQ(network.m_szIp, "192.168.1.10");
}

// A finished check is of the run it probed: typing into the start address
// clears its green result, and m_bNoConflict with it.
TEST_F(DialogInput, EditingTheStartClearsAFinishedCheck) {
  if (!zq::testing::WindowManagerRunning()) GTEST_SKIP() << "needs a window manager (openbox)";
  CDialogIpSetting network;
  std::wstring before, after_typing;
  int no_conflict = -1;
  AfterAFinishedCheck(network, [&](CDialogIpSetting& d) {
    before = d.GetItemText(IDC_STATIC_CONFLICT);
    zq::testing::Click(zq::testing::CentreOf(d.GetItem(IDC_IP_FROM)), wxMOUSE_BTN_LEFT);
    zq::testing::PressKey(WXK_END);
    zq::testing::PressKey('1');
    PumpInModal([&] { return d.GetItemText(IDC_IP_FROM) == L"192.168.1.101"; }, 3000);
    Settle();
    after_typing = d.GetItemText(IDC_STATIC_CONFLICT);
    no_conflict = d.m_bNoConflict;
    EXPECT_EQ(d.GetItemText(IDC_IP_FROM), L"192.168.1.101");
  });
  EXPECT_EQ(before, LangText("IP_NOCONFLICT"_key));
  EXPECT_EQ(after_typing, L"");
  EXPECT_EQ(no_conflict, 0);
}

TEST_F(DialogInput, EnterAndEscapeFollowEachDialogsRule) {
  // The scrolling dialogs swallow both keys; only the close box ends them.
  bool stayed_open = false;
  std::unique_ptr<CMediaACapture> capture;
  RunWith<CMediaACapture>(
      [&](CMediaACapture&, CSettingWindow& w) {
        w.Raise();
        zq::testing::Click(zq::testing::CentreOf(w.GetItem(CMediaACapture::IDC_COMBO_AMPLIFY)) + wxPoint(0, -200),
                           wxMOUSE_BTN_LEFT);
        Settle();
        zq::testing::PressKey(WXK_ESCAPE);
        zq::testing::PressKey(WXK_RETURN);
        Settle();
        stayed_open = w.IsModal();
        zq::testing::RequestClose(&w);
        if (!PumpInModal([&] { return !w.IsModal(); }, 3000)) w.OnClose();
      },
      &capture);
  EXPECT_TRUE(stayed_open);
  EXPECT_EQ(capture->m_bCancel, 1);
  EXPECT_TRUE(capture->m_strXml.empty());

  // The maintenance dialog ends on Enter without saving.
  std::unique_ptr<CSYSRMDlg> maintain;
  RunWith<CSYSRMDlg>(
      [&](CSYSRMDlg&, CSettingWindow& w) {
        w.Raise();
        Settle();
        zq::testing::PressKey(WXK_RETURN);
        if (!PumpInModal([&] { return !w.IsModal(); }, 3000)) w.OnClose();
      },
      &maintain);
  EXPECT_EQ(maintain->m_bCancel, 1);
  EXPECT_TRUE(maintain->m_strXml.empty());
}

// A real click on a flat button does its job. The video capture dialog
// swallows double clicks (one on an edit leaves its words unselected) and
// logs its end when the close box ends it.
TEST_F(DialogInput, FlatButtonsClickAndTheCaptureDialogSwallowsDoubleClicks) {
  testui::MessageBoxes boxes;  // a refused save shows one instead of hanging the test
  std::unique_ptr<CSYSRMDlg> maintain;
  RunWith<CSYSRMDlg>(
      [&](CSYSRMDlg&, CSettingWindow& w) {
        w.Raise();
        Settle();
        zq::testing::Click(zq::testing::CentreOf(w.GetItem(CSYSRMDlg::IDC_BTN_SAVE)), wxMOUSE_BTN_LEFT);
        if (!PumpInModal([&] { return !w.IsModal(); }, 3000)) w.OnClose();
      },
      &maintain);
  EXPECT_EQ(maintain->m_bCancel, 0);
  EXPECT_FALSE(maintain->m_strXml.empty());
  EXPECT_TRUE(boxes.texts.empty());

  TempDir log_folder;
  DebugLogger().SetLogToFile(1, log_folder.path().c_str());
  long from = 0, to = 0;
  bool ended_by_close_box = false;
  RunWith<CMediaVCapture>([&](CMediaVCapture&, CSettingWindow& w) {
    w.Raise();
    Settle();
    // An edit the window shows without scrolling.
    wxTextCtrl* edit = nullptr;
    const wxRect client(w.ClientToScreen(wxPoint(0, 0)), w.GetClientSize());
    for (int id : {CMediaVCapture::IDC_EDIT_SENSITIVITY, CMediaVCapture::IDC_EDIT_HLC, CMediaVCapture::IDC_EDIT_RED,
                   CMediaVCapture::IDC_EDIT_SHUTTER_DAY}) {
      auto* candidate = dynamic_cast<wxTextCtrl*>(w.GetItem(id));
      if (edit == nullptr && candidate != nullptr && candidate->IsShownOnScreen() &&
          client.Contains(candidate->GetScreenRect()))
        edit = candidate;
    }
    if (edit != nullptr) {
      edit->ChangeValue("12");  // within the edit's limit
      zq::testing::DoubleClick(zq::testing::CentreOf(edit));
      Settle();
      edit->GetSelection(&from, &to);
    } else {
      ADD_FAILURE() << "no edit in sight";
    }
    zq::testing::RequestClose(&w);
    ended_by_close_box = PumpInModal([&] { return !w.IsModal(); }, 3000);
    if (!ended_by_close_box) w.OnClose();
  });
  DebugLogger().SetLogToFile(0, nullptr);
  EXPECT_EQ(from, to) << "a double click selected " << from << "-" << to;
  EXPECT_TRUE(ended_by_close_box);
  std::string logged;
  for (const auto& file : std::filesystem::directory_iterator(log_folder.path()))
    logged += log_folder.Read(file.path().filename().string());
  EXPECT_NE(logged.find("CMediaVCapture::StreamConfig(SUB_STREAM, NULL, this)\n"), std::string::npos) << logged;
}

// The sensitivity check runs when the box loses the focus to another control;
// not when the close box takes the focus away with the dialog (which, as the
// main window's, has an owner that gets the focus back).
TEST_F(DialogInput, TheCaptureDialogsCloseBoxRunsNoSensitivityCheck) {
  if (!zq::testing::WindowManagerRunning()) GTEST_SKIP() << "needs a window manager (openbox)";
  testui::MessageBoxes boxes;
  std::vector<std::wstring> on_leaving;
  bool closed = false;
  wxFrame owner(nullptr, wxID_ANY, "owner", wxPoint(0, 0), wxSize(300, 200));
  owner.Show();
  PumpInModal([&] { return zq::testing::Settled(&owner); }, 5000);
  RunWith<CMediaVCapture>([&](CMediaVCapture&, CSettingWindow& w) {
    w.Raise();
    PumpInModal([&] { return zq::testing::Settled(&w) && w.IsActive(); }, 5000);
    Settle();
    auto* box = dynamic_cast<wxTextCtrl*>(w.GetItem(CMediaVCapture::IDC_EDIT_SENSITIVITY));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->IsEnabled());  // the default IR-cut mode takes a sensitivity
    box->ChangeValue("200");
    zq::testing::Click(zq::testing::CentreOf(box), wxMOUSE_BTN_LEFT);
    PumpInModal([&] { return wxWindow::FindFocus() == box; }, 3000);
    // Leaving it for another control checks it.
    zq::testing::PressKey(WXK_TAB);
    PumpInModal([&] { return !boxes.texts.empty(); }, 3000);
    on_leaving = boxes.texts;
    boxes.texts.clear();
    // Elsewhere in the box: a press at the first one's place so soon would be taken for a double click.
    zq::testing::Click(zq::testing::CentreOf(box) + wxPoint(30, 0), wxMOUSE_BTN_LEFT);
    PumpInModal([&] { return wxWindow::FindFocus() == box; }, 3000);
    Settle();
    boxes.texts.clear();
    zq::testing::WmClose(&w);
    closed = PumpInModal([&] { return !w.IsModal(); }, 3000);
    if (!closed) w.OnClose();
  }, nullptr, &owner);
  PumpInModal([] { return false; }, 500);  // a late loss of focus would come meanwhile
  EXPECT_TRUE(closed);
  EXPECT_EQ(on_leaving, std::vector<std::wstring>{LangText("IDS_STR_ZH_CN_MSG_TIPS56"_key)});
  EXPECT_TRUE(boxes.texts.empty()) << wxString(boxes.texts.empty() ? L"" : boxes.texts[0]);
}

// The toolkit's message boxes as they come and go: each new one is counted,
// with the most shown at once, and answered by a click on its OK once the
// window manager has given it the focus. Runs from a timer, inside the boxes'
// own loops too.
class MessageBoxCounter : public wxTimer {
 public:
  MessageBoxCounter() { Start(30); }
  int Shown() const { return shown_; }
  int MostAtOnce() const { return most_at_once_; }
  int Open() const { return open_; }
  const std::vector<std::string>& Texts() const { return texts_; }

 private:
  void Notify() override {
    GtkWidget* top = nullptr;
    int open = 0;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
      GtkWidget* widget = GTK_WIDGET(item->data);
      if (!GTK_IS_MESSAGE_DIALOG(widget) || !gtk_widget_get_mapped(widget)) continue;
      ++open;
      // A mark on the box itself: a later box may take a closed one's address.
      if (g_object_get_data(G_OBJECT(widget), "zq-counted") == nullptr) {
        g_object_set_data(G_OBJECT(widget), "zq-counted", widget);
        ++shown_;
        gchar* text = nullptr;
        g_object_get(G_OBJECT(widget), "text", &text, nullptr);
        texts_.push_back(text != nullptr ? text : "");
        g_free(text);
      }
      if (gtk_window_is_active(GTK_WINDOW(widget))) top = widget;
    }
    g_list_free(windows);
    open_ = open;
    most_at_once_ = std::max(most_at_once_, open);
    if (top == nullptr || top == answered_) return;
    answered_ = top;
    GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(top), GTK_RESPONSE_OK);
    if (ok == nullptr) return;
    GtkAllocation a;
    gtk_widget_get_allocation(ok, &a);
    int x = 0, y = 0, ox = 0, oy = 0;
    gtk_widget_translate_coordinates(ok, top, 0, 0, &x, &y);
    gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
    zq::testing::Click(wxPoint(ox + x + a.width / 2, oy + y + a.height / 2), wxMOUSE_BTN_LEFT);
  }

  int shown_ = 0, most_at_once_ = 0, open_ = 0;
  GtkWidget* answered_ = nullptr;
  std::vector<std::string> texts_;
};

// An out-of-range sensitivity typed and Save clicked at once: leaving the box
// and the save each check it, but the mistake is shown in one box, and the
// dialog stays open with what was typed.
TEST_F(DialogInput, OneSaveWithABadSensitivityShowsOneBox) {
  if (!zq::testing::WindowManagerRunning()) GTEST_SKIP() << "needs a window manager (openbox)";
  MessageBoxCounter boxes;
  bool open_after = false;
  std::wstring typed;
  std::unique_ptr<CMediaVCapture> done;
  RunWith<CMediaVCapture>(
      [&](CMediaVCapture&, CSettingWindow& w) {
        w.Raise();
        PumpInModal([&] { return zq::testing::Settled(&w) && w.IsActive(); }, 5000);
        auto* box = dynamic_cast<wxTextCtrl*>(w.GetItem(CMediaVCapture::IDC_EDIT_SENSITIVITY));
        wxWindow* save = w.GetItem(CMediaVCapture::IDC_BTN_SAVE);
        ASSERT_NE(box, nullptr);
        ASSERT_NE(save, nullptr);
        ASSERT_TRUE(box->IsEnabled());  // the default IR-cut mode takes a sensitivity
        box->ChangeValue("");
        zq::testing::Click(zq::testing::CentreOf(box), wxMOUSE_BTN_LEFT);
        ASSERT_TRUE(PumpInModal([&] { return wxWindow::FindFocus() == box; }, 5000));
        for (int key : {'2', '0', '0'}) zq::testing::PressKey(key);
        ASSERT_TRUE(PumpInModal([&] { return box->GetValue() == "200"; }, 5000));
        zq::testing::Click(zq::testing::CentreOf(save), wxMOUSE_BTN_LEFT);
        EXPECT_TRUE(PumpInModal([&] { return boxes.Shown() > 0 && boxes.Open() == 0; }, 15000));
        // A box still to come would come before the next click is taken: back into the box.
        zq::testing::Click(zq::testing::CentreOf(box) + wxPoint(20, 0), wxMOUSE_BTN_LEFT);
        EXPECT_TRUE(PumpInModal([&] { return wxWindow::FindFocus() == box && boxes.Open() == 0; }, 15000));
        typed = box->GetValue().ToStdWstring();
        open_after = w.IsModal();
        boxes.Stop();
        w.OnClose();
      },
      &done);
  EXPECT_EQ(boxes.Shown(), 1) << boxes.MostAtOnce() << " at once";
  EXPECT_EQ(boxes.MostAtOnce(), 1);
  for (const std::string& text : boxes.Texts())
    EXPECT_EQ(text, zq::WideToUtf8(LangText("IDS_STR_ZH_CN_MSG_TIPS56"_key)));
  EXPECT_TRUE(open_after);
  EXPECT_EQ(typed, L"200");
  EXPECT_EQ(done->m_bCancel, 1);
}

// The time dialog's port and interval are digits-only edits: typed letters and signs are refused.
TEST_F(DialogInput, DigitsOnlyEditsRefuseOtherTypedCharacters) {
  std::wstring port, interval;
  RunWith<CSYSTimeSet>([&](CSYSTimeSet& d, CSettingWindow& w) {
    w.CbSetCurSel(CSYSTimeSet::IDC_LIST_MODE, 0);  // NTP: its rows show
    d.OnCommand(CSYSTimeSet::IDC_LIST_MODE, zq::ui::CBN_SELCHANGE);
    w.Raise();
    PumpInModal([&] { return zq::testing::Settled(&w) && w.IsActive(); }, 5000);
    Settle();
    for (int id : {CSYSTimeSet::IDC_EDIT_PORT, CSYSTimeSet::IDC_EDIT_INTERVAL}) {
      auto* edit = dynamic_cast<wxTextCtrl*>(w.GetItem(id));
      ASSERT_NE(edit, nullptr);
      edit->ChangeValue("");
      zq::testing::Click(zq::testing::CentreOf(edit), wxMOUSE_BTN_LEFT);
      PumpInModal([&] { return wxWindow::FindFocus() == edit; }, 3000);
      for (int key : {'1', 'A', '2', '-', ' ', '3'}) zq::testing::PressKey(key);
      Settle();
    }
    port = w.GetItemText(CSYSTimeSet::IDC_EDIT_PORT);
    interval = w.GetItemText(CSYSTimeSet::IDC_EDIT_INTERVAL);
    w.OnClose();
  });
  EXPECT_EQ(port, L"123");
  EXPECT_EQ(interval, L"123");
}

struct KeyedSave {
  bool reached = false;  // Tab brought the focus to the save button
  int cancel = 1;
  std::wstring xml;
};

// Opens dialog D, brings the focus to its flat save button with Tab and presses key there.
template <class D>
KeyedSave SaveByKey(int key) {
  KeyedSave result;
  std::unique_ptr<D> done;
  RunWith<D>(
      [&](D&, CSettingWindow& w) {
        w.Raise();
        PumpInModal([&] { return w.IsActive(); }, 3000);
        result.reached = zq::testing::TabUntilFocused(w.GetItem(D::IDC_BTN_SAVE));
        if (result.reached) zq::testing::PressKey(key);
        if (!PumpInModal([&] { return !w.IsModal(); }, 3000)) w.OnClose();
      },
      &done);
  result.cancel = done->m_bCancel;
  result.xml = done->m_strXml;
  return result;
}

// Without a mouse: Tab reaches each larger dialog's flat save button, and
// Space or Enter there saves, though the dialog swallows Enter elsewhere (or,
// the maintenance dialog, ends on it without saving).
TEST_F(DialogInput, FlatSaveButtonsTakeTabSpaceAndEnter) {
  testui::MessageBoxes boxes;  // the video encoding's notice, or a refusal, answered
  struct Case {
    const char* name;
    KeyedSave (*save)(int key);
    int key;
  };
  const Case cases[] = {
      {"video encoding", &SaveByKey<CMediaCode>, WXK_RETURN},
      {"audio capture", &SaveByKey<CMediaACapture>, WXK_SPACE},
      {"audio encoding", &SaveByKey<CMediaAEncode>, WXK_RETURN},
      {"video capture", &SaveByKey<CMediaVCapture>, WXK_SPACE},
      {"maintenance", &SaveByKey<CSYSRMDlg>, WXK_RETURN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << (c.key == WXK_SPACE ? " Space" : " Enter"));
    KeyedSave saved = c.save(c.key);
    EXPECT_TRUE(saved.reached);
    EXPECT_EQ(saved.cancel, 0);
    EXPECT_FALSE(saved.xml.empty());
  }
}

// Texts that window w shows cut, each line prefixed with name.
std::vector<std::string> CutTexts(const std::string& name, const wxWindow& w,
                                  const std::vector<const wxWindow*>& skip_lists = {}) {
  std::vector<std::string> cut;
  for (const std::string& line : zq::testing::ClippedCaptions(&w)) cut.push_back(name + ": " + line);
  for (const std::string& line : zq::testing::ClippedListEntries(&w, skip_lists))
    cut.push_back(name + " list: " + line);
  return cut;
}

// Adds the lines not yet in *to.
void AddNew(const std::vector<std::string>& lines, std::vector<std::string>* to) {
  for (const std::string& line : lines)
    if (std::find(to->begin(), to->end(), line) == to->end()) to->push_back(line);
}

class DialogLook : public DialogInput, public ::testing::WithParamInterface<const wchar_t*> {
 protected:
  // Opens dialog D as a window, keeps its picture and notes the texts it shows
  // cut; then, when given, brings it to a state that shows other controls and
  // looks again.
  template <class D>
  void Look(const char* name, const std::function<void(D&, CSettingWindow&)>& other_state = nullptr,
            const std::vector<int>& skip_lists = {}) {
    bool saved = false;
    RunWith<D>([&](D& d, CSettingWindow& w) {
      std::vector<const wxWindow*> skip;
      for (int id : skip_lists) skip.push_back(w.GetItem(id));
      // The larger dialogs draw their buttons flat on the background colour that fills them.
      for (int id : d.FlatButtonIds()) {
        EXPECT_EQ(dynamic_cast<wxButton*>(w.GetItem(id)), nullptr) << name << " " << id;
        EXPECT_EQ(w.GetBackgroundColour(), wxColour(0xE6, 0xE5, 0xE3)) << name;  // COLORREF 0xE3E5E6
      }
      saved = SavePicture(w, Folder() + name + ".png");
      std::vector<std::string> cut = CutTexts(name, w, skip);
      if (other_state) {
        other_state(d, w);
        Settle();
        AddNew(CutTexts(name, w, skip), &cut);
      }
      Note(cut);
      w.OnClose();
    });
    EXPECT_TRUE(saved) << name;
  }
  std::string Folder() const {
    return std::string(ZQ_BINARY_DIR) + "/screenshots/dialogs/" + wxString(GetParam()).utf8_string() + "/";
  }
  void Note(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) ADD_FAILURE() << wxString(GetParam()) << " " << line;
  }
};

// Every dialog in every shipped language: shown as a window, no caption wider
// than its control, no list entry wider than its closed list.
TEST_P(DialogLook, EveryDialogOpensAsAWindowWithItsTextsWhole) {
  e2e::ProcessLanguage language(GetParam());
  Look<CDialogTitleSetting>("title");
  Look<CDialogDefaultUser>("default_user");
  Look<CDialogPwd>("password");
  Look<CDlgQoxaSetting>("platform");
  Look<CImageParamDialog>("image_param");
  Look<CMdAlarmDialog>("motion");
  Look<CMediaACapture>("audio_capture");
  Look<CMediaAEncode>("audio_encode");
  Look<CSYSRMDlg>("maintain");
  Look<CMediaCode>("video_encode");
  // The day and night buttons show with the IR-cut mode that has them.
  Look<CMediaVCapture>("video_capture", [](CMediaVCapture&, CSettingWindow& w) {
    w.ShowItem(CMediaVCapture::IDC_BTN_DAY, SW_SHOW);
    w.ShowItem(CMediaVCapture::IDC_BTN_NIGHT, SW_SHOW);
    // The shutter speeds' unit stays inside its group, left of the scroll bar
    // a laptop's screen gives the dialog.
    const wxRect group = w.GetItem(1971)->GetRect();
    for (int unit : {1925, 1941}) {
      const wxRect r = w.GetItem(unit)->GetRect();
      EXPECT_LT(r.GetRight(), std::min(group.GetRight(), 757)) << unit << " ends at " << r.GetRight();
    }
  });
  // The NTP rows show with the NTP mode. The zone labels are fixed texts wider
  // than the list; its opened list is as wide as they are.
  Look<CSYSTimeSet>("time",
                    [](CSYSTimeSet& d, CSettingWindow& w) {
                      w.CbSetCurSel(CSYSTimeSet::IDC_LIST_MODE, 0);
                      d.OnCommand(CSYSTimeSet::IDC_LIST_MODE, zq::ui::CBN_SELCHANGE);
                    },
                    {CSYSTimeSet::IDC_LIST_ZONE});
  Look<CDialogSetP2P>("p2p");
  // The network settings of a run of devices, and the results of its address check.
  CDialogIpSetting network;
  network.m_bShowRange = 1;
  network.m_nCount = 4;
  CopyText(network.m_szIp, "192.168.1.10");
  CopyText(network.m_szNetmask, "255.255.255.0");
  CopyText(network.m_szGateway, "192.168.1.1");
  network.m_probe = [](uint32_t) { return 0; };
  bool saved = false;
  testui::AnswerModal<CDialogIpSetting> look([&](CDialogIpSetting& d) {
    std::vector<std::string> cut = CutTexts("network", d);
    auto check = [&] {
      d.OnCheckConflict();
      PumpInModal([&] { return !d.IsChecking(); }, 10000);
    };
    check();
    saved = SavePicture(d, Folder() + "network.png");
    AddNew(CutTexts("network", d), &cut);
    for (int answer : {1, -1}) {
      d.m_probe = [answer](uint32_t) { return answer; };
      check();
      AddNew(CutTexts("network", d), &cut);
    }
    d.SetItemText(IDC_IP_FROM, L"192.168.1");  // no address: the range is refused
    d.OnCheckConflict();
    AddNew(CutTexts("network", d), &cut);
    Note(cut);
    d.OnCancel();
  });
  network.DoModal();
  EXPECT_TRUE(saved) << "network";
}

INSTANTIATE_TEST_SUITE_P(Languages, DialogLook, ::testing::Values(L"zh-cn", L"zh-tw", L"en-us", L"ko-ko", L"pl-pl"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                           std::string name = wxString(info.param).utf8_string();
                           name.erase(name.find('-'), 1);
                           return name;
                         });

}  // namespace
}  // namespace tollan
