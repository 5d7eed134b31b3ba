// The export button clicked as a person clicks it (real pointer input under
// Xvfb): the checked rows of the main window land in the chosen spreadsheet.
#include <gtest/gtest.h>
#include <wx/event.h>

#include <cstring>
#include <string>
#include <vector>

#include "export_fixtures.h"
#include "platform/ui/common_dialogs.h"
#include "tests/common/real_input.h"
#include "tests/common/temp_dir.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/base/resource_ids.h"
#include "tollan/discovery/discovery_text.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"

using tollan::operator""_key;

namespace {

// Fills the window by hand instead of from simulated devices, so the only thing exercised is the
// way from the pointer click to the file.
TEST(ExportInput, ClickOnTheExportButtonWritesTheCheckedRows) {
  std::string why = e2e::WhyUnavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(e2e::StartUi());
  TempDir dir;
  const std::string path = dir.File("clicked.xlsx");
  std::vector<std::wstring> shown;
  zq::ui::DialogHooks hooks;
  hooks.chooser = [&](int, const std::wstring&, const std::wstring&) { return std::wstring(path.begin(), path.end()); };
  hooks.message_box = [&](const std::wstring& text, const std::wstring&, UINT) {
    shown.push_back(text);
    return zq::ui::IDOK;
  };
  zq::ui::SetDialogHooks(hooks);

  auto dlg = e2e::OpenMainWindow();
  // The button toggles, so it is pressed only while a search runs; otherwise it would start one.
  if (dlg->IsSearching()) dlg->OnSearchButton();  // nothing to find here; no merge rewrites the rows
  for (int i = 0; i < 3; ++i) {
    auto* record = new tollan::DeviceRowStruct();
    // Everything not set below reads as empty text or zero.
    std::memset(record, 0, sizeof(*record));
    tollan::CopyText(record->Entry.SerialNumber, ("SIM0000000" + std::to_string(i + 1)).c_str());
    tollan::CopyText(record->Entry.LANConfig.IPAddress, ("10.0.0." + std::to_string(i + 2)).c_str());
    record->Entry.StreamAccess.WEBPort = 80;
    int row = dlg->AppendRow(record);
    dlg->FillRowText(row, &record->Entry);
    if (i != 1) dlg->DeviceList().SetCheck(row, TRUE);
  }
  wxWindow* button = dlg->GetItem(tollan::IDC_BTN_EXPORT_EXCEL);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->IsShownOnScreen());
  // The click goes to a place on the screen, so pending window events are handled before the
  // button's centre is taken.
  e2e::PumpFor(300);
  zq::testing::Click(zq::testing::CentreOf(button), wxMOUSE_BTN_LEFT);
  // The click is handled while events are pumped; the message box is the sign that the export has
  // finished.
  EXPECT_TRUE(e2e::PumpUntil([&] { return !shown.empty(); }, 10000));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], tollan::LangText("EXPORT_OK"_key));
  std::vector<std::string> lines = export_test::ReadSpreadsheet(path);
  ASSERT_EQ(lines.size(), 4u);  // sheets, header, the two checked rows
  // The text before the first tab is the IPADDR cell.
  EXPECT_EQ(lines[2].substr(0, lines[2].find('\t')), export_test::TextCell("10.0.0.2"));
  EXPECT_EQ(lines[3].substr(0, lines[3].find('\t')), export_test::TextCell("10.0.0.4"));
  e2e::CloseMainWindow(std::move(dlg));
  // The hooks refer to local variables of this test, so they are removed before those go.
  zq::ui::SetDialogHooks({});
}

}  // namespace
