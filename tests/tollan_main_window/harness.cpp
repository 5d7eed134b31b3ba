#include "tests/tollan_main_window/harness.h"

#include <fcntl.h>
#include <gdk/gdk.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/paths.h"
#include "platform/process.h"
#include "tollan/base/resource_ids.h"
#include "tollan/main_window/control_panel.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"
#include "tollan/settings/save_param.h"

using tollan::operator""_key;

namespace e2e {
namespace {

const char* kNetnsTool = ZQ_SOURCE_DIR "/tools/netns";

int Run(const std::vector<std::string>& argv) {
  pid_t pid = zq::StartProgram(argv, "/");
  if (pid < 0) return -1;
  for (int i = 0; i < 300 && zq::ProgramRunning(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // StartProgram's children are reaped by EndProgram; a finished one ends at once.
  return zq::EndProgram(pid, 100) ? 0 : -1;
}

}  // namespace

std::string WhyUnavailable() {
  if (getuid() != 0) return "needs root in a private namespace (run under tools/in-private-net)";
  if (std::getenv("DISPLAY") == nullptr) return "needs an X display (run under tools/with-display)";
  return "";
}

PrivateNet::PrivateNet(int hosts, int subnet) : subnet_(subnet) {
  name_ = "tl" + std::to_string(getpid() % 1000000);
  std::vector<std::string> argv = {kNetnsTool, "create", name_};
  for (int h = 1; h <= hosts; ++h) argv.push_back(HostAddress(h) + "/16");
  ok_ = Run(argv) == 0 && zq::PathExists("/run/netns/" + name_ + "-" + std::to_string(hosts));
}

PrivateNet::~PrivateNet() {
  // Back home first: destroying the hosts ends every process left on them.
  if (home_fd_ >= 0) {
    if (setns(home_fd_, CLONE_NEWNET) != 0) std::perror("setns");
    close(home_fd_);
  }
  Run({kNetnsTool, "destroy", name_});
}

std::string PrivateNet::HostAddress(int host) const {
  return "10." + std::to_string(subnet_) + ".0." + std::to_string(host);
}

bool PrivateNet::Enter(int host) {
  if (home_fd_ < 0) home_fd_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  int fd = open(("/run/netns/" + name_ + "-" + std::to_string(host)).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = setns(fd, CLONE_NEWNET) == 0;
  close(fd);
  return ok;
}

Devsim::Devsim(const PrivateNet& net, int host, const std::vector<std::string>& args) {
  static int started = 0;
  ready_file_ = zq::PrivateTempFolder() + "/devsim-ready-" + std::to_string(++started);
  std::remove(ready_file_.c_str());
  // Ended with this process even when it dies without its destructors (a
  // sanitizer's abort): else it would keep the test's output open and ctest waiting.
  std::vector<std::string> argv = {kNetnsTool, "exec",        net.name(), std::to_string(host),
                                   "setpriv",  "--pdeathsig", "KILL",     DEVSIM_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"--ready-file", ready_file_});
  pid_ = zq::StartProgram(argv, "/");
  // Its start takes seconds on a loaded machine or under a sanitizer; a search
  // made before would find nothing.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (pid_ > 0 && zq::ProgramRunning(pid_) && !running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

Devsim::~Devsim() { Stop(); }

bool Devsim::running() const { return pid_ > 0 && zq::ProgramRunning(pid_) && zq::PathExists(ready_file_); }

void Devsim::Stop() {
  if (pid_ > 0) zq::EndProgram(pid_, 2000);
  pid_ = -1;
}

bool StartUi() {
  static const bool started = [] {
    // Settings, registry and documents go to a folder of this run only.
    std::string home = zq::PrivateTempFolder();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (home + "/Documents").c_str(), 1);
    setenv("ZQ_DRIVE_ROOT", (home + "/drives").c_str(), 1);
    static int argc = 1;
    static char name[] = "tollan_e2e";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp());
    // wx's own start-up errors go to the error output, not to a log kept for a window
    // that never comes; the display's name and its cookie file say the rest.
    wxLog* previous = wxLog::SetActiveTarget(new wxLogStderr);
    bool ok = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
    delete wxLog::SetActiveTarget(previous);
    if (!ok) {
      const char* display = std::getenv("DISPLAY");
      const char* cookie = std::getenv("XAUTHORITY");
      std::fprintf(stderr, "the UI did not start: DISPLAY=%s XAUTHORITY=%s (%s)\n", display ? display : "unset",
                   cookie ? cookie : "unset", cookie && access(cookie, R_OK) == 0 ? "readable" : "not readable");
      return false;
    }
    wxInitAllImageHandlers();
    return true;
  }();
  return started;
}

bool PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  static wxEventLoop* loop = [] {
    auto* l = new wxEventLoop();
    wxEventLoopBase::SetActive(l);
    return l;
  }();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    loop->DispatchTimeout(10);
    // One iteration runs only the sources of the highest priority ready. When
    // done() takes longer than the live view's repaint tick (a sanitizer build),
    // that tick is ready every time and the toolkit's redraw, of a lower
    // priority, would never run: run everything ready, as the program's own
    // loop does between two waits.
    wxTheApp->Yield(true);
    wxTheApp->ProcessPendingEvents();
  }
  return true;
}

void PumpFor(int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  PumpUntil([&] { return std::chrono::steady_clock::now() > until; }, ms + 1000);
}

bool PumpInModal(const std::function<bool()>& done, int timeout_ms) {
  wxLongLong end = wxGetLocalTimeMillis() + timeout_ms;
  while (!done()) {
    if (wxGetLocalTimeMillis() > end) return false;
    wxTheApp->Yield(true);
    wxTheApp->ProcessPendingEvents();
    wxMilliSleep(5);
  }
  return true;
}

std::unique_ptr<tollan::CTollanDlg> OpenMainWindow() {
  auto dlg = std::make_unique<tollan::CTollanDlg>();
  dlg->CreateModeless();
  dlg->ShowWindow(SW_SHOW);
  return dlg;
}

std::unique_ptr<tollan::CTollanDlg> OpenMainWindowForRows() {
  auto dlg = OpenMainWindow();
  dlg->OnSearchButton();  // the start-up search stops: the test makes the rows
  dlg->DeleteAllRows();   // not those of devices the stop found
  return dlg;
}

tollan::DeviceRowStruct* AddRow(tollan::CTollanDlg& dlg) {
  auto* record = new tollan::DeviceRowStruct();
  std::memset(record, 0, sizeof(*record));
  dlg.AppendRow(record);  // the window owns it from here
  return record;
}

void SelectOnlyRow(tollan::CTollanDlg& dlg, int row) {
  for (int r = 0; r < dlg.RowCount(); ++r) {
    dlg.DeviceList().SetItemStates(r, r == row ? tollan::RC_ITEM_SELECTED : tollan::RC_ITEM_UNSELECTED);
  }
}

void CloseMainWindow(std::unique_ptr<tollan::CTollanDlg> dlg) {
  dlg->OnClose();
  dlg->DestroyWindow();
  PumpFor(50);
  (void)dlg.release();  // wx deletes the window once idle
  PumpFor(50);
}

int OnlineRows(tollan::CTollanDlg& dlg) {
  int online = 0;
  for (int row = 0; row < dlg.RowCount(); ++row) {
    const tollan::DeviceRowStruct* record = dlg.GetRowRecord(row);
    if (record != nullptr && record->LoginHandle > 0 && record->Online) ++online;
  }
  return online;
}

wxPoint ListCellOnScreen(tollan::CTollanDlg& dlg, int row, int column) {
  auto* view = dynamic_cast<wxListCtrl*>(dlg.DeviceList().Window());
  if (view == nullptr) return {};
  wxRect r;
  view->GetSubItemRect(row, column, r);
  // The rows are drawn in the view's own child below the header (the cell
  // editor, once made, is another child).
  wxWindow* rows = view;
  for (wxWindow* child : view->GetChildren())
    if (wxString(child->GetClassInfo()->GetClassName()) == "wxListMainWindow") rows = child;
  return rows->ClientToScreen(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
}

bool SaveScreenshot(tollan::CTollanDlg& dlg, const std::string& path) { return SaveWindowScreenshot(dlg, path); }

bool SaveWindowScreenshot(wxWindow& dlg, const std::string& path) {
  dlg.Raise();
  dlg.Refresh();
  dlg.Update();
  PumpFor(300);
  return SaveScreenRect(dlg.GetScreenRect(), path);
}

bool SaveScreenRect(const wxRect& rect, const std::string& path) {
  // From the X server itself: the toolkit's screen copy can show pixels older than the last paint.
  GdkPixbuf* pixbuf =
      gdk_pixbuf_get_from_window(gdk_get_default_root_window(), rect.x, rect.y, rect.width, rect.height);
  if (pixbuf == nullptr) return false;
  zq::CreateFolders(path.substr(0, path.rfind('/')));
  bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

namespace {
void UseLanguage(const std::wstring& code) {
  tollan::CLanguage* table = tollan::CLanguage::GetInstance();
  table->SaveLanguage(code);
  *table = tollan::CLanguage(tollan::DataFilePath("language.xml"), tollan::DataFilePath("registry.xml"));
}
}  // namespace

ProcessLanguage::ProcessLanguage(const std::wstring& code)
    : before_(tollan::CLanguage::GetInstance()->GetLanguageCode()) {
  UseLanguage(code);
}

ProcessLanguage::~ProcessLanguage() { UseLanguage(before_); }

void ShowInLanguage(tollan::CTollanDlg& dlg, const tollan::CLanguage& lang) {
  dlg.InitDeviceColumns(&lang);
  dlg.CbResetContent(tollan::IDC_COMBO_NETCARD);
  dlg.CbAddString(tollan::IDC_COMBO_NETCARD, lang.GetText("ALLNETCARDS"_key));
  dlg.CbSetCurSel(tollan::IDC_COMBO_NETCARD, 0);
  tollan::LocalizeMainControls(
      dlg, dlg.Settings(),
      [&](BOOL talking) {
        dlg.SetControlText(tollan::IDC_BTN_START_TALK, lang.GetText(talking ? "STOP_TALK"_key : "START_TALK"_key));
      },
      &lang);
  tollan::LocalizeControlPanel(dlg, &lang);
}

}  // namespace e2e
