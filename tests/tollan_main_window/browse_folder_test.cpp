// The main window's folder chooser, answered through the dialog hooks.
#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"
#include "platform/ui/common_dialogs.h"
#include "tests/common/temp_dir.h"
#include "tollan/main_window/tollan_dlg.h"

namespace tollan {
namespace {

// Each row has the chooser hook return one answer, so no real dialog opens. Success needs a folder
// that exists: an empty answer, a file's path and a missing path all give false and an empty
// result.
TEST(BrowseForFolder, GivesAChosenFolderAndNothingElse) {
  TempDir dir;
  const std::wstring folder = zq::Utf8ToWideLenient(dir.path());
  const std::wstring file = zq::Utf8ToWideLenient(dir.Write("firmware.bin", "x"));
  const struct {
    const char* name;
    std::wstring answer;
    bool ok;
  } table[] = {
      {"a folder", folder, true},
      {"cancelled", L"", false},
      {"a file", file, false},
      {"gone", folder + L"/missing", false},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    int kind = -1;
    std::wstring title, start;
    zq::ui::DialogHooks hooks;
    hooks.chooser = [&](int k, const std::wstring& t, const std::wstring& s) {
      kind = k;
      title = t;
      start = s;
      return c.answer;
    };
    zq::ui::SetDialogHooks(hooks);
    // Filled beforehand, so that the refused rows prove the output is cleared and not merely left
    // alone.
    std::wstring out = L"left over";
    EXPECT_EQ(CTollanDlg::BrowseForFolder(nullptr, L"/start/here", &out, L"Firmware folder"), c.ok);
    EXPECT_EQ(out, c.ok ? c.answer : L"");
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(title, L"Firmware folder");
    EXPECT_EQ(start, L"/start/here");
  }
  // The last hook captured locals of the loop body by reference; it must not stay installed once
  // they are gone.
  zq::ui::SetDialogHooks({});
}

}  // namespace
}  // namespace tollan
