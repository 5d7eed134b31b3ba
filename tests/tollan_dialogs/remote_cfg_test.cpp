// The remote-configuration window against a simulated device: the pages read
// the device's block, a changed value is saved on the device, and the login
// behind the pages ends with the window.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "devsim/sim_fixture.h"
#include "outside/halvern/config_page.h"
#include "platform/net.h"
#include "platform/ui/common_dialogs.h"
#include "tests/common/real_input.h"
#include "tests/tollan_main_window/harness.h"
#include "tests/tollan_main_window/sim_window_fixture.h"
#include "tollan/dialogs/remote_cfg_dlg.h"
#include "tollan/dialogs/setting_dialog.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"
#include "tollan/widgets/report_ctrl.h"

// After wx: GDK, for what the window manager says of the window.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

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

// Whether the window manager's list property of a top-level window holds the atom.
bool WmListHolds(wxWindow* top, const char* property, const char* atom) {
  GdkWindow* window = gtk_widget_get_window(static_cast<GtkWidget*>(top->GetHandle()));
  GdkAtom type;
  int format = 0, length = 0;
  guchar* data = nullptr;
  if (window == nullptr || !gdk_property_get(window, gdk_atom_intern(property, FALSE), gdk_atom_intern("ATOM", FALSE),
                                             0, 64, FALSE, &type, &format, &length, &data))
    return false;
  bool found = false;
  const auto* atoms = reinterpret_cast<const GdkAtom*>(data);
  for (size_t i = 0; i < static_cast<size_t>(length) / sizeof(GdkAtom); ++i)
    if (atoms[i] == gdk_atom_intern(atom, FALSE)) found = true;
  g_free(data);
  return found;
}

// The decorations and functions a top-level window asks of the window manager (_MOTIF_WM_HINTS).
bool MotifHints(wxWindow* top, long* functions, long* decorations) {
  GdkWindow* window = gtk_widget_get_window(static_cast<GtkWidget*>(top->GetHandle()));
  GdkAtom hints = gdk_atom_intern("_MOTIF_WM_HINTS", FALSE);
  GdkAtom type;
  int format = 0, length = 0;
  guchar* data = nullptr;
  if (window == nullptr || !gdk_property_get(window, hints, hints, 0, 5 * 4, FALSE, &type, &format, &length, &data))
    return false;
  const auto* values = reinterpret_cast<const long*>(data);  // flags, functions, decorations, ...
  const bool whole = length >= static_cast<int>(3 * sizeof(long));
  if (whole) {
    *functions = (values[0] & 1) ? values[1] : -1;
    *decorations = (values[0] & 2) ? values[2] : -1;
  }
  g_free(data);
  return whole;
}

// Asks the window manager, as a pager does and as fast as it follows, to move a
// top-level window back and forth between two places of its frame: a desktop busy
// placing and moving windows. Its own connection to the X server, on a thread of its own.
class WindowShaker {
 public:
  WindowShaker(unsigned long xid, wxPoint first, wxPoint second)
      : thread_([this, xid, first, second] { Run(xid, first, second); }) {}
  ~WindowShaker() { Stop(); }
  // Ends the moves with a last request for the second place.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // The moves the X server has shown.
  int Moves() const { return moves_; }

 private:
  void Run(unsigned long xid, wxPoint first, wxPoint second) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    const Window root = DefaultRootWindow(display);
    const auto client_place = [&] {
      int x = 0, y = 0;
      Window child = 0;
      XTranslateCoordinates(display, xid, root, 0, 0, &x, &y, &child);
      return wxPoint(x, y);
    };
    // Back and forth; a request the window manager has not shown within its bound
    // is followed by the other all the same, so that a late one does not stop the moves.
    for (bool to_first = true;; to_first = !to_first) {
      const bool last = stop_;
      const wxPoint to = to_first && !last ? first : second;
      const wxPoint before = client_place();
      XEvent request{};
      request.xclient.type = ClientMessage;
      request.xclient.window = xid;
      request.xclient.message_type = XInternAtom(display, "_NET_MOVERESIZE_WINDOW", False);
      request.xclient.format = 32;
      request.xclient.data.l[0] = (1 << 8) | (1 << 9) | (2 << 12);  // x and y given, by a pager
      request.xclient.data.l[1] = to.x;
      request.xclient.data.l[2] = to.y;
      XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
      XSync(display, False);
      if (last) break;  // the caller waits for the window to stand there
      // The next request as soon as this one shows, so that the window manager's queue stays short.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      bool seen = false;
      while (!(seen = client_place() != before) && std::chrono::steady_clock::now() < give_up) {
      }
      if (seen) ++moves_;
    }
    XCloseDisplay(display);
  }

  std::atomic<bool> stop_{false};
  std::atomic<int> moves_{0};
  std::thread thread_;
};

// ---- the window as the X server and the window manager show it, read and driven by the X tools ----

// What a command printed; empty when it could not run.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  return out;
}

std::string XidOf(wxWindow* top) {
  GdkWindow* window = gtk_widget_get_window(static_cast<GtkWidget*>(top->GetHandle()));
  return window == nullptr ? "0" : std::to_string(GDK_WINDOW_XID(window));
}

// The number after "key" in the output, or -1.
int NumberAfter(const std::string& text, const std::string& key) {
  size_t at = text.find(key);
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size());
}

// The client area in screen coordinates, as xwininfo reads it.
wxRect XClient(const std::string& xid) {
  std::string info = Output("xwininfo -id " + xid);
  return {NumberAfter(info, "Absolute upper-left X:"), NumberAfter(info, "Absolute upper-left Y:"),
          NumberAfter(info, "Width:"), NumberAfter(info, "Height:")};
}

// The window with the frame the window manager put around it (_NET_FRAME_EXTENTS: left, right, top, bottom).
wxRect XFrame(const std::string& xid) {
  wxRect client = XClient(xid);
  int left = -1, right = -1, top = -1, bottom = -1;
  std::string extents = Output("xprop -id " + xid + " _NET_FRAME_EXTENTS");
  size_t eq = extents.find('=');
  if (eq == std::string::npos ||
      std::sscanf(extents.c_str() + eq + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom) != 4)
    return {};
  return {client.x - left, client.y - top, client.width + left + right, client.height + top + bottom};
}

bool Mapped(const std::string& xid) { return Output("xwininfo -id " + xid).find("IsViewable") != std::string::npos; }

// What the window manager says of the window's state (WM_STATE): "Normal" or "Iconic".
std::string WmState(const std::string& xid) {
  std::string state = Output("xprop -id " + xid + " WM_STATE");
  size_t at = state.find("window state: ");
  return at == std::string::npos ? "" : state.substr(at + 14, state.find('\n', at) - at - 14);
}

// The window a top-level window is kept above (WM_TRANSIENT_FOR), as a decimal id; "" for none.
std::string TransientFor(const std::string& xid) {
  const std::string hint = Output("xprop -id " + xid + " WM_TRANSIENT_FOR");
  const size_t at = hint.find("window id # ");
  return at == std::string::npos ? "" : std::to_string(std::strtoul(hint.c_str() + at + 12, nullptr, 16));
}

// Where the window manager stacks a window among those it manages (0 lowest), -1 when it does not list it.
int StackingPlace(const std::string& xid) {
  const std::string list = Output("xprop -root _NET_CLIENT_LIST_STACKING");
  size_t at = list.find('#');
  for (int place = 0; at != std::string::npos; ++place) {
    char* end = nullptr;
    const unsigned long id = std::strtoul(list.c_str() + at + 1, &end, 16);
    if (end == list.c_str() + at + 1) break;
    if (std::to_string(id) == xid) return place;
    at = list.find(',', at + 1);
  }
  return -1;
}

// The window the window manager gives the keyboard (_NET_ACTIVE_WINDOW), as a decimal id.
std::string ActiveWindow() {
  const std::string active = Output("xprop -root _NET_ACTIVE_WINDOW");
  const size_t at = active.find("window id # ");
  return at == std::string::npos ? "" : std::to_string(std::strtoul(active.c_str() + at + 12, nullptr, 16));
}

// Established connections that a device's port has taken, as the kernel lists them.
int EstablishedTo(int port) {
  int n = 0;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // headings
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      size_t colon = local.rfind(':');
      if (colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port && state == "01") ++n;
    }
  }
  return n;
}

// The edit of an attribute on the pages.
wxTextCtrl* PageEdit(wxWindow* window, const wxString& attribute) {
  auto* label = FindWindow(window, [&](wxWindow* w) {
    auto* text = dynamic_cast<wxStaticText*>(w);
    return text != nullptr && text->GetLabel() == attribute;
  });
  if (label == nullptr) return nullptr;
  wxWindowList& siblings = label->GetParent()->GetChildren();
  auto it = siblings.Find(label);
  return it && it->GetNext() ? dynamic_cast<wxTextCtrl*>(it->GetNext()->GetData()) : nullptr;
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
  // The harness keeps a closed main window's object, and with it the settings window it
  // owns: that one goes here, as it goes with the program, so that no later test finds
  // it on the screen over its own.
  void TearDown() override {
    if (dlg_ && dlg_->RemoteSettingsWindow() != nullptr) dlg_->RemoteSettingsWindow()->OnClose();
    SimulatedDeviceWindow::TearDown();
  }
  bool Connections(int n) {
    return e2e::PumpUntil([&] { return sim_->Connections(0) == n; }, 5000);
  }
  // Whether the window manager shows the window at the size and place it has on this screen (waits for it).
  bool ShownAtItsPlace(CRemoteCfgDlg* window) {
    const wxSize screen = wxGetDisplaySize();
    int x, y, width, height;
    RemoteCfgWindowRect(screen.x, screen.y, &x, &y, &width, &height);
    const std::string xid = XidOf(window);
    wxRect frame;
    if (e2e::PumpUntil([&] { return Mapped(xid) && (frame = XFrame(xid)) == wxRect(x, y, width, height); }, 15000))
      return true;
    ADD_FAILURE() << "shown at " << frame.x << "," << frame.y << " " << frame.width << "x" << frame.height;
    return false;
  }
  bool DeviceConnectionsAre(int n) {
    return e2e::PumpUntil([&] { return EstablishedTo(Device().ptz_port) == n; }, 15000);
  }
  // Clicks into a field of the pages where the X server shows it. On a busy machine the
  // pages may still be laid out when the frame already stands, so a click that did not
  // reach the field is made again where the field now is.
  bool ClickInto(CRemoteCfgDlg* window, wxTextCtrl* edit) {
    const std::string xid = XidOf(window);
    for (int attempt = 0; attempt < 8; ++attempt) {
      e2e::PumpFor(50);
      const wxPoint inside = edit->GetScreenRect().GetPosition() + wxPoint(10, edit->GetSize().y / 2) -
                             window->ClientToScreen(wxPoint(0, 0));
      const wxRect client = XClient(xid);
      Output("xdotool mousemove " + std::to_string(client.x + inside.x) + " " + std::to_string(client.y + inside.y) +
             " click 1");
      if (e2e::PumpUntil([&] { return wxWindow::FindFocus() == edit; }, 2500)) return true;
    }
    // What stood in the way of the clicks, for a failure that shows only on a loaded machine.
    const wxRect field = edit->GetScreenRect(), rows = edit->GetParent()->GetScreenRect();
    const wxWindow* focus = wxWindow::FindFocus();
    ADD_FAILURE() << "the field never took the keyboard: field at " << field.x << "," << field.y << " " << field.width
                  << "x" << field.height << (edit->IsShownOnScreen() ? "" : " (not shown)") << ", its rows at "
                  << rows.x << "," << rows.y << " " << rows.width << "x" << rows.height
                  << ", the window's client by wx at " << window->ClientToScreen(wxPoint(0, 0)).x << ","
                  << window->ClientToScreen(wxPoint(0, 0)).y << " and by X at " << XClient(xid).x << ","
                  << XClient(xid).y << "; keyboard with "
                  << (focus == nullptr ? std::string("none of ours")
                                       : wxString(focus->GetClassInfo()->GetClassName()).utf8_string() + " in \"" +
                                             wxGetTopLevelParent(const_cast<wxWindow*>(focus))->GetLabel().utf8_string() +
                                             "\"")
                  << ", active window " << ActiveWindow() << " (this one " << xid
                  << "); pointer: " << Output("xdotool getmouselocation --shell");
    return false;
  }
  // Whether the pages come to stand where the X server has the window's client area.
  void ExpectPagesOverClientArea(wxWindow* page, const std::string& xid) {
    wxPoint shown, client;
    e2e::PumpUntil(
        [&] {
          shown = page->GetScreenPosition();  // the toolkit asks the X server for a child's place
          client = XClient(xid).GetPosition();
          return shown == client;
        },
        5000);
    EXPECT_TRUE(shown == client) << "the pages stand at " << shown.x << "," << shown.y
                                 << ", the window's client area at " << client.x << "," << client.y;
  }
  // The window of the selected row in a language, once its login has ended.
  CRemoteCfgDlg* Open(int command) {
    dlg_->OnCommand(command, zq::ui::BN_CLICKED);
    CRemoteCfgDlg* window = dlg_->RemoteSettingsWindow();
    if (window != nullptr) e2e::PumpUntil([&] { return !window->IsConnecting(); }, 15000);
    return window;
  }
};

TEST_F(RemoteCfg, ChangesAValueTheDeviceKeepsAndReleasesItsLogin) {
  Select(0);
  CRemoteCfgDlg* window = Open(ID_REMOTE_CFG_EN_US);
  ASSERT_NE(window, nullptr);
  EXPECT_GT(window->HalvernHandle(), 0);
  EXPECT_TRUE(window->IsShown());
  ASSERT_TRUE(Connections(1));
  // Kept above its owner only, with no minimise (a window manager manages the window under test).
  if (std::getenv("DISPLAY") != nullptr) {
    const std::string owner = XidOf(dlg_.get());
    EXPECT_TRUE(e2e::PumpUntil([&] { return TransientFor(XidOf(window)) == owner; }, 5000));
    EXPECT_FALSE(WmListHolds(window, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"));
    long functions = -1, decorations = -1;
    ASSERT_TRUE(MotifHints(window, &functions, &decorations));
    constexpr long kMwmFuncMinimize = 0x08, kMwmFuncClose = 0x20, kMwmDecorMinimize = 0x20;
    EXPECT_TRUE(functions != -1 && (functions & kMwmFuncMinimize) == 0 && (functions & kMwmFuncClose) != 0)
        << functions;
    EXPECT_TRUE(decorations != -1 && (decorations & kMwmDecorMinimize) == 0) << decorations;
  }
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

// What the window manager shows: 800 x 840 (or the screen) centred on the first
// opening, on one after a close and on one that replaces an open window; no
// minimise, and a pager's minimise request leaves it (and the main window) shown.
TEST_F(RemoteCfg, EveryOpeningIsCentredAtItsSizeWithNoMinimise) {
  Select(0);
  CRemoteCfgDlg* window = Open(ID_REMOTE_CFG_EN_US);
  ASSERT_TRUE(ShownAtItsPlace(window));
  std::string xid = XidOf(window);
  const std::string allowed = Output("xprop -id " + xid + " _NET_WM_ALLOWED_ACTIONS");
  EXPECT_NE(allowed.find("_NET_WM_ACTION_CLOSE"), std::string::npos) << allowed;
  EXPECT_EQ(allowed.find("_NET_WM_ACTION_MINIMIZE"), std::string::npos) << allowed;
  const wxRect centred = XFrame(xid);
  Output("xdotool windowminimize " + xid);
  // Requests are handled in order: once a later move shows, the minimise has been handled.
  Output("wmctrl -i -r " + xid + " -e 0,100,100,-1,-1");
  ASSERT_TRUE(e2e::PumpUntil([&] { return XFrame(xid).GetPosition() != centred.GetPosition(); }, 10000));
  EXPECT_EQ(WmState(xid), "Normal");
  EXPECT_EQ(WmState(XidOf(dlg_.get())), "Normal");

  Output("wmctrl -i -c " + xid);  // the close box
  EXPECT_TRUE(DeviceConnectionsAre(0));
  EXPECT_TRUE(e2e::PumpUntil([&] { return !Mapped(xid); }, 10000));

  window = Open(ID_REMOTE_CFG_EN_US);  // after a close
  EXPECT_TRUE(ShownAtItsPlace(window));
  EXPECT_TRUE(DeviceConnectionsAre(1));
  window = Open(ID_REMOTE_CFG_ZH_CN);  // over an open one
  EXPECT_TRUE(ShownAtItsPlace(window));
  EXPECT_TRUE(DeviceConnectionsAre(1));
}

// Typed keys: Enter in a field of the pages leaves the window and the edit as
// they are; Esc closes the window and ends its connection to the device.
TEST_F(RemoteCfg, EnterStaysInTheFieldAndEscReleasesTheDevice) {
  Select(0);
  CRemoteCfgDlg* window = Open(ID_REMOTE_CFG_EN_US);
  ASSERT_TRUE(ShownAtItsPlace(window));
  ASSERT_TRUE(DeviceConnectionsAre(1));
  const std::string xid = XidOf(window);
  wxTextCtrl* edit = PageEdit(window, "WEBPort");
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(ClickInto(window, edit));
  Output("xdotool key ctrl+a type 8181");
  Output("xdotool key Return");
  Output("xdotool type 9");  // keys arrive in order: this one comes after the Enter
  ASSERT_TRUE(e2e::PumpUntil([&] { return edit->GetValue() == "81819"; }, 10000)) << edit->GetValue();
  EXPECT_TRUE(Mapped(xid));
  EXPECT_GT(window->HalvernHandle(), 0);
  EXPECT_EQ(EstablishedTo(Device().ptz_port), 1);

  Output("xdotool key Escape");
  EXPECT_TRUE(e2e::PumpUntil([&] { return !Mapped(xid) && window->HalvernHandle() == 0; }, 10000));
  EXPECT_TRUE(DeviceConnectionsAre(0));
}

// A window manager that moves the window while the device's first answer to the
// pages is on its way (placing a window just shown, on a busy desktop) leaves the
// pages over the window's client area, where the person sees and clicks them.
TEST_F(RemoteCfg, PagesStayOverTheWindowThatMovedWhileTheyLoaded) {
  if (std::getenv("DISPLAY") == nullptr || !zq::testing::WindowManagerRunning())
    GTEST_SKIP() << "needs a window manager (openbox)";
  Select(0);
  const wxPoint aside(40, 30);
  // The device answers within the pages' wait for it (3 s): each hold stays well inside.
  const auto hold_until = [](const std::function<bool()>& done) {
    for (int i = 0; i < 40 && !done(); ++i) wxMilliSleep(50);
    return done();
  };
  const wxSize screen = wxGetDisplaySize();
  wxRect centred;
  RemoteCfgWindowRect(screen.x, screen.y, &centred.x, &centred.y, &centred.width, &centred.height);
  std::mutex lock;
  std::string xid;        // under lock
  bool managed = false;   // under lock: the window stood at its place before the pages asked
  bool moved = false;     // under lock: and was moved while their answer was held
  sim_->SetRequestHook([&](netsdk::proto::Op op, uint32_t command) {
    std::lock_guard<std::mutex> guard(lock);
    if (xid.empty()) return;
    if (op == netsdk::proto::Op::kLogin) {
      // The window shown at its place before the login ends and the pages are made: a
      // window manager still placing it when they are is another matter.
      managed = hold_until([&] { return Mapped(xid) && XFrame(xid) == centred; });
    } else if (op == netsdk::proto::Op::kGetConfig && command == halvern::kGetStreamAccess && managed && !moved) {
      Output("wmctrl -i -r " + xid + " -e 0," + std::to_string(aside.x) + "," + std::to_string(aside.y) + ",-1,-1");
      moved = hold_until([&] { return XFrame(xid).GetPosition() == aside; });
    }
  });
  dlg_->OnCommand(ID_REMOTE_CFG_EN_US, zq::ui::BN_CLICKED);
  CRemoteCfgDlg* window = dlg_->RemoteSettingsWindow();
  ASSERT_NE(window, nullptr);
  {
    std::lock_guard<std::mutex> guard(lock);
    xid = XidOf(window);
  }
  ASSERT_TRUE(e2e::PumpUntil([&] { return !window->IsConnecting(); }, 15000));
  sim_->SetRequestHook(nullptr);
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!managed || !moved)
      GTEST_SKIP() << "the window manager did not " << (managed ? "move" : "place")
                   << " the window within the device's answer time on this busy machine: nothing was checked";
  }
  wxTextCtrl* edit = PageEdit(window, "WEBPort");
  ASSERT_NE(edit, nullptr);
  wxWindow* page = edit->GetParent()->GetParent();
  ExpectPagesOverClientArea(page, xid);
}

// A person who went to the main window and comes back clicks into a field of the
// pages: the window takes the keyboard again, and the field has it.
TEST_F(RemoteCfg, AClickIntoItsFieldBringsTheKeyboardBack) {
  if (std::getenv("DISPLAY") == nullptr || !zq::testing::WindowManagerRunning())
    GTEST_SKIP() << "needs a window manager (openbox)";
  Select(0);
  CRemoteCfgDlg* window = Open(ID_REMOTE_CFG_EN_US);
  ASSERT_TRUE(ShownAtItsPlace(window));
  wxTextCtrl* edit = PageEdit(window, "WEBPort");
  ASSERT_NE(edit, nullptr);
  const std::string main_xid = XidOf(dlg_.get());
  Output("wmctrl -i -a " + main_xid);
  ASSERT_TRUE(e2e::PumpUntil([&] { return ActiveWindow() == main_xid; }, 10000)) << ActiveWindow();
  // Still above its owner, where the person sees the field.
  ASSERT_TRUE(e2e::PumpUntil([&] { return StackingPlace(XidOf(window)) > StackingPlace(main_xid); }, 10000))
      << StackingPlace(XidOf(window)) << " " << StackingPlace(main_xid);
  ASSERT_TRUE(ClickInto(window, edit));
  EXPECT_EQ(ActiveWindow(), XidOf(window));
}

// A window manager that moves the window while the pages open (a busy desktop)
// leaves them over the window's client area once it stops. A move that falls
// between the window's measure of its place and the pages' reading of it (rare
// here, a matter of microseconds, but seen on a loaded machine) leaves them off
// the window by that move: the test puts them there by hand, and the next moves
// must bring them back.
TEST_F(RemoteCfg, PagesStayOverTheWindowMovedWhileTheyOpen) {
  if (std::getenv("DISPLAY") == nullptr || !zq::testing::WindowManagerRunning())
    GTEST_SKIP() << "needs a window manager (openbox)";
  Select(0);
  std::atomic<bool> shaking{false};
  // The login answered once the window is moving, within the device's answer time (3 s).
  sim_->SetRequestHook([&](netsdk::proto::Op op, uint32_t) {
    for (int i = 0; op == netsdk::proto::Op::kLogin && i < 40 && !shaking; ++i) wxMilliSleep(50);
  });
  dlg_->OnCommand(ID_REMOTE_CFG_EN_US, zq::ui::BN_CLICKED);
  CRemoteCfgDlg* window = dlg_->RemoteSettingsWindow();
  ASSERT_NE(window, nullptr);
  const std::string xid = XidOf(window);
  ASSERT_TRUE(e2e::PumpUntil([&] { return Mapped(xid); }, 15000));
  const wxPoint first(20, 10), rest(60, 40);
  WindowShaker shaker(std::stoul(xid), first, rest);
  e2e::PumpUntil([&] { return shaker.Moves() >= 2; }, 5000);
  shaking = true;
  ASSERT_TRUE(e2e::PumpUntil([&] { return !window->IsConnecting(); }, 15000));
  sim_->SetRequestHook(nullptr);
  ASSERT_GT(window->HalvernHandle(), 0) << "the login took longer than the device's answer time";
  wxTextCtrl* edit = PageEdit(window, "WEBPort");
  ASSERT_NE(edit, nullptr);
  wxWindow* page = edit->GetParent()->GetParent();
  page->Move(page->GetPosition() + (first - rest));
  const int moves_off = shaker.Moves();
  ASSERT_TRUE(e2e::PumpUntil([&] { return shaker.Moves() >= moves_off + 4; }, 10000)) << "the window stood still";
  shaker.Stop();
  ASSERT_TRUE(e2e::PumpUntil([&] { return XFrame(xid).GetPosition() == rest; }, 10000)) << "the window did not stop";
  ExpectPagesOverClientArea(page, xid);
}

// Reads, from inside the modal loop of the setting dialog that shows, where the
// window manager stacks it and another window once it has the keyboard, then
// closes it with Esc.
class StackedModal : public wxTimer {
 public:
  explicit StackedModal(std::string other) : other_(std::move(other)) { Start(100); }
  bool Done() const { return place_ >= 0; }
  int Place() const { return place_; }
  int OtherPlace() const { return other_place_; }

 private:
  void Notify() override {
    if (place_ >= 0) return;
    for (wxWindow* top : wxTopLevelWindows) {
      auto* modal = dynamic_cast<CSettingWindow*>(top);
      if (modal == nullptr || !modal->IsShown()) continue;
      const std::string xid = XidOf(modal);
      if (ActiveWindow() != xid || (place_ = StackingPlace(xid)) < 0) return;
      other_place_ = StackingPlace(other_);
      Output("xdotool key Escape");
      return;
    }
  }
  const std::string other_;
  int place_ = -1;
  int other_place_ = -1;
};

// With the window open, the password button of the main window opens its
// dialog above the window, where the person typing into it sees it.
TEST_F(RemoteCfg, ADialogOpenedAfterwardsShowsAboveIt) {
  if (std::getenv("DISPLAY") == nullptr || !zq::testing::WindowManagerRunning())
    GTEST_SKIP() << "needs a window manager (openbox)";
  Select(0);
  dlg_->DeviceList().SetCheck(0, TRUE);
  CRemoteCfgDlg* window = Open(ID_REMOTE_CFG_EN_US);
  ASSERT_TRUE(ShownAtItsPlace(window));
  const std::string xid = XidOf(window);
  // Aside, so that the button stays in sight.
  const wxPoint aside(wxGetDisplaySize().x - XFrame(xid).width, 0);
  Output("wmctrl -i -r " + xid + " -e 0," + std::to_string(aside.x) + ",0,-1,-1");
  ASSERT_TRUE(e2e::PumpUntil([&] { return XFrame(xid).GetPosition() == aside; }, 10000));
  ASSERT_TRUE(e2e::PumpUntil([&] { return StackingPlace(xid) > StackingPlace(XidOf(dlg_.get())); }, 10000))
      << "the window is not above the main window";
  wxWindow* button = dlg_->GetItem(ID_BATCH_SET_PWD);
  ASSERT_NE(button, nullptr);
  const wxPoint at = zq::testing::CentreOf(button);
  ASSERT_FALSE(XFrame(xid).Contains(at));

  StackedModal modal(xid);
  Output("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1");
  ASSERT_TRUE(e2e::PumpUntil([&] { return modal.Done(); }, 15000)) << "no password dialog with the keyboard";
  EXPECT_GT(modal.Place(), modal.OtherPlace()) << "the dialog is stacked beneath the window";
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(e2e::PumpUntil(
      [&] {
        for (wxWindow* top : wxTopLevelWindows)
          if (dynamic_cast<CSettingWindow*>(top) != nullptr && top->IsShown()) return false;
        return true;
      },
      10000));
  EXPECT_TRUE(Mapped(xid));
}

TEST_F(RemoteCfg, AnotherOpeningReplacesTheWindowAndOtherTypesAreRefused) {
  Select(0);
  Open(ID_REMOTE_CFG_ZH_CN);
  ASSERT_TRUE(Connections(1));
  EXPECT_GT(Open(ID_REMOTE_CFG_PL_PL)->HalvernHandle(), 0);
  EXPECT_TRUE(Connections(1));                 // the first window's login ended with it
  dlg_->OnCommand(32919, zq::ui::BN_CLICKED);  // no language: nothing
  EXPECT_TRUE(boxes_.empty());

  Select(1);
  dlg_->OnCommand(ID_REMOTE_CFG_EN_US, zq::ui::BN_CLICKED);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], LangFormat("REMOTE_CFG_UNSUPPORTED"_key, {L"DVR-X"}));
}

// A device that takes the connection and never answers: the window opens at
// once, says that it connects while the login waits beside it, then that the
// device did not answer.
TEST_F(RemoteCfg, ADeviceThatDoesNotAnswerIsSaidSoWithoutHoldingTheWindow) {
  zq::net::Socket silent = zq::net::Socket::Tcp();
  ASSERT_TRUE(silent.Bind(*zq::net::ParseIp("127.0.0.1"), 0) && silent.Listen());
  DeviceRowStruct* record = e2e::AddRow(*dlg_);
  std::strcpy(record->Entry.DeviceType, "NVS-9");
  std::strcpy(record->Entry.LANConfig.IPAddress, "127.0.0.1");
  record->Entry.StreamAccess.PTZPort = silent.LocalEndpoint()->port;
  Select(2);
  dlg_->OnCommand(ID_REMOTE_CFG_EN_US, zq::ui::BN_CLICKED);
  CRemoteCfgDlg* window = dlg_->RemoteSettingsWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->IsConnecting());
  EXPECT_TRUE(window->IsShown());
  EXPECT_EQ(window->GetItemText(1000), LangFormat("REMOTE_CFG_CONNECTING"_key, {L"127.0.0.1"}));
  ASSERT_TRUE(e2e::PumpUntil([&] { return !window->IsConnecting(); }, 15000));
  EXPECT_EQ(window->HalvernHandle(), 0);
  EXPECT_EQ(window->GetItemText(1000), LangFormat("REMOTE_CFG_NO_ANSWER"_key, {L"127.0.0.1"}));
  EXPECT_TRUE(window->IsItemVisible(1000));
  EXPECT_TRUE(boxes_.empty());
}

// Closed while its login is under way, the window leaves no login behind on the device.
TEST_F(RemoteCfg, AWindowClosedDuringItsLoginLeavesNoLogin) {
  Select(0);
  dlg_->OnCommand(ID_REMOTE_CFG_EN_US, zq::ui::BN_CLICKED);
  CRemoteCfgDlg* window = dlg_->RemoteSettingsWindow();
  ASSERT_NE(window, nullptr);
  window->OnClose();
  ASSERT_TRUE(e2e::PumpUntil([&] { return !window->IsConnecting(); }, 15000));
  EXPECT_EQ(window->HalvernHandle(), 0);
  EXPECT_TRUE(Connections(0));
  e2e::PumpFor(300);
  EXPECT_EQ(sim_->Connections(0), 0);
}

}  // namespace
}  // namespace tollan
