// The main window's classic and compact layouts as shown, and the buttons
// that open popup menus (clicked with the real pointer, entries chosen with
// the real keys).
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/image.h>
#include <wx/timer.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/ui/common_dialogs.h"
#include "tests/common/popup_menu_keys.h"
#include "tests/common/real_input.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/base/resource_ids.h"
#include "tollan/dialogs/account_dialogs.h"
#include "tollan/dialogs/setting_dialog.h"
#include "tollan/discovery/host_network.h"
#include "tollan/live/dialog_video.h"
#include "tollan/live/live_messages.h"
#include "tollan/live/wnd_manager.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"

namespace tollan {
namespace {

struct LayoutCase {
  const char* name;
  int style;  // the STYLE entry of the visibility table
};

// The main window that notes every command it has handled, innermost first.
class CommandNotingDlg : public CTollanDlg {
 public:
  using CTollanDlg::CTollanDlg;
  bool OnCommand(int id, int code) override {
    bool handled = CTollanDlg::OnCommand(id, code);
    handled_.push_back(id);
    return handled;
  }
  std::vector<int> handled_;
};

class MainLayout : public ::testing::TestWithParam<LayoutCase> {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(e2e::StartUi());
    display_xml_ = zq::DocumentsFolder() + "/layout_display.xml";
    std::ofstream(display_xml_) << "<display><IDC_LOGO_PNG display=\"1\"/><STYLE display=\"" << GetParam().style
                                << "\"/></display>";
    auto dlg = std::make_unique<CommandNotingDlg>(nullptr, display_xml_);
    noting_ = dlg.get();
    dlg_ = std::move(dlg);
    dlg_->CreateModeless();
    dlg_->ShowWindow(SW_SHOW);
    dlg_->OnSearchButton();  // no search: the test looks at the empty window
    // Clicks aim once the window manager has placed and sized the window.
    ASSERT_TRUE(e2e::PumpUntil([&] { return zq::testing::Settled(dlg_.get()); }, 30000));
  }
  void TearDown() override {
    zq::ui::SetPopupMenuHook({});
    zq::ui::SetDialogHooks({});
    if (dlg_) e2e::CloseMainWindow(std::move(dlg_));
    std::remove(display_xml_.c_str());
  }
  bool Shown(int id) {
    wxWindow* w = dlg_->GetItem(id);
    return w != nullptr && w->IsShown();
  }

  std::string display_xml_;
  std::unique_ptr<CTollanDlg> dlg_;
  CommandNotingDlg* noting_ = nullptr;
};

TEST_P(MainLayout, ShowsItsControlsAndSavesAScreenshot) {
  const bool compact = GetParam().style > 0;
  EXPECT_EQ(dlg_->IsCompactLayout(), compact);
  struct Expect {
    int id;
    int classic;  // 1 shown, 0 hidden, -1 left to the visibility table
    int compact;
  };
  const Expect table[] = {
      {IDC_EDIT_USER, false, true},          {IDC_EDIT_PASSWORD, false, true},
      {IDC_CHECK_QR, true, false},           {IDC_CHECK_AUDIO, true, false},
      {IDC_CHECK_FULLSWITCH, true, false},   {IDC_COMBO_NETCARD, true, false},
      {IDC_STATIC_NETCARD, true, false},     {ID_BATCH_SET_TITLE, true, false},
      {IDC_BTN_START_TALK, true, false},     {ID_BATCH_TV_SYSTEM, true, true},
      {ID_BATCH_TIME, true, true},           {ID_BATCH_DEFAULT, true, true},
      {IDC_EDIT_FILE_DEFAULTCFG, -1, false}, {IDC_BTN_CLEAR_ALL_CUST, -1, false},
      {IDC_EDIT_DEV_CUST_TYPE, false, false},  {IDC_BTN_UPLOAD_CFG, false, false},
  };
  for (const Expect& e : table) {
    const int want = compact ? e.compact : e.classic;
    if (want >= 0) {
      EXPECT_EQ(Shown(e.id), want == 1) << "control " << e.id;
    }
  }
  // Shaded buttons replace the template's push buttons in the compact layout only.
  EXPECT_EQ(dlg_->ShadedButtonCount() > 0, compact);
  EXPECT_EQ(dynamic_cast<wxButton*>(dlg_->GetItem(ID_BATCH_REBOOT_DEV)) == nullptr, compact);
  EXPECT_EQ(dlg_->GetItem(IDC_LIST_DEVICE)->IsShown(), true);

  // The logo keeps the bottom-left corner, the generated picture fitted to it.
  ASSERT_TRUE(Shown(IDC_LOGO_PNG));
  const wxRect logo = dlg_->GetItem(IDC_LOGO_PNG)->GetRect();
  EXPECT_EQ(logo, wxRect(10, dlg_->GetClientSize().y - 70, 200, 60));
  EXPECT_EQ(dlg_->Logo().PictureSize().cx, 400);
  EXPECT_EQ(dlg_->Logo().PictureSize().cy, 120);
  EXPECT_EQ(dlg_->Logo().DrawnSize().cx, 200);
  EXPECT_EQ(dlg_->Logo().DrawnSize().cy, 60);
  for (int id : {IDC_PTZ_UP, IDC_SD_CHECK, IDC_EDIT_FILE, IDC_COPY_P2P_ID}) {
    EXPECT_FALSE(dlg_->GetItem(id)->GetRect().Intersects(logo)) << "control " << id;
  }

  dlg_->Raise();
  dlg_->Refresh();
  dlg_->Update();
  e2e::PumpFor(500);
  const std::string shot = std::string(ZQ_BINARY_DIR) + "/screenshots/main_window_" + GetParam().name + "_layout.png";
  ASSERT_TRUE(zq::testing::CaptureWindow(dlg_.get(), shot));
  // The picture is on the screen: the logo's place holds more than its background.
  wxImage image;
  ASSERT_TRUE(image.LoadFile(shot, wxBITMAP_TYPE_PNG));
  // The picture holds the client area only; a window manager's frame lies around it.
  const wxPoint origin = dlg_->GetItem(IDC_LOGO_PNG)->GetScreenPosition() - dlg_->ClientToScreen(wxPoint(0, 0));
  ASSERT_TRUE(wxRect(image.GetSize()).Contains(wxRect(origin, wxSize(200, 60))));
  int dark = 0;
  for (int y = 0; y < 60; y += 2)
    for (int x = 0; x < 200; x += 2)
      dark += image.GetRed(origin.x + x, origin.y + y) < 100 && image.GetBlue(origin.x + x, origin.y + y) > 40;
  EXPECT_GT(dark, 200) << "no logo drawn";
}

TEST_P(MainLayout, ButtonsOpenTheirPopupMenusAtThePointer) {
  struct Case {
    int button;
    std::vector<std::pair<int, std::wstring>> entries;
  };
  std::vector<Case> cases = {
      {ID_BATCH_TV_SYSTEM, {{32970, L"PAL (50HZ)"}, {32971, L"NTSC (60HZ)"}}},
  };
  if (!dlg_->IsCompactLayout()) {
    // The visibility table hides these two by default; shown here to be clicked.
    dlg_->ShowControl(ID_BATCH_IO_OUTPUT, 1);
    dlg_->ShowControl(ID_BATCH_SET_VIDEO_ENCODE_TYPE, 1);
    cases.push_back({ID_BATCH_IO_OUTPUT, {{ID_IO_OUTPUT_OFF, L"0"}, {ID_IO_OUTPUT_ON, L"1"}}});
    cases.push_back({ID_BATCH_SET_VIDEO_ENCODE_TYPE,
                     {{ID_VIDEO_TYPE_H264, L"H264"}, {ID_VIDEO_TYPE_H265, L"H265"}, {ID_VIDEO_TYPE_H265_PLUS, L"H265+"}}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    wxWindow* button = dlg_->GetItem(c.button);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->IsShown());
    bool shown = false;
    zq::ui::Menu menu;
    wxPoint at;
    zq::ui::SetPopupMenuHook([&](const zq::ui::Menu& m, int x, int y) {
      shown = true;
      menu = m;
      at = wxPoint(x, y);
      return 0;  // nothing chosen
    });
    const wxPoint centre = zq::testing::CentreOf(button);
    zq::testing::Click(centre, wxMOUSE_BTN_LEFT);
    ASSERT_TRUE(e2e::PumpUntil([&] { return shown; }, 5000));
    zq::ui::SetPopupMenuHook({});
    ASSERT_EQ(menu.items.size(), c.entries.size());
    for (size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ(menu.items[i].id, c.entries[i].first);
      EXPECT_EQ(menu.items[i].text, c.entries[i].second);
    }
    EXPECT_LE(std::abs(at.x - centre.x) + std::abs(at.y - centre.y), 4);
  }
}

// The broadcast button, which both layouts hide, shows the talk and broadcast
// dialog when it is clicked (shown here to be clicked).
TEST_P(MainLayout, BroadcastButtonShowsTheTalkDialog) {
  if (dlg_->IsCompactLayout()) GTEST_SKIP() << "the compact layout lays the classic extras out of sight";
  ASSERT_FALSE(Shown(IDC_BTN_AUDIO_TALK));
  ASSERT_NE(dlg_->TalkDialog(), nullptr);
  ASSERT_FALSE(dlg_->TalkDialog()->IsShown());
  dlg_->ShowControl(IDC_BTN_AUDIO_TALK, 1);
  dlg_->Raise();
  e2e::PumpFor(100);
  zq::testing::Click(zq::testing::CentreOf(dlg_->GetItem(IDC_BTN_AUDIO_TALK)), wxMOUSE_BTN_LEFT);
  EXPECT_TRUE(e2e::PumpUntil([&] { return dlg_->TalkDialog()->IsShown(); }, 5000));
  dlg_->TalkDialog()->ShowWindow(SW_HIDE);
}

// The address button's popup with the switches and commands it carries, as a
// person sees it in Chinese and in English.
TEST_P(MainLayout, AddressPopupPictured) {
  wxWindow* button = dlg_->GetItem(ID_BATCH_IP);
  ASSERT_TRUE(button != nullptr && button->IsShown());
  for (const wchar_t* code : {L"zh-cn", L"en-us"}) {
    e2e::ProcessLanguage language(code);
    e2e::ShowInLanguage(*dlg_, *CLanguage::GetInstance());
    dlg_->Raise();
    e2e::PumpFor(200);
    const wxPoint at = zq::testing::CentreOf(button);
    const std::string shot = std::string(ZQ_BINARY_DIR) + "/screenshots/address_popup_" + GetParam().name + "_" +
                             wxString(code).utf8_string() + ".png";
    // The menu runs its own loop: the picture is taken from a timer inside it.
    struct Later : wxTimer {
      std::function<void()> run;
      void Notify() override { run(); }
    } later;
    bool saved = false;
    later.run = [&] {
      saved = e2e::SaveScreenRect(wxRect(at.x - 20, at.y - 20, 420, 320), shot);
      zq::testing::PressKey(WXK_ESCAPE);
    };
    noting_->handled_.clear();
    zq::testing::Click(at, wxMOUSE_BTN_LEFT);
    later.StartOnce(1500);
    EXPECT_TRUE(e2e::PumpUntil([&] { return !noting_->handled_.empty(); }, 15000));
    EXPECT_TRUE(saved) << shot;
  }
}

// A grid size chosen from the play-window button's menu shows the video window;
// a grid size chosen while it is maximised brings it back to its normal size.
TEST_P(MainLayout, GridSizeRestoresAMaximisedVideoWindow) {
  if (dlg_->IsCompactLayout()) GTEST_SKIP() << "the play-window button is the classic layout's";
  wxWindow* button = dlg_->GetItem(IDC_BTN_VIDEO_WINDOWS);
  ASSERT_TRUE(button != nullptr && button->IsShown());
  CDialogVideo* video = dlg_->Previews().VideoWindow();
  ASSERT_NE(video, nullptr);
  std::unique_ptr<zq::testing::PopupMenuKeys> keys;
  auto choose = [&](const char* size) {
    keys = std::make_unique<zq::testing::PopupMenuKeys>(size);
    dlg_->Raise();
    e2e::PumpFor(200);
    zq::testing::Click(zq::testing::CentreOf(button), wxMOUSE_BTN_LEFT);
  };
  choose("2X2");
  ASSERT_TRUE(e2e::PumpUntil([&] { return video->IsShown() && zq::testing::Settled(video); }, 15000)) << keys->Walked();
  const wxSize normal = zq::testing::XClientRect(video).GetSize();
  ASSERT_TRUE(zq::testing::WmMaximize(video, true));
  ASSERT_TRUE(e2e::PumpUntil([&] { return zq::testing::WmIsMaximized(video); }, 10000));
  // The maximised window covers the play-window button: the size comes as the command of its entry.
  dlg_->OnCommand(ID_WINDOW_9, zq::ui::BN_CLICKED);
  EXPECT_TRUE(
      e2e::PumpUntil([&] { return dlg_->Previews().Grid()->Rows() == 3 && !zq::testing::WmIsMaximized(video); }, 15000))
      << keys->Walked();
  EXPECT_TRUE(e2e::PumpUntil([&] { return zq::testing::XClientRect(video).GetSize() == normal; }, 10000));
  video->ShowVideo(SW_HIDE);
}

std::string Text(const char* key) { return zq::WideToUtf8(LangText(LangKey::Named(key))); }

// Every batch button's popup, as a person meets it: the real pointer clicks the
// button, the real keys walk the menu to the entry and choose it, and the
// entry's command reaches its handler, which with nothing checked says so.
TEST_P(MainLayout, EveryBatchPopupEntryReachesItsHandler) {
  uint32_t ip = 0, mask = 0, gateway = 0;
  const char* no_adapter = GetFirstAdapterAddress(&ip, &mask, &gateway) == 0 ? "PLEASE_SET_NETARD_IPV4" : "MSGTIP13";
  const std::string video_type = Text("ID_BATCH_SET_VIDEOTYPE");
  struct Entry {
    std::vector<std::string> path;  // submenu captions, then the entry
    int command;
    const char* said;  // the handler's message with nothing checked; null: none
  };
  struct Case {
    int button;
    std::vector<std::vector<std::string>> menus;  // the labels of the menus opened, in order
    std::vector<Entry> entries;
    std::vector<int> shown = {};  // controls shown for this case only
  };
  const std::vector<std::string> video_types = {"H264", "H265", "H265+"};
  const std::string on = Text("ENABLE"), off = Text("DISABLE"), hik = Text("STREAM_ACCESS_HIK");
  const std::vector<Case> cases = {
      {ID_BATCH_SET_LANGUAGE,
       {{Text("IDS_STR_ZH_CN_LAN_EN"), Text("IDS_STR_ZH_CN_LAN_CN"), Text("IDS_STR_ZH_CN_LAN_TW")}},
       {{{Text("IDS_STR_ZH_CN_LAN_EN")}, 32794, "MSGTIP13"},
        {{Text("IDS_STR_ZH_CN_LAN_CN")}, 32795, "MSGTIP13"},
        {{Text("IDS_STR_ZH_CN_LAN_TW")}, 32797, "MSGTIP13"}}},
      {ID_BATCH_SET_VIDEO,
       {{video_type, Text("ID_BATCH_SET_VIDEOENCODE"), Text("IDS_STR_ZH_CN_MEDIA_ACAPTURE"),
         Text("IDS_STR_ZH_CN_MEDIA_AENCODE"), Text("IDS_STR_ZH_CN_MEDIA_VIDEOCAPTURE")},
        video_types},
       {{{video_type, "H264"}, ID_VIDEO_TYPE_H264, "MSGTIP13"},
        {{video_type, "H265"}, ID_VIDEO_TYPE_H265, nullptr},
        {{video_type, "H265+"}, ID_VIDEO_TYPE_H265_PLUS, "MSGTIP13"},
        {{Text("ID_BATCH_SET_VIDEOENCODE")}, ID_BATCH_SET_VIDEOENCODE, "MSGTIP13"},
        {{Text("IDS_STR_ZH_CN_MEDIA_ACAPTURE")}, ID_BATCH_SET_AUDIOCAPTURE, "MSGTIP13"},
        {{Text("IDS_STR_ZH_CN_MEDIA_AENCODE")}, ID_BATCH_SET_AUDIOENCODE, "MSGTIP13"},
        {{Text("IDS_STR_ZH_CN_MEDIA_VIDEOCAPTURE")}, 32999, "MSGTIP13"}}},
      {ID_BATCH_TIME,
       {{Text("ID_BATCH_SYNC_TIME"), Text("ID_BATCH_CONFIG_TIME")}},
       {{{Text("ID_BATCH_SYNC_TIME")}, ID_BATCH_SYNC_TIME, "MSGTIP17"},
        {{Text("ID_BATCH_CONFIG_TIME")}, 32911, "MSGTIP13"}}},
      {ID_BATCH_CCD,
       {{Text("BATCH_SCAN_BADCCD"), Text("BATCH_SAVE_BADCCD")}},
       {{{Text("BATCH_SCAN_BADCCD")}, ID_PTZ_SCAN_BADCCD, "MSGTIP13"},
        {{Text("BATCH_SAVE_BADCCD")}, ID_PTZ_SAVE_BADCCD, "MSGTIP13"}}},
      {ID_BATCH_IP,
       {{"DHCP", Text("BTNTEXT3"), "", "P2P", "ONVIF", hik, "", Text("BATCH_RESTORE_REBOOT")}, {on, off}},
       {{{"DHCP"}, ID_BATCH_DHCP, "MSGTIP15"},
        {{Text("BTNTEXT3")}, ID_BATCH_IP_RANGE, no_adapter},
        {{"P2P", on}, ID_P2P_ON, "MSGTIP13"},
        {{"P2P", off}, ID_P2P_OFF, "MSGTIP13"},
        {{"ONVIF", on}, ID_ONVIF_SWITCH_ON, "MSGTIP13"},
        {{"ONVIF", off}, ID_ONVIF_SWITCH_OFF, "MSGTIP13"},
        {{hik, on}, ID_HIK_ON, "MSGTIP13"},
        {{hik, off}, ID_HIK_OFF, "MSGTIP13"},
        {{Text("BATCH_RESTORE_REBOOT")}, ID_BATCH_RESTORE_REBOOT, "MSGTIP11"}}},  // asked first; No ends it
      // The custom-model firmware only with the custom-model box it reads.
      {ID_BATCH_IP,
       {{"DHCP", Text("BTNTEXT3"), "", "P2P", "ONVIF", hik, "", Text("BATCH_RESTORE_REBOOT"),
         Text("BATCH_MAKE_OEM_FIRMWARE")}},
       {{{Text("BATCH_MAKE_OEM_FIRMWARE")}, IDC_BTN_MAKE_OEM_FIRMWARE, "BATCH_EMPTY_DEVICETYPE"}},
       {IDC_EDIT_DEV_CUST_TYPE}},
      {IDC_BATCH_ONVIF_ALLNET,
       {{Text("ENABLE"), Text("DISABLE")}},
       {{{Text("ENABLE")}, 32977, "MSGTIP13"}, {{Text("DISABLE")}, 32978, "MSGTIP13"}}},
      {ID_BATCH_TV_SYSTEM,
       {{"PAL (50HZ)", "NTSC (60HZ)"}},
       {{{"PAL (50HZ)"}, 32970, "MSGTIP13"}, {{"NTSC (60HZ)"}, 32971, "MSGTIP13"}}},
      {ID_BATCH_IO_OUTPUT, {{"0", "1"}}, {{{"0"}, ID_IO_OUTPUT_OFF, "MSGTIP13"}, {{"1"}, ID_IO_OUTPUT_ON, "MSGTIP13"}}},
      {ID_BATCH_SET_VIDEO_ENCODE_TYPE,
       {video_types},
       {{{"H264"}, ID_VIDEO_TYPE_H264, "MSGTIP13"},
        {{"H265"}, ID_VIDEO_TYPE_H265, nullptr},
        {{"H265+"}, ID_VIDEO_TYPE_H265_PLUS, "MSGTIP13"}}},
  };
  std::vector<std::wstring> said;
  zq::ui::DialogHooks hooks;
  hooks.message_box = [&](const std::wstring& text, const std::wstring&, UINT) {
    said.push_back(text);
    return zq::ui::IDNO;
  };
  zq::ui::SetDialogHooks(hooks);
  for (const Case& c : cases) {
    // The visibility table hides some by default; shown here to be clicked.
    if (!dlg_->IsCompactLayout()) dlg_->ShowControl(c.button, 1);
    wxWindow* button = dlg_->GetItem(c.button);
    ASSERT_NE(button, nullptr);
    if (!button->IsShown()) continue;  // not part of this layout
    for (const Entry& e : c.entries) {
      SCOPED_TRACE(::testing::Message() << "button " << c.button << " entry " << e.command);
      said.clear();
      noting_->handled_.clear();
      dlg_->Raise();
      e2e::PumpFor(100);
      // After the raise and the layout that showing a control brings: a size
      // change lays the window out as its build has it.
      for (int round = 0; round < 2 && !c.shown.empty(); ++round) {
        for (int id : c.shown) dlg_->ShowControl(id, 1);
        e2e::PumpFor(200);
      }
      zq::testing::PopupMenuKeys keys(e.path);
      zq::testing::Click(zq::testing::CentreOf(button), wxMOUSE_BTN_LEFT);
      ASSERT_TRUE(
          e2e::PumpUntil([&] { return !noting_->handled_.empty() && noting_->handled_.back() == c.button; }, 15000))
          << "walked " << keys.Walked();
      EXPECT_EQ(noting_->handled_, (std::vector<int>{e.command, c.button})) << "walked " << keys.Walked();
      if (e.path.size() == 1) {
        EXPECT_EQ(keys.Menus(), std::vector<std::vector<std::string>>{c.menus[0]});
      } else {
        EXPECT_EQ(keys.Menus(), c.menus);
      }
      if (e.said == nullptr) {
        EXPECT_TRUE(said.empty());
      } else {
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0], LangText(LangKey::Named(e.said)));
      }
    }
    for (int id : c.shown) dlg_->ShowControl(id, 0);
  }
}

// The compact layout shows the default account in its two boxes; a new account
// saved by the account dialog (window menu, typed keys, OK) shows there at once,
// so the boxes never show one account while logins use another.
TEST_P(MainLayout, AccountDialogShowsTheNewAccountInTheAccountBoxes) {
  if (!dlg_->IsCompactLayout()) GTEST_SKIP() << "the account boxes are the compact layout's";
  ASSERT_TRUE(Shown(IDC_EDIT_USER));
  ASSERT_TRUE(Shown(IDC_EDIT_PASSWORD));
  dlg_->SetItemText(IDC_EDIT_USER, L"olduser");
  dlg_->SetItemText(IDC_EDIT_PASSWORD, L"oldpw");
  ASSERT_EQ(dlg_->Settings().m_strDefaultUser, L"olduser");

  std::wstring typed_user, typed_password;
  bool closed = false;
  SetSettingDialogHook([&](CSettingDialog&, CSettingWindow& w) {
    SetSettingDialogHook(nullptr);
    w.Raise();
    e2e::PumpInModal([] { return false; }, 150);
    auto retype = [&](int id, size_t old_length, std::initializer_list<int> keys) {
      zq::testing::Click(zq::testing::CentreOf(w.GetItem(id)), wxMOUSE_BTN_LEFT);
      zq::testing::PressKey(WXK_END);
      for (size_t i = 0; i < old_length; ++i) zq::testing::PressKey(WXK_BACK);
      for (int key : keys) zq::testing::PressKey(key);
    };
    retype(CDialogDefaultUser::IDC_EDIT_USER, 7, {'O', 'P'});
    retype(CDialogDefaultUser::IDC_EDIT_PASSWORD, 5, {'N', 'E', 'W', '9'});
    e2e::PumpInModal(
        [&] {
          return w.GetItemText(CDialogDefaultUser::IDC_EDIT_USER) == L"op" &&
                 w.GetItemText(CDialogDefaultUser::IDC_EDIT_PASSWORD) == L"new9";
        },
        5000);
    typed_user = w.GetItemText(CDialogDefaultUser::IDC_EDIT_USER);
    typed_password = w.GetItemText(CDialogDefaultUser::IDC_EDIT_PASSWORD);
    zq::testing::Click(zq::testing::CentreOf(w.GetItem(zq::ui::IDOK)), wxMOUSE_BTN_LEFT);
    closed = e2e::PumpInModal([&] { return !w.IsModal(); }, 5000);
    if (!closed) w.OnClose();
  });
  zq::testing::PopupMenuKeys keys(zq::WideToUtf8(LangText("TEXT14"_key)));
  dlg_->Raise();
  e2e::PumpFor(100);
  zq::testing::Click(zq::testing::CentreOf(dlg_->GetItem(IDC_BTN_SYSTEM_MENU)), wxMOUSE_BTN_LEFT);
  const bool shown = e2e::PumpUntil([&] { return dlg_->GetItemText(IDC_EDIT_USER) == L"op"; }, 15000);
  SetSettingDialogHook(nullptr);
  ASSERT_TRUE(closed) << "the window menu walked " << keys.Walked();
  EXPECT_EQ(typed_user, L"op");
  EXPECT_EQ(typed_password, L"new9");
  EXPECT_TRUE(shown) << zq::WideToUtf8(dlg_->GetItemText(IDC_EDIT_USER));
  EXPECT_EQ(dlg_->GetItemText(IDC_EDIT_PASSWORD), L"new9");
  EXPECT_EQ(dlg_->Settings().m_strDefaultUser, L"op");
  EXPECT_EQ(dlg_->Settings().m_strDefaultPassword, L"new9");
}

// Without a mouse: Tab reaches each batch button the layout shows (flat ones
// in the compact layout), and Space there gives its command. Enter on a focused
// button gives none: the main window takes Enter away (a button whose message
// box was just closed with Enter would run again).
TEST_P(MainLayout, BatchButtonsTakeTabAndSpaceButNotEnter) {
  zq::ui::SetPopupMenuHook([](const zq::ui::Menu&, int, int) { return 0; });
  zq::ui::DialogHooks hooks;
  hooks.message_box = [](const std::wstring&, const std::wstring&, UINT) { return zq::ui::IDNO; };
  zq::ui::SetDialogHooks(hooks);
  dlg_->Raise();
  ASSERT_TRUE(e2e::PumpUntil([&] { return dlg_->IsActive(); }, 10000));
  for (int id : {ID_BATCH_DEFAULT, ID_BATCH_REBOOT_DEV, ID_BATCH_IP, ID_BATCH_TV_SYSTEM, ID_BATCH_SET_LANGUAGE,
                 ID_BATCH_TIME, ID_BATCH_SET_PWD}) {
    if (!Shown(id)) continue;
    SCOPED_TRACE(::testing::Message() << "button " << id);
    wxWindow* button = dlg_->GetItem(id);
    ASSERT_TRUE(zq::testing::TabUntilFocused(button, 150));
    // The keys that reach the button (the toolkit presses a button on its key).
    auto reached = std::make_shared<std::vector<int>>();
    button->Bind(wxEVT_KEY_DOWN, [reached](wxKeyEvent& e) {
      reached->push_back(e.GetKeyCode());
      e.Skip();
    });
    noting_->handled_.clear();
    zq::testing::PressKey(WXK_RETURN);
    zq::testing::PressKey(WXK_SPACE);  // read after Enter: its command marks that Enter has been handled
    EXPECT_TRUE(e2e::PumpUntil([&] { return !noting_->handled_.empty() && noting_->handled_.back() == id; }, 5000));
    EXPECT_EQ(std::count(noting_->handled_.begin(), noting_->handled_.end(), id), 1);
    EXPECT_EQ(std::count(reached->begin(), reached->end(), WXK_RETURN), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, MainLayout, ::testing::Values(LayoutCase{"classic", 0}, LayoutCase{"compact", 1}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tollan
