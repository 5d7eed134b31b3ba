// What a person copies in Tollan stays on the clipboard after Tollan has
// ended, where the desktop's clipboard manager keeps it: Tollan runs as a
// program of its own (this test program again, running the child case), the
// P2P id is copied with the panel's button or the QR code with the QR window's
// Copy (real clicks), the main window is closed and the program ends; then
// xclip pastes what the clipboard manager (zq_clipboard_keeper) holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/ui/clipboard_image.h"
#include "platform/ui/common_dialogs.h"
#include "tests/common/real_input.h"
#include "tests/tollan_dialogs/qr_decode.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/base/resource_ids.h"
#include "tollan/dialogs/qr_encode_dlg.h"
#include "tollan/discovery/discovery_text.h"
#include "tollan/main_window/control_panel.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/widgets/report_ctrl.h"

namespace tollan {
namespace {

constexpr char kChildCase[] = "ZQ_CLIPBOARD_CHILD";  // set in the child: what it copies
constexpr char kId[] = "ZQP2P-KEPT-0042";

// Waits for a state of another process, not for this one's events.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A program started with its output read through a pipe; ended by its pid.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const char* env_name = nullptr, const std::string& env_value = "") {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      if (env_name != nullptr) setenv(env_name, env_value.c_str(), 1);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(out[1]);
    fd_ = out[0];
    fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~Child() {
    if (pid_ > 0 && !exited_) zq::EndProgram(pid_, 1000);
    if (fd_ >= 0) close(fd_);
  }
  // What it printed so far.
  const std::string& Output() {
    char buffer[4096];
    ssize_t n;
    while (fd_ >= 0 && (n = read(fd_, buffer, sizeof buffer)) > 0) out_.append(buffer, static_cast<size_t>(n));
    return out_;
  }
  // Its exit status once it has ended by itself within the bound; -1 else.
  int WaitExit(int timeout_ms) {
    int status = 0;
    exited_ = WaitUntil(
        [&] {
          Output();  // a full pipe would hold it
          return waitpid(pid_, &status, WNOHANG) == pid_;
        },
        timeout_ms);
    return exited_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool exited_ = false;
  std::string out_;
};

// What a paste of the target gives now.
std::string Paste(const char* target) {
  std::string out;
  const std::string command = std::string("xclip -o -selection clipboard -t ") + target + " 2>/dev/null";
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

std::string SelfPath() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : "";
}

// The QR code a BMP file carries, as text; "" when none reads.
std::string CodeInBmp(const std::string& file) {
  if (file.size() <= 14 || file[0] != 'B' || file[1] != 'M') return "";
  std::vector<uint8_t> dib(file.begin() + 14, file.end());
  int width = 0, height = 0;
  std::vector<uint8_t> grey = qrtest::ReadDib1(dib, &width, &height);
  qrtest::Decoded code = qrtest::DecodeGrey(grey.data(), width, height);
  return code.ok ? code.bytes : "";
}

struct CopyCase {
  const char* name;
  const char* target;  // the clipboard target pasted afterwards
};
void PrintTo(const CopyCase& c, std::ostream* out) { *out << c.name; }

const CopyCase kCases[] = {{"id", "UTF8_STRING"}, {"qr", "image/bmp"}};

class ClipboardAfterQuit : public ::testing::TestWithParam<CopyCase> {};

TEST_P(ClipboardAfterQuit, WhatWasCopiedIsPastedAfterTollanEnds) {
  if (std::getenv(kChildCase) != nullptr) GTEST_SKIP() << "the child's own run";
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
  if (!zq::testing::WindowManagerRunning()) GTEST_SKIP() << "needs a window manager (openbox)";
  if (std::system("command -v xclip >/dev/null") != 0) GTEST_SKIP() << "needs xclip";
  Child keeper({CLIPBOARD_KEEPER_PATH});
  ASSERT_TRUE(keeper.started());
  ASSERT_TRUE(WaitUntil([&] { return keeper.Output().find("ready") != std::string::npos; }, 15000));

  Child tollan({SelfPath(), "--gtest_filter=ClipboardAfterQuitChild.CopiesAndEnds"}, kChildCase, GetParam().name);
  ASSERT_TRUE(tollan.started());
  const int status = tollan.WaitExit(120000);
  ASSERT_EQ(status, 0) << tollan.Output();

  std::string pasted;
  const bool kept = WaitUntil([&] { return !(pasted = Paste(GetParam().target)).empty(); }, 10000);
  EXPECT_TRUE(kept) << "nothing on the clipboard after Tollan ended";
  if (std::string(GetParam().name) == "id")
    EXPECT_EQ(pasted, kId);
  else
    EXPECT_EQ(CodeInBmp(pasted), kId);
}

INSTANTIATE_TEST_SUITE_P(Copies, ClipboardAfterQuit, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

// Clicks at a control until done() (the window raised first).
bool ClickUntil(wxWindow* control, const std::function<bool()>& done) {
  for (int attempt = 0; attempt < 5 && !done(); ++attempt) {
    wxGetTopLevelParent(control)->Raise();
    e2e::PumpFor(100);
    zq::testing::Click(zq::testing::CentreOf(control), wxMOUSE_BTN_LEFT);
    e2e::PumpUntil(done, 3000);
  }
  return done();
}

// The child: Tollan's main window with one row, the copy made by a click, the
// window closed as a person closes it, and the program's end.
TEST(ClipboardAfterQuitChild, CopiesAndEnds) {
  const char* what = std::getenv(kChildCase);
  if (what == nullptr) GTEST_SKIP() << "run by ClipboardAfterQuit";
  ASSERT_TRUE(e2e::StartUi());
  // The QR window offers its Copy in the compact layout (visibility entry STYLE 1).
  const bool qr = std::string(what) == "qr";
  const std::string display = zq::DocumentsFolder() + "/clipboard_display.xml";
  std::ofstream(display) << "<display><STYLE display=\"" << (qr ? 1 : 0) << "\"/></display>";
  auto dlg = std::make_unique<CTollanDlg>(nullptr, display);
  dlg->CreateModeless();
  dlg->ShowWindow(SW_SHOW);
  dlg->OnSearchButton();  // the start-up search stops: the row is made here
  ASSERT_TRUE(e2e::PumpUntil([&] { return zq::testing::Settled(dlg.get()); }, 30000));
  DeviceRowStruct* record = e2e::AddRow(*dlg);
  CopyText(record->Entry.P2PID, kId);
  CopyText(record->Entry.P2PIDCopy, kId);
  CopyText(record->Entry.SerialNumber, "SN-KEPT");
  dlg->SetItemCheck(IDC_CHECK_QR, zq::ui::BST_CHECKED);
  dlg->OnCommand(IDC_CHECK_QR, zq::ui::BN_CLICKED);
  dlg->Raise();
  e2e::PumpFor(200);
  zq::testing::Click(e2e::ListCellOnScreen(*dlg, 0, kColIp), wxMOUSE_BTN_LEFT);  // the row, and its QR code
  ASSERT_TRUE(e2e::PumpUntil([&] { return dlg->QrWindow() != nullptr && dlg->QrWindow()->IsShown(); }, 10000));
  if (!qr) {
    EXPECT_TRUE(
        ClickUntil(dlg->GetItem(IDC_COPY_P2P_ID), [] { return zq::ui::GetClipboardText() == L"ZQP2P-KEPT-0042"; }));
  } else {
    CQR_EncodeDlg* qr = dlg->QrWindow();
    ASSERT_TRUE(e2e::PumpUntil([&] { return zq::testing::Settled(qr); }, 30000));
    EXPECT_TRUE(ClickUntil(qr->GetItem(IDC_QR_BTN_COPY), [] { return !zq::ui::GetClipboardDib().empty(); }));
  }
  e2e::CloseMainWindow(std::move(dlg));
}

}  // namespace
}  // namespace tollan
