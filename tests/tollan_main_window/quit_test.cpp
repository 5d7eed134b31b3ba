// A person can always quit Tollan: with its other windows open by real input
// (boot-loader server started and hidden, remote configuration, QR code, label
// printing), the window manager's close of the main window ends the main
// window's run within seconds, and no TFTP server of the boot-loader server is
// left. SIGTERM and SIGINT, sent while a preview plays with sound (the sound
// library has started), end it the same way. The QR code window, reached by the
// same real input, shows its row's code on the screen.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "player/ZqPlayer.h"
#include "tests/common/modal_helpers.h"
#include "tests/common/popup_menu_keys.h"
#include "tests/common/real_input.h"
#include "tests/tollan_dialogs/qr_decode.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/base/resource_ids.h"
#include "tollan/boot_server/boot_server_dlg.h"
#include "tollan/device_work/batch_sender.h"
#include "tollan/dialogs/media_vcapture.h"
#include "tollan/dialogs/print_dlg.h"
#include "tollan/dialogs/qr_encode_dlg.h"
#include "tollan/dialogs/remote_cfg_dlg.h"
#include "tollan/live/preview_sessions.h"
#include "tollan/main_window/tollan_app.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"

// After wx: GTK, for the modal windows the toolkit runs itself (message boxes).
#include <gtk/gtk.h>

namespace tollan {
namespace {

constexpr int kWait = 15000;      // generous: a loaded machine and a window manager in between
constexpr int kQuitWait = 10000;  // "within a few seconds", with room for a loaded machine

struct OneShot : wxTimer {
  std::function<void()> run;
  void Notify() override { run(); }
};

bool Shown(const wxWindow* window) { return window != nullptr && window->IsShown(); }

// The close box's request to every window other than main that runs modally.
void CloseModalsAbove(const wxWindow* main) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWidget* widget = GTK_WIDGET(item->data);
    if (widget == main->GetHandle() || !gtk_widget_get_visible(widget) || !gtk_window_get_modal(GTK_WINDOW(widget)))
      continue;
    GdkEvent* close = gdk_event_new(GDK_DELETE);
    close->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    close->any.send_event = TRUE;
    gdk_event_put(close);
    gdk_event_free(close);
  }
  g_list_free(windows);
}

// A window other than main runs modally: a dialog of ours or one of the toolkit's.
bool ModalAbove(const wxWindow* main) {
  bool found = false;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWidget* widget = GTK_WIDGET(item->data);
    if (widget != (main != nullptr ? main->GetHandle() : nullptr) && gtk_widget_get_visible(widget) &&
        gtk_window_get_modal(GTK_WINDOW(widget)))
      found = true;
  }
  g_list_free(windows);
  return found;
}

// Tollan on host 1 of a private network, one simulated device on host 2; the
// main window runs as the program runs it, and the scene plays inside its loop.
class Quit : public ::testing::Test {
 public:
  void SetUp() override {
    std::string why = e2e::WhyUnavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(e2e::StartUi());
    net_ = std::make_unique<e2e::PrivateNet>(2, 94);
    if (!net_->ok()) GTEST_SKIP() << "cannot make network namespaces here";
    devices_ = std::make_unique<e2e::Devsim>(
        *net_, 2, std::vector<std::string>{"--devices", "1", "--address", net_->HostAddress(2)});
    ASSERT_TRUE(e2e::PumpUntil([&] { return devices_->running(); }, 2000));
    ASSERT_TRUE(net_->Enter(1));
    ZQ_PLAYER_Init();
  }
  void TearDown() override {
    devices_.reset();
    net_.reset();
    if (!display_xml_.empty()) std::remove(display_xml_.c_str());
  }

  // The visibility table of the compact layout (STYLE 1) or of the classic one.
  std::string DisplayTable(bool compact) {
    display_xml_ = zq::DocumentsFolder() + "/quit_display.xml";
    std::ofstream(display_xml_) << "<display><STYLE display=\"" << (compact ? 1 : 0) << "\"/></display>";
    return display_xml_;
  }

  // Runs the main window as the program does; scene runs once its loop is up,
  // after the device is listed and the window placed. True when, scene having
  // returned true, the run ended by itself within kQuitWait; else the run is
  // ended here so that the test goes on.
  bool RunUntilQuit(CTollanDlg& main, const std::function<bool(CTollanDlg&)>& scene) {
    bool asked = false, stuck = false;
    OneShot start, watchdog;
    watchdog.run = [&] {
      stuck = true;
      if (main.IsModal())
        main.OnClose();
      else
        gtk_main_quit();  // ended, but its loop was not left
    };
    start.run = [&] {
      bool ready = e2e::PumpInModal([&] { return e2e::OnlineRows(main) == 1 && zq::testing::Settled(&main); }, 30000);
      if (!ready) ADD_FAILURE() << "the device was not listed or the window not placed";
      asked = ready && scene(main);
      if (asked)
        watchdog.StartOnce(kQuitWait);
      else if (main.IsModal())
        main.OnClose();
    };
    start.StartOnce(1);
    RunMainWindow(main);
    if (stuck) ADD_FAILURE() << "the main window's run goes on";
    return asked && !stuck;
  }

  // Clicks at a control's centre, the window raised first.
  void ClickItem(zq::ui::Dialog& dialog, int id) {
    dialog.Raise();
    e2e::PumpInModal([] { return false; }, 200);
    zq::testing::Click(zq::testing::CentreOf(dialog.GetItem(id)), wxMOUSE_BTN_LEFT);
  }
  void ClickRow(CTollanDlg& main, int row) {
    main.Raise();
    e2e::PumpInModal([] { return false; }, 200);
    zq::testing::Click(e2e::ListCellOnScreen(main, row, kColIp), wxMOUSE_BTN_LEFT);
  }
  // The row's context menu, the entry chosen with the keys.
  bool ChooseFromRowMenu(CTollanDlg& main, const std::vector<std::string>& path, const std::function<bool()>& done) {
    ClickRow(main, 0);
    e2e::PumpInModal([] { return false; }, 200);
    zq::testing::PopupMenuKeys keys(path);
    zq::testing::Click(e2e::ListCellOnScreen(main, 0, kColIp), wxMOUSE_BTN_RIGHT);
    bool ok = e2e::PumpInModal(done, kWait);
    if (!ok) ADD_FAILURE() << "the menu walked " << keys.Walked();
    return ok;
  }
  // A batch button's popup, the entry chosen with the keys; true once done() holds.
  bool ChooseFromButtonMenu(CTollanDlg& main, int button, const std::string& entry, const std::function<bool()>& done) {
    zq::testing::PopupMenuKeys keys(entry);
    ClickItem(main, button);
    bool ok = e2e::PumpInModal(done, kWait);
    if (!ok) ADD_FAILURE() << "the menu of button " << button << " walked " << keys.Walked();
    return ok;
  }
  // The window menu ("≡"), the entry chosen with the keys; true once done() holds.
  bool ChooseFromWindowMenu(CTollanDlg& main, const std::string& entry, const std::function<bool()>& done) {
    return ChooseFromButtonMenu(main, IDC_BTN_SYSTEM_MENU, entry, done);
  }
  // The window menu ("≡"), the boot-loader server chosen with the keys; the
  // server started on a firmware folder with its TFTP server (its adapter in *tftp),
  // and the window closed, which only hides it.
  bool StartBootServer(CTollanDlg& main, uint32_t* tftp) {
    if (!ChooseFromWindowMenu(main, zq::WideToUtf8(LangText("ID_AUTO_UPGRADE"_key)),
                              [&] { return Shown(main.BootServerDialog()); }))
      return false;
    CBootServerDlg* boot = main.BootServerDialog();
    boot->SetItemText(IDC_EDIT_BOOT_FOLDER, zq::Utf8ToWideLenient(zq::DocumentsFolder()));
    boot->SetPosition(wxPoint(0, 0));  // its buttons clear of the main window
    ClickItem(*boot, IDC_BTN_BOOT_START);
    if (!e2e::PumpInModal([&] { return boot->IsServerRunning() && boot->IsTftpServing(); }, kWait)) {
      ADD_FAILURE() << "the boot-loader server did not start its TFTP server";
      return false;
    }
    *tftp = static_cast<uint32_t>(boot->ComboGetCurSelData(IDC_COMBO_BOOT_ADAPTER));
    zq::testing::RequestClose(boot);  // its close box only hides it
    return e2e::PumpInModal([&] { return !boot->IsShown(); }, kWait) && boot->IsServerRunning();
  }

  // The main window, run until it quits; then gone, as at the program's end.
  bool RunMainUntilQuit(bool compact, const std::function<bool(CTollanDlg&)>& scene,
                        const std::function<void(CTollanDlg&)>& after = {}) {
    CTollanDlg main(nullptr, DisplayTable(compact));
    bool quit = RunUntilQuit(main, scene);
    if (after) after(main);
    return quit;
  }

 private:
  std::unique_ptr<e2e::PrivateNet> net_;
  std::unique_ptr<e2e::Devsim> devices_;
  std::string display_xml_;
};

// How a person opens one of the windows that stay beside the main window.
struct WindowCase {
  const char* name;
  bool compact;  // the layout it is reached from
  std::function<bool(Quit&, CTollanDlg&, uint32_t*)> open;
};

void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

// No TFTP server holds the port on the adapter it served (none served: 0).
bool TftpPortFree(uint32_t adapter) {
  if (adapter == 0) return true;
  zq::net::Socket sock = zq::net::Socket::Udp();
  return sock.Bind(adapter, 69);
}

class QuitWithWindowOpen : public Quit, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(QuitWithWindowOpen, TheWindowManagersCloseEndsTollan) {
  e2e::ProcessLanguage language(L"zh-cn");
  uint32_t tftp = 0;
  bool opened = false;
  EXPECT_TRUE(RunMainUntilQuit(GetParam().compact, [&](CTollanDlg& main) {
    opened = GetParam().open(*this, main, &tftp);
    return opened && zq::testing::WmClose(&main);
  }));
  EXPECT_TRUE(opened);
  EXPECT_TRUE(TftpPortFree(tftp)) << "the TFTP server is left";
}

const WindowCase kWindowCases[] = {
    {"BootServerStartedAndHidden", false,
     [](Quit& q, CTollanDlg& main, uint32_t* tftp) { return q.StartBootServer(main, tftp); }},
    {"RemoteConfiguration", false,
     [](Quit& q, CTollanDlg& main, uint32_t*) {
       return q.ChooseFromRowMenu(
           main, {zq::WideToUtf8(LangText("TEXT37"_key)), zq::WideToUtf8(LangText("LANGAGE_ENGLISH"_key))},
           [&] { return Shown(main.RemoteSettingsWindow()); });
     }},
    {"QrCode", false,
     [](Quit& q, CTollanDlg& main, uint32_t*) {
       q.ClickRow(main, 0);
       if (main.IsChecked(IDC_CHECK_QR)) q.ClickItem(main, IDC_CHECK_QR);
       q.ClickItem(main, IDC_CHECK_QR);
       return e2e::PumpInModal([&] { return Shown(main.QrWindow()); }, kWait);
     }},
    {"LabelPrinting", true,
     [](Quit& q, CTollanDlg& main, uint32_t*) {
       q.ClickRow(main, 0);  // the compact layout shows the row's QR code window, with its print button
       if (!e2e::PumpInModal([&] { return Shown(main.QrWindow()); }, kWait)) return false;
       q.ClickItem(*main.QrWindow(), IDC_QR_BTN_PRINT);
       return e2e::PumpInModal([&] { return Shown(main.LabelWindow()); }, kWait);
     }},
};

INSTANTIATE_TEST_SUITE_P(Windows, QuitWithWindowOpen, ::testing::ValuesIn(kWindowCases),
                         [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// The QR code that the screen shows where the window is, read from the X
// server's own pixels (what a person sees, other windows included); "" when none reads.
// Colour only: a 24-bit screen's pixels carry a padding byte (0 under Xvfb's
// solid fills); a reader that takes it for alpha loses the code.
std::string CodeOnScreen(const wxWindow* window) {
  const wxRect rect = zq::testing::XWindowRect(window);
  if (rect.IsEmpty()) return "";
  GdkPixbuf* pixels =
      gdk_pixbuf_get_from_window(gdk_get_default_root_window(), rect.x, rect.y, rect.width, rect.height);
  if (pixels == nullptr) return "";
  const int width = gdk_pixbuf_get_width(pixels), height = gdk_pixbuf_get_height(pixels);
  const int channels = gdk_pixbuf_get_n_channels(pixels), stride = gdk_pixbuf_get_rowstride(pixels);
  const guchar* rgb = gdk_pixbuf_read_pixels(pixels);
  std::vector<uint8_t> grey(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const guchar* p = rgb + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * channels;
      grey[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
    }
  }
  g_object_unref(pixels);
  const qrtest::Decoded read = qrtest::DecodeGrey(grey.data(), width, height);
  return read.ok ? read.bytes : "";
}

// The QR code window as a person meets it in either layout: the box ticked and
// a row clicked in the running main window; the screen then shows that row's code.
class QrWindowOnScreen : public Quit, public ::testing::WithParamInterface<bool> {};

TEST_P(QrWindowOnScreen, ClickedRowsCodeReadsFromTheScreen) {
  std::string expected, seen;
  EXPECT_TRUE(RunMainUntilQuit(GetParam(), [&](CTollanDlg& main) {
    if (main.IsChecked(IDC_CHECK_QR)) ClickItem(main, IDC_CHECK_QR);
    ClickItem(main, IDC_CHECK_QR);
    if (!e2e::PumpInModal([&] { return main.IsChecked(IDC_CHECK_QR); }, kWait)) return false;
    ClickRow(main, 0);
    if (!e2e::PumpInModal([&] { return Shown(main.QrWindow()) && zq::testing::Settled(main.QrWindow()); }, kWait))
      return false;
    if (const DeviceRowStruct* record = main.GetRowRecord(0)) expected = record->Entry.P2PID;
    e2e::PumpInModal([&] { return !(seen = CodeOnScreen(main.QrWindow())).empty(); }, kWait);
    e2e::SaveScreenRect(
        zq::testing::XWindowRect(main.QrWindow()),
        std::string(ZQ_BINARY_DIR) + "/screenshots/qr_window_" + (GetParam() ? "compact" : "classic") + ".png");
    return zq::testing::WmClose(&main);
  }));
  ASSERT_FALSE(expected.empty()) << "the row has no identifier";
  EXPECT_EQ(seen, expected) << "the QR code window shows no code on the screen";
}

INSTANTIATE_TEST_SUITE_P(Layouts, QrWindowOnScreen, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return std::string(info.param ? "Compact" : "Classic");
});

// A desktop's logout or a service manager (SIGTERM), Ctrl+C (SIGINT): sent while
// a preview plays with sound and the boot-loader server runs its TFTP server,
// the main window's run ends with the previews stopped and no TFTP server left.
class QuitBySignal : public Quit, public ::testing::WithParamInterface<int> {};

TEST_P(QuitBySignal, EndsTollanAsItsCloseDoes) {
  e2e::ProcessLanguage language(L"zh-cn");
  uint32_t tftp = 0;
  bool playing = false;
  int sessions = -1;
  auto after = [&](CTollanDlg& main) { sessions = main.Previews().SessionCount(); };
  EXPECT_TRUE(RunMainUntilQuit(
      false,
      [&](CTollanDlg& dlg) {
        if (!StartBootServer(dlg, &tftp)) return false;
        if (!ChooseFromRowMenu(dlg, {"预览"}, [&] { return dlg.Previews().SessionCount() == 1; })) return false;
        if (dlg.IsChecked(IDC_CHECK_AUDIO)) ClickItem(dlg, IDC_CHECK_AUDIO);
        ClickItem(dlg, IDC_CHECK_AUDIO);  // sound for the selected preview
        playing = e2e::PumpInModal([] { return SDL_WasInit(SDL_INIT_AUDIO) != 0; }, kWait);
        if (!playing) return false;
        e2e::PumpInModal([] { return false; }, 500);
        return kill(getpid(), GetParam()) == 0;
      },
      after));
  EXPECT_TRUE(playing) << "the preview's sound did not start";
  EXPECT_EQ(sessions, 0);
  EXPECT_TRUE(TftpPortFree(tftp)) << "the TFTP server is left";
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitBySignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "Term" : "Interrupt");
                         });

// An echo probe that waits for an address that does not answer, until released
// (bounded, so that a probe run on the UI thread fails the test instead of hanging it).
class StalledProbe {
 public:
  int Probe() {
    std::unique_lock<std::mutex> g(m_);
    ++probes_;
    if (wxThread::IsMain()) {
      on_ui_thread_ = true;
      return -1;
    }
    changed_.notify_all();
    changed_.wait_for(g, std::chrono::seconds(30), [&] { return released_; });
    return 1;
  }
  void Release() {
    std::lock_guard<std::mutex> g(m_);
    released_ = true;
    changed_.notify_all();
  }
  int Probes() {
    std::lock_guard<std::mutex> g(m_);
    return probes_;
  }
  bool OnUiThread() {
    std::lock_guard<std::mutex> g(m_);
    return on_ui_thread_;
  }

 private:
  std::mutex m_;
  std::condition_variable changed_;
  int probes_ = 0;
  bool released_ = false;
  bool on_ui_thread_ = false;
};

// A network wait a person starts from the window: begun by real input, with
// the wait stalled by the probe given.
struct WaitCase {
  const char* name;
  int signal;  // 0: the window manager's close
  std::function<bool(Quit&, CTollanDlg&, const std::shared_ptr<StalledProbe>&)> start;
  std::function<bool(CTollanDlg&)> busy;
  std::function<void(CTollanDlg&)> again;  // the same request a second time
};

void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }

// While the wait runs the window handles events and a second request is
// refused; the close box or a signal ends Tollan without waiting for it.
class QuitWhileWaitingOnTheNetwork : public Quit, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(QuitWhileWaitingOnTheNetwork, EndsTollan) {
  e2e::ProcessLanguage language(L"zh-cn");
  auto probe = std::make_shared<StalledProbe>();
  bool busy = false, handled_events = false, refused = false;
  EXPECT_TRUE(RunMainUntilQuit(false, [&](CTollanDlg& main) {
    if (!GetParam().start(*this, main, probe)) return false;
    busy = GetParam().busy(main);
    bool ran = false;
    OneShot tick;
    tick.run = [&] { ran = true; };
    tick.StartOnce(1);
    handled_events = e2e::PumpInModal([&] { return ran; }, kWait) && GetParam().busy(main);
    GetParam().again(main);
    refused = probe->Probes() == 1;
    return GetParam().signal == 0 ? zq::testing::WmClose(&main) : kill(getpid(), GetParam().signal) == 0;
  }));
  EXPECT_FALSE(probe->OnUiThread()) << "the network wait ran on the UI thread";
  EXPECT_TRUE(busy);
  EXPECT_TRUE(handled_events);
  EXPECT_TRUE(refused) << "a second request started while one ran";
  probe->Release();  // its result, the window gone, goes nowhere
}

bool StartFreeAddress(Quit& q, CTollanDlg& main, const std::shared_ptr<StalledProbe>& probe) {
  main.SetAddressProbe([probe](uint32_t) { return probe->Probe(); });
  return q.ChooseFromRowMenu(main, {zq::WideToUtf8(LangText("TEXT31"_key))}, [&] { return probe->Probes() >= 1; });
}

bool StartPresets(Quit& q, CTollanDlg& main, const std::shared_ptr<StalledProbe>& probe) {
  DeviceSdkCalls calls = DeviceSdkCalls::Sdk();
  calls.ptz_preset = [probe](int, int, int) { return probe->Probe() == 1 ? 0 : -1; };
  main.SetDeviceSdkCalls(calls);
  main.DeviceList().SetCheck(0, TRUE);
  return q.ChooseFromButtonMenu(main, ID_BATCH_CCD, zq::WideToUtf8(LangText("BATCH_SCAN_BADCCD"_key)),
                                [&] { return probe->Probes() >= 1; });
}

// A second preset batch during a run is refused with a box that says so.
void PressPresetsAgain(CTollanDlg& main, int command) {
  testui::MessageBoxes boxes;
  main.OnBatchPtzPreset(command);
  EXPECT_EQ(boxes.texts, std::vector<std::wstring>{LangText("PTZ_PRESET_RUNNING"_key)});
}

const WaitCase kWaitCases[] = {
    {"FreeAddressCloseBox", 0, StartFreeAddress, [](CTollanDlg& m) { return m.IsFindingFreeAddress(); },
     [](CTollanDlg& m) { m.AssignFreeAddress(0); }},
    {"FreeAddressTerm", SIGTERM, StartFreeAddress, [](CTollanDlg& m) { return m.IsFindingFreeAddress(); },
     [](CTollanDlg& m) { m.OnAssignFreeAddress(); }},
    {"PresetsCloseBox", 0, StartPresets, [](CTollanDlg& m) { return m.IsSettingPresets(); },
     [](CTollanDlg& m) { PressPresetsAgain(m, ID_PTZ_SAVE_BADCCD); }},
    {"PresetsTerm", SIGTERM, StartPresets, [](CTollanDlg& m) { return m.IsSettingPresets(); },
     [](CTollanDlg& m) { PressPresetsAgain(m, ID_PTZ_SCAN_BADCCD); }},
};

INSTANTIATE_TEST_SUITE_P(Waits, QuitWhileWaitingOnTheNetwork, ::testing::ValuesIn(kWaitCases),
                         [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

// A signal while a dialog runs modally above the main window (sent from a timer,
// which runs inside that dialog's loop): the dialog ends as its Cancel would,
// then the main window's run.
struct ModalCase {
  const char* name;
  // Returns once the dialog has ended; seen() holds once it was seen running.
  std::function<void(Quit&, CTollanDlg&, const std::function<bool()>& seen)> open;
};

void PrintTo(const ModalCase& c, std::ostream* out) { *out << c.name; }

class QuitBySignalWithModalOpen : public Quit, public ::testing::WithParamInterface<ModalCase> {};

TEST_P(QuitBySignalWithModalOpen, EndsTheDialogAndTollan) {
  e2e::ProcessLanguage language(L"zh-cn");
  CTollanDlg* running = nullptr;
  wxLongLong signalled = 0;
  bool left_open = false;
  wxTimer watch;
  watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (running == nullptr || !ModalAbove(running)) return;
    if (signalled == 0) {
      signalled = wxGetLocalTimeMillis();
      kill(getpid(), SIGTERM);
    } else if (!left_open && wxGetLocalTimeMillis() - signalled > kQuitWait) {
      left_open = true;  // the dialog stayed: its close box ends it, so that the test goes on
      CloseModalsAbove(running);
    }
  });
  EXPECT_TRUE(RunMainUntilQuit(false, [&](CTollanDlg& main) {
    running = &main;
    watch.Start(100);
    const std::function<bool()> seen = [&] { return signalled != 0; };
    GetParam().open(*this, main, seen);
    return e2e::PumpInModal(seen, kWait);
  }));
  watch.Stop();
  EXPECT_NE(signalled, 0) << "no dialog ran modally";
  EXPECT_FALSE(left_open) << "the dialog stayed after the signal";
  EXPECT_FALSE(ModalAbove(nullptr));
}

const ModalCase kModalCases[] = {
    // A dialog of the program in its own modal loop.
    {"AboutBox", [](Quit& q, CTollanDlg& main,
                    const std::function<bool()>& seen) { q.ChooseFromWindowMenu(main, "关于(_A)...", seen); }},
    // A message box, which the toolkit runs itself: a batch command with no device checked.
    {"MessageBox",
     [](Quit& q, CTollanDlg& main, const std::function<bool()>&) { q.ClickItem(main, ID_BATCH_SET_TITLE); }},
};

INSTANTIATE_TEST_SUITE_P(Dialogs, QuitBySignalWithModalOpen, ::testing::ValuesIn(kModalCases),
                         [](const ::testing::TestParamInfo<ModalCase>& info) { return std::string(info.param.name); });

// SIGTERM while the video capture dialog runs with an invalid sensitivity in
// its focused box: the focus the quit takes away runs no check that would open
// a box inside the quit, and the dialog ends, then Tollan.
TEST_F(Quit, SignalWithAnInvalidSensitivityFocusedEndsTollan) {
  e2e::ProcessLanguage language(L"zh-cn");
  CTollanDlg* running = nullptr;
  bool focused = false, left_open = false;
  wxLongLong signalled = 0;
  wxTimer watch;  // a box left open would hold the quit: closed here, so that the test goes on
  watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (running == nullptr || signalled == 0 || left_open || !ModalAbove(running)) return;
    if (wxGetLocalTimeMillis() - signalled > kQuitWait) {
      left_open = true;
      CloseModalsAbove(running);
    }
  });
  SetSettingDialogHook([&](CSettingDialog& dlg, CSettingWindow& w) {
    SetSettingDialogHook(nullptr);
    if (dlg.TemplateId() != CMediaVCapture::IDD) return;
    w.Raise();
    e2e::PumpInModal([&] { return zq::testing::Settled(&w) && w.IsActive(); }, kWait);
    auto* box = dynamic_cast<wxTextCtrl*>(w.GetItem(CMediaVCapture::IDC_EDIT_SENSITIVITY));
    if (box == nullptr) return;
    box->ChangeValue("200");
    zq::testing::Click(zq::testing::CentreOf(box), wxMOUSE_BTN_LEFT);
    focused = e2e::PumpInModal([&] { return wxWindow::FindFocus() == box; }, kWait);
    signalled = wxGetLocalTimeMillis();
    kill(getpid(), SIGTERM);
  });
  EXPECT_TRUE(RunMainUntilQuit(false, [&](CTollanDlg& main) {
    running = &main;
    watch.Start(100);
    main.DeviceList().SetCheck(0, TRUE);
    main.CallAfter([&main] { main.OnCommand(ID_VIDEO_CAPTURE, zq::ui::BN_CLICKED); });
    return e2e::PumpInModal([&] { return signalled != 0; }, kWait);
  }));
  SetSettingDialogHook(nullptr);
  watch.Stop();
  EXPECT_TRUE(focused) << "the sensitivity box did not take the focus";
  EXPECT_FALSE(left_open) << "a box or the dialog stayed after the signal";
  EXPECT_FALSE(ModalAbove(nullptr));
}

}  // namespace
}  // namespace tollan
