// Tollan in this process, on host 1 of a private network of namespaces, with
// simulated devices on the other hosts. Used by the end-to-end tests and the
// discovery benchmark. Needs root in the namespace (tools/in-private-net) and an
// X display (Xvfb).
#pragma once
#include <sys/types.h>
#include <wx/gdicmn.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxWindow;

namespace tollan {
class CLanguage;
class CTollanDlg;
struct DeviceRowStruct;
}  // namespace tollan

namespace e2e {

// Why the environment cannot run these tests, or "" when it can.
std::string WhyUnavailable();

// A private network of hosts 10.<subnet>.0.1 to .<hosts> (at most 254) on one bridge;
// removed by the destructor.
class PrivateNet {
 public:
  PrivateNet(int hosts, int subnet);
  ~PrivateNet();
  bool ok() const { return ok_; }
  const std::string& name() const { return name_; }
  std::string HostAddress(int host) const;
  // Moves the calling thread (and the threads it starts later) onto a host; the
  // destructor moves it back.
  bool Enter(int host);

 private:
  std::string name_;
  int subnet_;
  bool ok_ = false;
  int home_fd_ = -1;
};

// The device simulator as a child program on one host of the network.
class Devsim {
 public:
  // Returns once every device is up (or the program ended).
  Devsim(const PrivateNet& net, int host, const std::vector<std::string>& args);
  ~Devsim();
  // Running, with every device up.
  bool running() const;
  void Stop();

 private:
  pid_t pid_ = -1;
  std::string ready_file_;
};

// Starts wxWidgets once per process; points the settings at a private folder.
bool StartUi();

// Runs the UI thread's events until done() or the time is up; false on time-out.
bool PumpUntil(const std::function<bool()>& done, int timeout_ms);
void PumpFor(int ms);
// The same from inside a modal loop that is running: PumpUntil would take over
// the active loop, and the modal one could then not be ended.
bool PumpInModal(const std::function<bool()>& done, int timeout_ms);

// The main window made and initialised as at start-up, shown.
std::unique_ptr<tollan::CTollanDlg> OpenMainWindow();
// The main window with its start-up search stopped, for rows made by the test.
std::unique_ptr<tollan::CTollanDlg> OpenMainWindowForRows();
// Appends a row with a zeroed record, which the test fills; returns the record.
tollan::DeviceRowStruct* AddRow(tollan::CTollanDlg& dlg);
// Makes one row (or none, for -1) the list's selection.
void SelectOnlyRow(tollan::CTollanDlg& dlg, int row);
// Closes it as the user would (the shutdown steps run).
void CloseMainWindow(std::unique_ptr<tollan::CTollanDlg> dlg);

// Rows that are listed, logged in and reported online.
int OnlineRows(tollan::CTollanDlg& dlg);
// Screen point at the middle of a cell of the device list.
wxPoint ListCellOnScreen(tollan::CTollanDlg& dlg, int row, int column);

// Saves the window's pixels as a PNG file; false when it could not.
bool SaveScreenshot(tollan::CTollanDlg& dlg, const std::string& path);
bool SaveWindowScreenshot(wxWindow& window, const std::string& path);
// Saves what the screen shows in rect (screen coordinates), menus included.
bool SaveScreenRect(const wxRect& rect, const std::string& path);

// Switches the process-wide language table, which the windows read their texts
// from, for the life of this object ("zh-cn", "en-us", ...).
class ProcessLanguage {
 public:
  explicit ProcessLanguage(const std::wstring& code);
  ~ProcessLanguage();
  ProcessLanguage(const ProcessLanguage&) = delete;
  ProcessLanguage& operator=(const ProcessLanguage&) = delete;

 private:
  std::wstring before_;
};
// Puts the main window's own texts (list headings, card list, buttons) into
// lang, as a start in that language does.
void ShowInLanguage(tollan::CTollanDlg& dlg, const tollan::CLanguage& lang);

}  // namespace e2e
