// Where the file dialogs open: never in the working folder, which is "/" for a
// program started from a desktop launcher, but where the person last chose in
// that dialog, else in their documents folder.
#include "platform/ui/dialog_places.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/codepage.h"
#include "tests/common/launcher_start.h"
#include "tests/common/temp_dir.h"

namespace {

using zq::ui::DialogPlace;

// Checks which folder and file name PlaceFor proposes for a dialog, given the path its caller
// passes and what RememberPlace stored under the same dialog name. The stored places outlive a
// single call, so the fixture clears them before and after each test. Paths are built as UTF-8 and
// widened here for the calls.
std::wstring W(const std::string& utf8) { return zq::Utf8ToWideLenient(utf8); }

class DialogPlaces : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(chosen_);
    zq::ui::ForgetPlaces();
  }
  void TearDown() override { zq::ui::ForgetPlaces(); }

  TempDir dir_;
  // The folder names hold Chinese characters and a space, so a path damaged in conversion would
  // fail the comparisons. dir_ must be declared before these members and documents_ before
  // launcher_, as members are initialized in that order.
  const std::string documents_ = dir_.File("文档");
  const std::string chosen_ = dir_.File("导出 lists");
  zq_test::LauncherStart launcher_{documents_};
};

TEST_F(DialogPlaces, StartIsTheCallersPathElseTheLastChoiceElseTheDocuments) {
  const std::wstring docs = W(documents_), chosen = W(chosen_);
  // Never created, so a path below it stands for a folder deleted since.
  const std::wstring gone = W(dir_.File("gone"));
  struct Case {
    const char* name;
    std::wstring remembered;  // chosen before in the same dialog (empty: nothing)
    std::wstring start;
    DialogPlace place;
  } const cases[] = {
      {"nothing proposed", L"", L"", {docs, L""}},
      {"a bare name", L"", L"IPC EXPORT.xlsx", {docs, L"IPC EXPORT.xlsx"}},
      {"a bare name after a choice", chosen + L"/old.xml", L"IPC EXPORT .xml", {chosen, L"IPC EXPORT .xml"}},
      {"the caller's folder", chosen + L"/old.xml", docs, {docs, L""}},
      {"the caller's file", L"", chosen + L"/fw.bin", {chosen, L"fw.bin"}},
      {"the caller's folder is gone", L"", gone + L"/fw.bin", {docs, L"fw.bin"}},
      {"the caller's folder is gone, after a choice", chosen + L"/a.bin", gone + L"/fw.bin", {chosen, L"fw.bin"}},
      {"the chosen folder is gone", gone + L"/a.xml", L"list.xml", {docs, L"list.xml"}},
      {"a relative path", L"", L"sub/list.xml", {docs, L"list.xml"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one dialog name; without this, a choice from an earlier case would decide a
    // later one.
    zq::ui::ForgetPlaces();
    if (!c.remembered.empty()) zq::ui::RememberPlace("export", c.remembered);
    // A lost folder doesn't lose the file name: gone/fw.bin after choosing chosen/a.bin gives the
    // chosen folder with fw.bin.
    const DialogPlace place = zq::ui::PlaceFor("export", c.start);
    EXPECT_EQ(zq::WideToUtf8(place.folder), zq::WideToUtf8(c.place.folder));
    EXPECT_EQ(zq::WideToUtf8(place.file), zq::WideToUtf8(c.place.file));
  }
}

TEST_F(DialogPlaces, EachDialogKeepsItsOwnChoice) {
  zq::ui::RememberPlace("import", W(chosen_ + "/list.xml"));
  // With true the path is itself the folder, so chosen_ comes back and not its parent.
  zq::ui::RememberPlace("firmware folder", W(chosen_), true);
  EXPECT_EQ(zq::ui::PlaceFor("import", L"").folder, W(chosen_));
  EXPECT_EQ(zq::ui::PlaceFor("firmware folder", L"").folder, W(chosen_));
  EXPECT_EQ(zq::ui::PlaceFor("export", L"").folder, W(documents_));
  // What is no absolute path changes nothing.
  zq::ui::RememberPlace("import", L"list.xml");
  EXPECT_EQ(zq::ui::PlaceFor("import", L"").folder, W(chosen_));
}

}  // namespace
