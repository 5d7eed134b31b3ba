// The main window's file choosers as a person uses them under openbox: a click
// on the browse button opens GTK's file dialog, the folder is typed into its
// location bar, the file is double-clicked in the listing, and its path ends in
// the box beside the button. Files named in capitals, as a camera maker or a
// Windows PC names them, are listed and returned like any other.
#include <gtest/gtest.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/ui/common_dialogs.h"
#include "tests/common/launcher_start.h"
#include "tests/common/popup_menu_keys.h"
#include "tests/common/real_input.h"
#include "tests/common/temp_dir.h"
#include "tests/tollan_main_window/harness.h"
#include "tollan/base/resource_ids.h"
#include "tollan/device_list/device_list_file.h"
#include "tollan/discovery/discovery_text.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"

// After wx: the toolkit's own file dialog.
#include <gtk/gtk.h>

namespace tollan {
namespace {

GtkWidget* ShownFileChooser() {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    GtkWidget* window = GTK_WIDGET(w->data);
    if (GTK_IS_FILE_CHOOSER(window) && gtk_widget_get_mapped(window)) found = window;
  }
  g_list_free(windows);
  return found;
}

// The file list: the one tree view of the dialog.
GtkTreeView* FileList(GtkWidget* widget) {
  if (GTK_IS_TREE_VIEW(widget) && gtk_widget_get_mapped(widget)) return GTK_TREE_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkTreeView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c != nullptr && found == nullptr; c = c->next) found = FileList(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

// The rows the listing shows (the filter has hidden the others): each row's
// texts, the name among them.
bool ListedRow(GtkTreeView* view, const std::string& name, GtkTreePath** path_out) {
  GtkTreeModel* model = gtk_tree_view_get_model(view);
  if (model == nullptr) return false;
  GtkTreeIter iter;
  for (bool more = gtk_tree_model_get_iter_first(model, &iter); more; more = gtk_tree_model_iter_next(model, &iter)) {
    for (int column = 0; column < gtk_tree_model_get_n_columns(model); ++column) {
      if (gtk_tree_model_get_column_type(model, column) != G_TYPE_STRING) continue;
      gchar* text = nullptr;
      gtk_tree_model_get(model, &iter, column, &text, -1);
      const bool match = text != nullptr && name == text;
      g_free(text);
      if (!match) continue;
      if (path_out != nullptr) *path_out = gtk_tree_model_get_path(model, &iter);
      return true;
    }
  }
  return false;
}

// Drives the file dialog once it shows, from a timer inside its modal loop:
// Ctrl+L, the folder typed, Enter; then, once the listing shows the file
// that the filter surely lets through, a double-click on the wanted file
// where the listing shows it, or Escape when it shows it not.
class FileChooserPerson : public wxTimer {
 public:
  FileChooserPerson(std::string folder, std::string always_listed, std::string wanted)
      : folder_(std::move(folder)), always_(std::move(always_listed)), wanted_(std::move(wanted)) {
    Start(100);
  }
  bool Done() const { return step_ == Step::kDone; }
  bool WantedListed() const { return wanted_listed_; }
  // The folder the dialog showed when it opened; with no folder to go to, the
  // person only looks and presses Escape.
  const std::string& OpenedIn() const { return opened_in_; }
  const std::string& Trail() const { return trail_; }

 private:
  enum class Step { kOpen, kLocation, kTyped, kListing, kDone };

  void Notify() override {
    GtkWidget* dialog = ShownFileChooser();
    if (dialog == nullptr) return;
    // Stuck, or still open two seconds after its last step: the dialog is
    // ended, so that the test goes on (its loop holds the test's).
    if (step_ == Step::kDone ? ++ticks_done_ % 20 == 0 : ++ticks_ > kMostTicks) {
      if (step_ != Step::kDone) Note("gave up");
      step_ = Step::kDone;
      keys_.Char(WXK_ESCAPE);
      return;
    }
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
    switch (step_) {
      case Step::kOpen: {
        if (!gtk_window_is_active(GTK_WINDOW(dialog))) return;
        gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
        opened_in_ = current != nullptr ? current : "";
        g_free(current);
        if (folder_.empty()) {
          Note("looked");
          step_ = Step::kDone;
          keys_.Char(WXK_ESCAPE);
          return;
        }
        keys_.Char('l', wxMOD_CONTROL);
        Note("ctrl+l");
        step_ = Step::kLocation;
        return;
      }
      case Step::kLocation: {
        if (focus == nullptr || !GTK_IS_ENTRY(focus)) return;
        keys_.Char('a', wxMOD_CONTROL);  // whatever the bar shows is replaced
        const std::string command = "xdotool type --delay 20 -- '" + folder_ + "/'";
        if (std::system(command.c_str()) != 0) Note("xdotool failed");
        Note("typed");
        step_ = Step::kTyped;
        return;
      }
      case Step::kTyped: {
        if (focus == nullptr || !GTK_IS_ENTRY(focus)) return;
        const std::string text = gtk_entry_get_text(GTK_ENTRY(focus));
        if (text == folder_ + "/") {
          keys_.Char(WXK_RETURN);
          Note("enter");
          step_ = Step::kListing;
        } else if (text.rfind(folder_ + "/", 0) == 0 &&
                   gtk_editable_get_selection_bounds(GTK_EDITABLE(focus), nullptr, nullptr)) {
          keys_.Char(WXK_DELETE);  // a completion the bar offered
        }
        return;
      }
      case Step::kListing: {
        gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
        const bool there = current != nullptr && folder_ == current;
        g_free(current);
        GtkTreeView* view = FileList(dialog);
        // The first Enter may only close the bar's list of completions.
        if (!there && focus != nullptr && GTK_IS_ENTRY(focus) &&
            gtk_entry_get_text(GTK_ENTRY(focus)) == folder_ + "/" && ++since_enter_ % 10 == 0) {
          keys_.Char(WXK_RETURN);
          Note("enter again");
        }
        if (!there || view == nullptr || !ListedRow(view, always_, nullptr)) return;
        GtkTreePath* row = nullptr;
        wanted_listed_ = ListedRow(view, wanted_, &row);
        step_ = Step::kDone;
        if (!wanted_listed_) {
          Note("not listed");
          keys_.Char(WXK_ESCAPE);
          return;
        }
        GdkRectangle cell;
        gtk_tree_view_get_cell_area(view, row, gtk_tree_view_get_column(view, 0), &cell);
        gtk_tree_path_free(row);
        int x = 0, y = 0, left = 0, top = 0;
        gtk_tree_view_convert_bin_window_to_widget_coords(view, cell.x + cell.width / 2, cell.y + cell.height / 2, &x,
                                                          &y);
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(view)), &left, &top);
        zq::testing::DoubleClick(wxPoint(left + x, top + y));
        Note("double-click");
        return;
      }
      case Step::kDone:
        return;
    }
  }
  void Note(const std::string& what) { trail_ += "[" + what + "]"; }

  const std::string folder_, always_, wanted_;
  static constexpr int kMostTicks = 600;  // a minute, on a busy machine
  Step step_ = Step::kOpen;
  int ticks_ = 0;
  int since_enter_ = 0;
  int ticks_done_ = 0;
  bool wanted_listed_ = false;
  std::string opened_in_;
  std::string trail_;
  wxUIActionSimulator keys_;
};

class FileDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    if (!zq::testing::WindowManagerRunning()) GTEST_SKIP() << "needs a window manager (openbox)";
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "needs xdotool";
    // The dialog keeps its own settings; with no session bus here, in memory.
    setenv("GSETTINGS_BACKEND", "memory", 0);
    ASSERT_TRUE(e2e::StartUi());
    dlg_ = e2e::OpenMainWindowForRows();
    dlg_->Raise();
    ASSERT_TRUE(e2e::PumpUntil([&] { return zq::testing::Settled(dlg_.get()) && dlg_->IsActive(); }, 10000));
  }
  void TearDown() override {
    if (dlg_) e2e::CloseMainWindow(std::move(dlg_));
  }
  std::unique_ptr<CTollanDlg> dlg_;
};

// The firmware's browse button (*.bin), and the import of a device list from
// the window menu (*.xml), whose rows show once the file is read.
TEST_F(FileDialogs, FilesNamedInCapitalsAreListedAndChosen) {
  std::vector<ExportedDevice> devices(1);
  CopyText(devices[0].entry.SerialNumber, "SN-FROM-CAPITALS");
  const std::string device_list = BuildDeviceListXml(devices);
  struct Case {
    int button;
    const char* menu_entry;  // the entry of the button's menu, or none
    const char* listed;      // named in the filter's own case
    const char* capitals;
    const std::string& content;
    std::function<bool(CTollanDlg&, const std::string& path)> chosen;
  } const cases[] = {
      {IDC_BTN_BROWSER, nullptr, "firmware_ipc.bin", "FIRMWARE_NVS.BIN", device_list,
       [](CTollanDlg& dlg, const std::string& path) { return zq::WideToUtf8(dlg.GetItemText(IDC_EDIT_FILE)) == path; }},
      {IDC_BTN_SYSTEM_MENU, "IMPORT_XML", "list.xml", "DEVICES.XML", device_list,
       [](CTollanDlg& dlg, const std::string&) {
         return dlg.RowCount() == 1 && std::string(dlg.GetRowRecord(0)->Entry.SerialNumber) == "SN-FROM-CAPITALS";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capitals);
    TempDir dir;
    dir.Write(c.listed, c.content);
    const std::string wanted = dir.Write(c.capitals, c.content);
    wxWindow* button = dlg_->GetItem(c.button);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->IsShownOnScreen());
    std::unique_ptr<zq::testing::PopupMenuKeys> menu;
    if (c.menu_entry != nullptr)
      menu = std::make_unique<zq::testing::PopupMenuKeys>(zq::WideToUtf8(LangText(LangKey::Named(c.menu_entry))));
    FileChooserPerson person(dir.path(), c.listed, c.capitals);
    zq::testing::Click(zq::testing::CentreOf(button), wxMOUSE_BTN_LEFT);
    ASSERT_TRUE(e2e::PumpUntil([&] { return person.Done() && ShownFileChooser() == nullptr; }, 90000))
        << person.Trail() << (menu ? " menu " + menu->Walked() : "");
    EXPECT_TRUE(person.WantedListed()) << person.Trail();
    EXPECT_TRUE(e2e::PumpUntil([&] { return c.chosen(*dlg_, wanted); }, 10000)) << person.Trail();
  }
}

// Started from a desktop launcher, the working folder is "/": the import and the
// default-configuration chooser open in the documents folder, then where the
// person last chose in them.
TEST_F(FileDialogs, OpenInTheDocumentsFolderThenWhereTheLastChoiceWas) {
  TempDir home;
  const std::string documents = home.File("文档");
  zq_test::LauncherStart launcher(documents);
  // The configuration chosen is no full one: the box that says so is answered.
  zq::ui::DialogHooks hooks;
  hooks.message_box = [](const std::wstring&, const std::wstring&, UINT) { return zq::ui::IDOK; };
  zq::ui::SetDialogHooks(hooks);

  std::vector<ExportedDevice> devices(1);
  CopyText(devices[0].entry.SerialNumber, "SN-PLACES");
  const std::string device_list = BuildDeviceListXml(devices);
  const std::string config = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<root />\n";
  // The export's save dialog needs a checked row.
  e2e::AddRow(*dlg_);
  dlg_->DeviceList().SetCheck(0, TRUE);
  struct Case {
    int button;              // clicked, or with none shown in this layout, its command given
    const char* menu_entry;  // the entry of the button's menu, or none
    const char* file;
    const std::string& content;
    bool chosen_again;  // chosen in another folder, then opened again there
  } const cases[] = {
      {IDC_BTN_EXPORT_EXCEL, nullptr, "IPC EXPORT.xlsx", config, false},  // before the import replaces the row
      {IDC_BTN_SYSTEM_MENU, "IMPORT_XML", "list.xml", device_list, true},
      {IDC_BTN_BROWSER_DEFAULTCFG, nullptr, "config_IPC.xml", config, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir chosen;
    chosen.Write(c.file, c.content);
    wxWindow* button = dlg_->GetItem(c.button);
    ASSERT_NE(button, nullptr);
    std::vector<std::string> opened_in = {documents};
    if (c.chosen_again) opened_in.push_back(chosen.path());
    for (const std::string& expected : opened_in) {
      std::unique_ptr<zq::testing::PopupMenuKeys> menu;
      if (c.menu_entry != nullptr)
        menu = std::make_unique<zq::testing::PopupMenuKeys>(zq::WideToUtf8(LangText(LangKey::Named(c.menu_entry))));
      const bool choose = c.chosen_again && expected == documents;
      FileChooserPerson person(choose ? chosen.path() : "", c.file, c.file);
      if (button->IsShownOnScreen()) {
        zq::testing::Click(zq::testing::CentreOf(button), wxMOUSE_BTN_LEFT);
      } else {
        dlg_->OnCommand(c.button, zq::ui::BN_CLICKED);  // returns once the dialog has ended
      }
      ASSERT_TRUE(e2e::PumpUntil([&] { return person.Done() && ShownFileChooser() == nullptr; }, 90000))
          << person.Trail() << (menu ? " menu " + menu->Walked() : "");
      EXPECT_EQ(person.OpenedIn(), expected) << person.Trail();
      e2e::PumpFor(300);  // the import's rows, or the chosen file's box
    }
  }
  zq::ui::SetDialogHooks({});
}

}  // namespace
}  // namespace tollan
