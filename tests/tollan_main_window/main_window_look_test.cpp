// The main window as a person first sees it: where the video window opens,
// whether the video window takes clicks while the main window runs modal.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/display.h>
#include <wx/listctrl.h>
#include <wx/renderer.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "tests/common/real_input.h"
#include "tests/common/text_fit.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/base/resource_ids.h"
#include "tollan/discovery/discovery_text.h"
#include "tollan/live/live_messages.h"
#include "tollan/live/wnd_ctrl.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"
#include "tollan/settings/load_display_cfg.h"
#include "tollan/settings/save_param.h"

namespace tollan {
namespace {

using e2e::PumpInModal;

// Runs body from a timer inside the main window's modal loop, then closes it
// as the user would.
void WhileMainWindowRuns(CTollanDlg& dlg, const std::function<void()>& body) {
  struct OneShot : wxTimer {
    std::function<void()> run;
    void Notify() override { run(); }
  } start;
  start.run = [&] {
    body();
    dlg.OnClose();
  };
  start.StartOnce(1);
  dlg.DoModal();
}

class MainWindowLook : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(e2e::StartUi());
    std::remove((zq::DocumentsFolder() + "/zq_cfg.xml").c_str());  // a first start
  }
};

TEST_F(MainWindowLook, VideoWindowOpensBesideTheModalMainWindowAndTakesClicks) {
  CTollanDlg dlg;
  WhileMainWindowRuns(dlg, [&] {
    CDialogVideo* video = dlg.Previews().VideoWindow();
    CWndManager* grid = dlg.Previews().Grid();
    if (video == nullptr || grid == nullptr) {
      ADD_FAILURE() << "no video window";
      return;
    }
    wxRect main = dlg.GetScreenRect();
    wxRect place = video->GetScreenRect();
    EXPECT_FALSE(main.Intersects(place)) << "main " << main.x << "," << main.y << " " << main.width << "x"
                                         << main.height << ", video " << place.x << "," << place.y << " " << place.width
                                         << "x" << place.height;
    EXPECT_TRUE(wxDisplay(0u).GetClientArea().Contains(place));
    const RECT& saved = dlg.Settings().m_rcVideoWindow;
    EXPECT_EQ(wxRect(saved.left, saved.top, saved.right - saved.left, saved.bottom - saved.top), place);
    // Its default size: a third of the screen each way.
    const wxRect screen = wxDisplay(0u).GetGeometry();
    EXPECT_EQ(place.GetSize(), wxSize(screen.width / 3, screen.height / 3));

    video->ShowVideo(SW_SHOW);
    grid->SetGrid(2, 2);
    // The window manager puts it at the place asked for.
    EXPECT_TRUE(PumpInModal(
        [&] { return zq::testing::Settled(video) && video->GetScreenPosition() == place.GetPosition(); }, 30000))
        << "at " << video->GetScreenPosition().x << "," << video->GetScreenPosition().y;
    zq::testing::Click(zq::testing::CentreOf(grid->Cell(2)), wxMOUSE_BTN_LEFT);
    EXPECT_TRUE(PumpInModal([&] { return grid->GetSelectedCell() == 2; }, 5000));
  });
}

// A settings file with numbers no grid or screen can hold (a grid whose cell
// count overflows, places beyond every screen) never stops the start: the main
// window runs with the grid and the video window place of a first start.
TEST_F(MainWindowLook, StartsWithDefaultsFromOutOfRangeSettings) {
  const char* const files[] = {
      R"(<root><VideoWindow row="46341" col="46341"/></root>)",
      R"(<root><VideoWindow row="65536" col="65536" left="2147483647" top="2147483647" width="2147483647")"
      R"( height="2147483647"/><PlayMode mode="-7"/><OpenAudio value="99"/></root>)",
  };
  const std::string settings = zq::DocumentsFolder() + "/zq_cfg.xml";
  for (const char* text : files) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(zq::WriteFileAtomically(settings, text, 0600));
    CTollanDlg dlg;
    bool ran = false;
    WhileMainWindowRuns(dlg, [&] {
      ran = true;
      CWndManager* grid = dlg.Previews().Grid();
      CDialogVideo* video = dlg.Previews().VideoWindow();
      if (grid == nullptr || video == nullptr) {
        ADD_FAILURE() << "no grid";
        return;
      }
      EXPECT_EQ(grid->Rows(), 1);
      EXPECT_EQ(grid->Cols(), 1);
      EXPECT_EQ(dlg.Settings().m_nVideoRow, 0);
      EXPECT_EQ(dlg.Settings().m_nPlayMode, 0);
      EXPECT_EQ(dlg.Settings().m_nOpenAudio, 0);
      EXPECT_TRUE(wxDisplay(0u).GetClientArea().Contains(video->GetScreenRect()));
    });
    EXPECT_TRUE(ran);
  }
  std::remove(settings.c_str());
}

// A place saved on a screen that is not connected at this start (one beside this
// screen): the video window opens on this screen, and the settings file keeps the
// saved place for a start with that screen, until the person moves the window.
TEST_F(MainWindowLook, VideoWindowPlaceOnAMissingScreenIsKept) {
  const std::string settings = zq::DocumentsFolder() + "/zq_cfg.xml";
  const wxRect screen = wxDisplay(0u).GetGeometry();
  const RECT stored{screen.GetRight() + 101, 100, screen.GetRight() + 741, 460};
  const std::string text = "<root><VideoWindow row=\"1\" col=\"1\" left=\"" + std::to_string(stored.left) +
                           "\" top=\"100\" width=\"640\" height=\"360\"/></root>";
  ASSERT_TRUE(zq::WriteFileAtomically(settings, text, 0600));
  auto on_disk = [] { return CSaveParam().m_rcVideoWindow; };
  auto same = [](const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };
  CTollanDlg dlg;
  WhileMainWindowRuns(dlg, [&] {
    CDialogVideo* video = dlg.Previews().VideoWindow();
    if (video == nullptr) {
      ADD_FAILURE() << "no video window";
      return;
    }
    video->ShowVideo(SW_SHOW);
    ASSERT_TRUE(PumpInModal([&] { return zq::testing::Settled(video); }, 30000));
    EXPECT_TRUE(wxDisplay(0u).GetClientArea().Contains(zq::testing::XFrameRect(video)));
    // Shown and placed by the window manager: what it reported is no move of the person's.
    EXPECT_TRUE(same(dlg.Settings().m_rcVideoWindow, stored));
    EXPECT_TRUE(same(on_disk(), stored));
    // Another setting saved meanwhile keeps it too.
    dlg.Previews().OnWindowSplit(ID_WINDOW_4);
    EXPECT_EQ(CSaveParam().m_nVideoRow, 2);
    EXPECT_TRUE(same(on_disk(), stored));

    // Moved by the person (through the window manager): the new place is saved.
    const wxRect before = video->GetScreenRect();
    ASSERT_TRUE(zq::testing::WmMoveResize(video, before.x + 40, before.y + 30, before.width, before.height));
    EXPECT_TRUE(PumpInModal([&] { return !same(on_disk(), stored); }, 30000));
    const RECT moved = on_disk();
    EXPECT_TRUE(wxDisplay(0u).GetClientArea().Intersects(
        wxRect(moved.left, moved.top, moved.right - moved.left, moved.bottom - moved.top)));
  });
  std::remove(settings.c_str());
}

// A person's drag by the title bar, through the window manager (real pointer input).
void DragTitleBar(const wxWindow* top_level, const wxPoint& by) {
  const wxRect frame = zq::testing::XFrameRect(top_level);
  const wxRect client = zq::testing::XClientRect(top_level);
  // The middle of the title bar's part on the screen.
  const wxRect shown = frame.Intersect(wxDisplay(0u).GetGeometry());
  const wxPoint from(shown.x + shown.width / 2, (frame.y + client.y) / 2);
  wxUIActionSimulator pointer;
  pointer.MouseMove(from);
  pointer.MouseDown();
  for (int step = 1; step <= 4; ++step) pointer.MouseMove(from + wxPoint(by.x * step / 4, by.y * step / 4));
  pointer.MouseUp();
}

// A saved place partly off the screen (the lower right corner beyond it, as 1150,
// 600 is on a 1366x768 screen) is moved on by the window manager when the window
// opens: where it put the window is where the window is, and every drag by the
// title bar after that is saved.
TEST_F(MainWindowLook, VideoWindowDragsAfterTheWindowManagerPlacedItAreSaved) {
  if (!zq::testing::WindowManagerRunning()) GTEST_SKIP() << "needs a window manager (openbox)";
  const std::string settings = zq::DocumentsFolder() + "/zq_cfg.xml";
  const wxRect screen = wxDisplay(0u).GetGeometry();
  const int left = screen.GetRight() + 1 - 216, top = screen.GetBottom() + 1 - 168;
  const std::string text = "<root><VideoWindow row=\"1\" col=\"1\" left=\"" + std::to_string(left) + "\" top=\"" +
                           std::to_string(top) + "\" width=\"640\" height=\"360\"/></root>";
  ASSERT_TRUE(zq::WriteFileAtomically(settings, text, 0600));
  auto on_disk = [] {
    const RECT r = CSaveParam().m_rcVideoWindow;
    return wxRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
  };
  auto describe = [](const wxRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
  };
  CTollanDlg dlg;
  WhileMainWindowRuns(dlg, [&] {
    CDialogVideo* video = dlg.Previews().VideoWindow();
    if (video == nullptr) {
      ADD_FAILURE() << "no video window";
      return;
    }
    video->ShowVideo(SW_SHOW);
    ASSERT_TRUE(PumpInModal([&] { return zq::testing::Settled(video); }, 30000));
    const wxPoint drags[] = {{-90, -60}, {-40, -30}, {70, 25}};
    for (const wxPoint& by : drags) {
      const wxRect before = zq::testing::XFrameRect(video);
      SCOPED_TRACE("drag by " + std::to_string(by.x) + "," + std::to_string(by.y) + " from " + describe(before));
      DragTitleBar(video, by);
      // Moved (the window manager's edge resistance may stop it a little short).
      ASSERT_TRUE(
          PumpInModal([&] { return zq::testing::XFrameRect(video).GetPosition() != before.GetPosition(); }, 30000))
          << "the window manager did not move it";
      wxRect saved;
      EXPECT_TRUE(PumpInModal([&] { return (saved = on_disk()) == zq::testing::XFrameRect(video); }, 30000))
          << "saved " << describe(saved) << ", shown at " << describe(zq::testing::XFrameRect(video));
    }
  });
  std::remove(settings.c_str());
}

TEST_F(MainWindowLook, TalkDialogTakesClicksBesideTheModalMainWindow) {
  CTollanDlg dlg;
  WhileMainWindowRuns(dlg, [&] {
    CAudioPlayDlg* talk = dlg.TalkDialog();
    if (talk == nullptr) {
      ADD_FAILURE() << "no talk dialog";
      return;
    }
    talk->Move(20, 20);
    talk->ShowWindow(SW_SHOW);
    PumpInModal([] { return false; }, 150);
    ASSERT_EQ(talk->GetItemCheck(IDC_AUDIO_SOURCE_FILE), 0);
    zq::testing::Click(zq::testing::CentreOf(talk->GetItem(IDC_AUDIO_SOURCE_FILE)), wxMOUSE_BTN_LEFT);
    EXPECT_TRUE(PumpInModal([&] { return talk->GetItemCheck(IDC_AUDIO_SOURCE_FILE) == 1; }, 5000));
    talk->ShowWindow(SW_HIDE);
  });
}

// The main window in one of the shipped languages (the process-wide table keeps
// the language of the start; these texts replace it in the window).
class LanguageOf {
 public:
  explicit LanguageOf(const std::wstring& code) {
    CLanguage chooser(DataFilePath("language.xml"), DataFilePath("registry.xml"));
    chooser.SaveLanguage(code);
    table_ = std::make_unique<CLanguage>(DataFilePath("language.xml"), DataFilePath("registry.xml"));
  }
  const CLanguage& table() const { return *table_; }

 private:
  std::unique_ptr<CLanguage> table_;
};

// Rows as simulated devices fill them, with a version and the longer status texts.
void AddTypicalRows(CTollanDlg& dlg, const CLanguage& lang) {
  const std::wstring statuses[] = {lang.GetText("MSGTIP40"_key),
                                   L"12:00:01 " + lang.GetText("IDS_ALARM"_key) + L":snap.jpg",
                                   lang.GetText("MSGTIP28"_key)};
  struct Device {
    const char *ip, *serial, *mac, *type, *p2p;
    int web;
  } devices[] = {
      {"192.168.100.200", "SIM00000016", "02:5A:51:00:00:10", "NVS-IPC-S200", "ZQAA-000016-PQRST", 80},
      {"10.88.0.2", "SIM00000003", "02:5A:51:00:00:03", "NVS-NVR-N8", "ZQAA-000003-ABCDE", 11082},
      {"10.88.0.3", "SIM00000004", "02:5A:51:00:00:04", "NVS-IPC-S200", "ZQAA-000004-FGHIJ", 80},
  };
  int n = 0;
  for (const Device& d : devices) {
    auto* record = new DeviceRowStruct();
    std::memset(record, 0, sizeof(*record));
    CopyText(record->Entry.LANConfig.IPAddress, d.ip);
    CopyText(record->Entry.SerialNumber, d.serial);
    CopyText(record->Entry.LANConfig.MacAddress, d.mac);
    CopyText(record->Entry.DeviceType, d.type);
    CopyText(record->Entry.P2PID, d.p2p);
    record->Entry.StreamAccess.WEBPort = d.web;
    int row = dlg.AppendRow(record);
    dlg.FillRowText(row, &record->Entry);
    dlg.SetCellText(row, kColVersion, L"V5.2.1 build 20190216");
    dlg.SetCellText(row, kColState, statuses[n++]);
  }
}

// Headings and cells wider than their columns.
std::vector<std::string> ClippedCells(CTollanDlg& dlg) {
  std::vector<std::string> clipped;
  auto* list = dynamic_cast<wxListCtrl*>(dlg.DeviceList().Window());
  if (list == nullptr) return {"no list"};
  const int check_box = wxRendererNative::Get().GetCheckBoxSize(list).x;
  for (int column = 0; column < list->GetColumnCount(); ++column) {
    int width = list->GetColumnWidth(column);
    if (width == 0) continue;  // a hidden column
    wxListItem heading;
    heading.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(column, heading);
    std::vector<wxString> texts{heading.GetText()};
    for (int row = 0; row < list->GetItemCount(); ++row) texts.push_back(list->GetItemText(row, column));
    for (const wxString& text : texts) {
      int need = list->GetTextExtent(text).x + 12 + (column == 0 ? check_box + 6 : 0);
      if (need > width)
        clipped.push_back("column " + std::to_string(column) + " '" + text.utf8_string() + "': needs " +
                          std::to_string(need) + ", has " + std::to_string(width));
    }
  }
  return clipped;
}

const wchar_t* const kLanguages[] = {L"zh-cn", L"zh-tw", L"en-us", L"ko-ko", L"pl-pl"};

TEST_F(MainWindowLook, EveryCaptionAndColumnFitsInEveryLanguage) {
  auto dlg = e2e::OpenMainWindow();
  dlg->OnSearchButton();  // stop the search: the rows here are made by hand
  for (const wchar_t* code : kLanguages) {
    LanguageOf lang(code);
    ASSERT_EQ(lang.table().GetLanguageCode(), code);
    e2e::ShowInLanguage(*dlg, lang.table());
    // The longest texts these controls take while a search runs.
    dlg->SetControlText(IDC_BTN_SEARCH, lang.table().GetText("STOPSEARCH"_key));
    dlg->SetControlText(IDC_STATIC_SEARCH, lang.table().GetText("TEXT35"_key) + L" 1000");
    e2e::PumpFor(50);
    for (const std::string& line : zq::testing::ClippedCaptions(dlg.get()))
      ADD_FAILURE() << wxString(code) << ": " << line;
    dlg->SetControlText(IDC_BTN_SEARCH, lang.table().GetText("STARTSEARCH"_key));
    dlg->SetControlText(IDC_STATIC_SEARCH, lang.table().GetText("TEXT34"_key) + L" 2");
    for (const std::string& line : zq::testing::ClippedCaptions(dlg.get()))
      ADD_FAILURE() << wxString(code) << ": " << line;
    AddTypicalRows(*dlg, lang.table());
    for (const std::string& line : ClippedCells(*dlg)) ADD_FAILURE() << wxString(code) << ": " << line;
    // The talk and broadcast dialog, made at start, in the same language.
    if (CAudioPlayDlg* talk = dlg->TalkDialog()) {
      talk->InitControls(&lang.table());
      for (const std::string& line : zq::testing::ClippedCaptions(talk))
        ADD_FAILURE() << wxString(code) << " talk: " << line;
    }
    // What a person sees, in the two languages most users pick.
    if (std::wstring(code) == L"en-us" || std::wstring(code) == L"zh-cn") {
      const std::string shots = std::string(ZQ_BINARY_DIR) + "/screenshots/";
      std::string path = shots + "main_window_" + wxString(code).utf8_string() + ".png";
      e2e::PumpFor(300);
      EXPECT_TRUE(zq::testing::CaptureWindow(dlg.get(), path)) << path;
      if (CAudioPlayDlg* talk = dlg->TalkDialog()) {
        talk->Show();
        e2e::PumpFor(300);
        path = shots + "talk_dialog_" + wxString(code).utf8_string() + ".png";
        EXPECT_TRUE(zq::testing::CaptureWindow(talk, path)) << path;
        talk->Hide();
      }
    }
  }
  e2e::CloseMainWindow(std::move(dlg));
}

// Every control the visibility file can show, shown (an installer's file that
// hides nothing), in every shipped language at the window's first size: no
// caption cut.
TEST_F(MainWindowLook, EveryCaptionTheVisibilityFileCanShowFitsInEveryLanguage) {
  auto dlg = e2e::OpenMainWindow();
  dlg->OnSearchButton();
  for (const wchar_t* code : kLanguages) {
    LanguageOf lang(code);
    e2e::ShowInLanguage(*dlg, lang.table());
    for (const DisplayRow& row : CLoadDisplayCfg::Defaults()) dlg->ShowControl(row.id, 1);
    for (const char* talk : {"START_TALK", "STOP_TALK"}) {
      dlg->SetControlText(IDC_BTN_START_TALK, lang.table().GetText(LangKey::Named(talk)));
      e2e::PumpFor(100);  // the toolkit lays the shown controls out
      for (const std::string& line : zq::testing::ClippedCaptions(dlg.get()))
        ADD_FAILURE() << wxString(code) << ": " << line;
    }
    if (std::wstring(code) == L"en-us") {
      const std::string path = std::string(ZQ_BINARY_DIR) + "/screenshots/main_window_every_control_en-us.png";
      e2e::PumpFor(300);
      EXPECT_TRUE(zq::testing::CaptureWindow(dlg.get(), path)) << path;
    }
  }
  e2e::CloseMainWindow(std::move(dlg));
}

}  // namespace
}  // namespace tollan
