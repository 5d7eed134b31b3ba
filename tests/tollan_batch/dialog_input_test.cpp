// Setting dialogs as a person uses them: clicks into edits, typed keys, the OK
// and save buttons, Enter and Escape, the close box. A picture of every dialog is
// kept (build/screenshots/dialogs) for looking at the layouts.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/utils.h>

#include <functional>
#include <memory>

#include "platform/paths.h"
#include "tests/common/real_input.h"
#include "tests/tollan_e2e/harness.h"
#include "tollan/dialogs/account_dialogs.h"
#include "tollan/dialogs/dialog_set_p2p.h"
#include "tollan/dialogs/dialog_title_setting.h"
#include "tollan/dialogs/dlg_qoxa_setting.h"
#include "tollan/dialogs/image_md_dialogs.h"
#include "tollan/dialogs/media_acapture.h"
#include "tollan/dialogs/media_aencode.h"
#include "tollan/dialogs/media_code.h"
#include "tollan/dialogs/media_vcapture.h"
#include "tollan/dialogs/sys_time_set.h"
#include "tollan/dialogs/sysrm_dlg.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace tollan {
namespace {

// Runs the events of the modal loop that is running.
bool PumpInModal(const std::function<bool()>& done, int timeout_ms) {
  // The condition is tested before the clock, so one that already holds returns true without
  // running any events, even with a timeout of 0.
  wxLongLong end = wxGetLocalTimeMillis() + timeout_ms;
  while (!done()) {
    if (wxGetLocalTimeMillis() > end) return false;
    // The argument true makes a nested Yield return quietly instead of raising an assertion.
    wxTheApp->Yield(true);
    wxTheApp->ProcessPendingEvents();
    wxMilliSleep(5);
  }
  return true;
}
void Settle() {
  // The condition never holds, so this runs events for the full 150 ms and the false result means
  // nothing.
  PumpInModal([] { return false; }, 150);
}

// The window's own pixels (the screen may still show an older window's).
bool SavePicture(wxWindow& window, const std::string& path) {
  window.Raise();
  PumpInModal([&] { return window.IsShownOnScreen(); }, 2000);
  window.Refresh();
  window.Update();
  // Keeps running events for 300 ms so that drawing still queued after Update is done before the
  // pixels are read.
  PumpInModal([] { return false; }, 300);
  // A widget that is not realized has no GDK window, and the picture then counts as not saved.
  GdkWindow* gdk = gtk_widget_get_window(static_cast<GtkWidget*>(window.GetHandle()));
  if (gdk == nullptr) return false;
  GdkPixbuf* pixbuf =
      gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk), gdk_window_get_height(gdk));
  if (pixbuf == nullptr) return false;
  // The part before the last slash is the folder: ".../dialogs/title.png" gives ".../dialogs".
  zq::CreateFolders(path.substr(0, path.rfind('/')));
  // The first nullptr declines error details, the second ends the list of save options.
  bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  // The pixbuf belongs to the caller and is released whether or not the save worked.
  g_object_unref(pixbuf);
  return saved;
}

// Runs dialog D in its window; body runs inside the modal loop. Returns the modal result.
template <class D>
int RunWith(const std::function<void(D&, CSettingWindow&)>& body, std::unique_ptr<D>* out = nullptr) {
  CSettingWindow wnd(D::kTemplate);
  auto dlg = std::make_unique<D>(wnd);
  // The hook has to be in place before Run, which does not return until the dialog has ended.
  SetSettingDialogHook([&](CSettingDialog&, CSettingWindow& w) {
    // Cleared before body runs events, so another setting dialog opened meanwhile would not start
    // body again.
    SetSettingDialogHook(nullptr);
    body(*dlg, w);
  });
  int result = wnd.Run(*dlg);
  // Also clears a hook that was never called, since it refers to locals of this function.
  SetSettingDialogHook(nullptr);
  // The dialog object outlives its window here, so a test can read the fields after the modal
  // loop.
  if (out) *out = std::move(dlg);
  return result;
}

class DialogInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp at once, and the test body is not run.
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
        // These are key codes, not characters: without Shift the A and B keys type small letters,
        // hence the "ab7" expected below.
        for (int key : {'A', 'B', '7'}) zq::testing::PressKey(key);
        zq::testing::Click(zq::testing::CentreOf(w.GetItem(CDialogPwd::IDC_EDIT_CONFIRM)), wxMOUSE_BTN_LEFT);
        for (int key : {'A', 'B', '7'}) zq::testing::PressKey(key);
        Settle();
        zq::testing::Click(zq::testing::CentreOf(w.GetItem(zq::ui::IDOK)), wxMOUSE_BTN_LEFT);
        // If the click did not end the dialog within 3 seconds, closing it here lets Run return,
        // so the test reaches its checks instead of hanging.
        if (!PumpInModal([&] { return !w.IsModal(); }, 3000)) w.OnClose();
      },
      &done);
  EXPECT_EQ(done->m_bCancel, 0);
  EXPECT_EQ(done->m_strPassword, L"ab7");
  EXPECT_EQ(done->m_strConfirm, L"ab7");
}

TEST_F(DialogInput, EnterAndEscapeFollowEachDialogsRule) {
  // The scrolling dialogs swallow both keys; only the close box ends them.
  bool stayed_open = false;
  std::unique_ptr<CMediaACapture> capture;
  RunWith<CMediaACapture>(
      [&](CMediaACapture&, CSettingWindow& w) {
        w.Raise();
        // Screen y grows downwards, so this clicks 200 pixels above the middle of the combo box,
        // not on it.
        zq::testing::Click(zq::testing::CentreOf(w.GetItem(CMediaACapture::IDC_COMBO_AMPLIFY)) + wxPoint(0, -200),
                           wxMOUSE_BTN_LEFT);
        Settle();
        zq::testing::PressKey(WXK_ESCAPE);
        zq::testing::PressKey(WXK_RETURN);
        Settle();
        // Has to be read before the close request, while the modal loop can still be running; it
        // starts false, so a body that never ran fails the check too.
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

template <class D>
void Picture(const char* name) {
  // Stays false if body is never called, so a dialog that does not open fails as well.
  bool saved = false;
  RunWith<D>([&](D&, CSettingWindow& w) {
    saved = SavePicture(w, std::string(ZQ_BINARY_DIR) + "/screenshots/dialogs/" + name + ".png");
    // Nothing else ends the modal loop, so without this Run would not return.
    w.OnClose();
  });
  EXPECT_TRUE(saved) << name;
}

// A failed picture does not stop the ones after it. Each name becomes a file name, so two equal
// names would overwrite one picture.
TEST_F(DialogInput, EveryDialogOpensAsAWindow) {
  Picture<CDialogTitleSetting>("title");
  Picture<CDialogDefaultUser>("default_user");
  Picture<CDialogPwd>("password");
  Picture<CDlgQoxaSetting>("platform");
  Picture<CImageParamDialog>("image_param");
  Picture<CMdAlarmDialog>("motion");
  Picture<CMediaACapture>("audio_capture");
  Picture<CMediaAEncode>("audio_encode");
  Picture<CSYSRMDlg>("maintain");
  Picture<CMediaCode>("video_encode");
  Picture<CMediaVCapture>("video_capture");
  Picture<CSYSTimeSet>("time");
  Picture<CDialogSetP2P>("p2p");
}

}  // namespace
}  // namespace tollan
