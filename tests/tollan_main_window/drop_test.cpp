// A file or folder dragged from another program (a file manager: the test's
// drag source, tests/common/drag_source.cpp) onto the main window by a real XDND
// drag of the pointer: dropped on a path box, it fills the path boxes as a drop
// anywhere else on the window does, whether the source offers it as
// text/uri-list only or as text too.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/codepage.h"
#include "platform/process.h"
#include "tests/common/real_input.h"
#include "tests/common/temp_dir.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/base/resource_ids.h"
#include "tollan/main_window/tollan_dlg.h"

namespace tollan {
namespace {

// The drag source as a program of its own; point: where to press on it.
class DragSource {
 public:
  DragSource(bool with_text, const wxPoint& where, const std::string& path) {
    int out[2];
    if (pipe(out) != 0) return;
    const std::string x = std::to_string(where.x), y = std::to_string(where.y);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      if (with_text)
        execl(DRAG_SOURCE_PATH, DRAG_SOURCE_PATH, "--with-text", x.c_str(), y.c_str(), path.c_str(), nullptr);
      else
        execl(DRAG_SOURCE_PATH, DRAG_SOURCE_PATH, x.c_str(), y.c_str(), path.c_str(), nullptr);
      _exit(127);
    }
    close(out[1]);
    fd_ = out[0];
    fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~DragSource() {
    if (pid_ > 0) zq::EndProgram(pid_, 1000);
    if (fd_ >= 0) close(fd_);
  }
  // Waits for the point the source reports once it is shown.
  bool WaitShown(wxPoint* point) {
    std::string line;
    bool shown = e2e::PumpUntil(
        [&] {
          char buffer[64];
          ssize_t n = read(fd_, buffer, sizeof buffer);
          if (n > 0) line.append(buffer, static_cast<size_t>(n));
          return line.find('\n') != std::string::npos;
        },
        15000);
    return shown && std::sscanf(line.c_str(), "%d %d", &point->x, &point->y) == 2;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

// Presses on from, drags the pointer in steps to to and lets go there, the
// events of this process running all the while (the drop target answers).
void Drag(const wxPoint& from, const wxPoint& to) {
  wxUIActionSimulator pointer;
  pointer.MouseMove(from);
  e2e::PumpFor(150);
  pointer.MouseDown();
  e2e::PumpFor(150);
  constexpr int kSteps = 30;
  for (int i = 1; i <= kSteps; ++i) {
    pointer.MouseMove(from + (to - from) * i / kSteps);
    e2e::PumpFor(30);
  }
  e2e::PumpFor(400);  // the target's answers to the source's positions
  pointer.MouseUp();
}

class DroppedPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    if (!zq::testing::WindowManagerRunning()) GTEST_SKIP() << "needs a window manager (openbox)";
    ASSERT_TRUE(e2e::StartUi());
    main_ = e2e::OpenMainWindowForRows();
    ASSERT_TRUE(e2e::PumpUntil([&] { return zq::testing::Settled(main_.get()); }, 15000));
  }
  void TearDown() override {
    if (main_) e2e::CloseMainWindow(std::move(main_));
  }
  std::unique_ptr<CTollanDlg> main_;
};

TEST_F(DroppedPaths, ADropOnAPathBoxFillsTheBoxesAsADropElsewhere) {
  TempDir files;
  const std::string firmware = files.Write("新 firmware_X2.bin", "image");
  const std::string folder = files.File("固件");
  std::filesystem::create_directory(folder);
  struct Case {
    const char* name;
    bool with_text;
    int onto;                 // the box the drop lands on
    const std::string& path;  // what is dragged
    int filled;               // the box the path goes to
  } cases[] = {
      {"file as a URI list onto the file box", false, IDC_EDIT_FILE, firmware, IDC_EDIT_FILE},
      {"file also as text onto the file box", true, IDC_EDIT_FILE, firmware, IDC_EDIT_FILE},
      {"folder also as text onto the folder box", true, IDC_EDIT_FILE_DIR, folder, IDC_EDIT_FILE_DIR},
      {"file as a URI list onto the folder box", false, IDC_EDIT_FILE_DIR, firmware, IDC_EDIT_FILE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int id : {IDC_EDIT_FILE, IDC_EDIT_FILE_DIR, IDC_EDIT_FILE_CFG}) main_->SetItemText(id, L"/old/path");
    // The source beside the main window, clear of it.
    const wxRect window = main_->GetScreenRect();
    const wxPoint beside(std::min(window.GetRight() + 40, 1920 - 200), 40);
    DragSource source(c.with_text, beside, c.path);
    wxPoint from;
    ASSERT_TRUE(source.WaitShown(&from)) << "the drag source did not show";
    main_->Raise();
    e2e::PumpFor(200);
    Drag(from, zq::testing::CentreOf(main_->GetItem(c.onto)));
    const std::wstring want = zq::Utf8ToWideLenient(c.path);
    e2e::PumpUntil([&] { return main_->GetItemText(c.filled) == want; }, 5000);
    EXPECT_EQ(zq::WideToUtf8(main_->GetItemText(c.filled)), c.path);
    for (int id : {IDC_EDIT_FILE, IDC_EDIT_FILE_DIR, IDC_EDIT_FILE_CFG}) {
      if (id != c.filled) {
        EXPECT_EQ(main_->GetItemText(id), L"/old/path") << id;
      }
    }
  }
}

}  // namespace
}  // namespace tollan
