// The label window printed as a person prints it: the 打印 button, the
// system's print dialog answered with real clicks and keys ("Print to File",
// a PDF in a folder with a Chinese name), the page rasterised with pdftoppm
// and read back with zxing and pdftotext. And the paper and orientation chosen
// under 打印机设置 are the next print's.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <wx/app.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/printing.h"
#include "tests/common/launcher_start.h"
#include "tests/common/temp_dir.h"
#include "tests/common/tool_output.h"
#include "tests/tollan_dialogs/label_device.h"
#include "tests/tollan_dialogs/qr_decode.h"
#include "tollan/dialogs/print_dlg.h"
#include "tollan/discovery/device_records.h"
#include "tollan/settings/language.h"

// After wx: GTK for finding the toolkit's own dialogs and their parts.
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

namespace tollan {
namespace {

using zq::ui::BST_CHECKED;
using zq::ui::BST_UNCHECKED;

bool PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  const wxLongLong end = wxGetLocalTimeMillis() + timeout_ms;
  while (!done()) {
    if (wxGetLocalTimeMillis() > end) return false;
    wxTheApp->Yield(true);
    wxMilliSleep(10);
  }
  return true;
}

std::string RunTool(const std::string& command) { return zq_test::ToolOutput(command); }

// --- The toolkit's dialogs, found by their kind and their parts' names ---

GtkWidget* MappedToplevel(GType type) {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(w->data, type) && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
      found = GTK_WIDGET(w->data);
  }
  g_list_free(windows);
  return found;
}

void Descendants(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  out.push_back(widget);
  if (!GTK_IS_CONTAINER(widget)) return;
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer list) { Descendants(child, *static_cast<std::vector<GtkWidget*>*>(list)); }, &out);
}

GtkWidget* FindMapped(GtkWidget* root, const std::function<bool(GtkWidget*)>& match) {
  if (root == nullptr) return nullptr;
  std::vector<GtkWidget*> all;
  Descendants(root, all);
  for (GtkWidget* w : all) {
    if (gtk_widget_get_mapped(w) && match(w)) return w;
  }
  return nullptr;
}

GtkWidget* Named(GtkWidget* root, const char* name) {
  return FindMapped(root, [&](GtkWidget* w) {
    const char* own = GTK_IS_BUILDABLE(w) ? gtk_buildable_get_name(GTK_BUILDABLE(w)) : nullptr;
    return own != nullptr && std::string(own) == name;
  });
}

bool Inside(GtkWidget* w, const char* type_name) {
  for (GtkWidget* p = gtk_widget_get_parent(w); p != nullptr; p = gtk_widget_get_parent(p)) {
    if (std::string(G_OBJECT_TYPE_NAME(p)) == type_name) return true;
  }
  return false;
}

// Where a point of a widget (its own coordinates) is on the screen.
wxPoint OnScreen(GtkWidget* widget, int x, int y) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  int tx = 0, ty = 0, ox = 0, oy = 0;
  gtk_widget_translate_coordinates(widget, top, x, y, &tx, &ty);
  gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
  return wxPoint(ox + tx, oy + ty);
}

wxPoint CentreOnScreen(GtkWidget* widget) {
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  return OnScreen(widget, a.width / 2, a.height / 2);
}

void ClickAt(const wxPoint& p) {
  wxUIActionSimulator sim;
  sim.MouseMove(p);
  sim.MouseClick();
}

using Part = std::function<GtkWidget*()>;

// An input step's action: a click on the part, once it is there.
std::function<bool()> ClickOn(Part part) {
  return [part] {
    GtkWidget* w = part();
    if (w != nullptr) ClickAt(CentreOnScreen(w));
    return w != nullptr;
  };
}

std::function<bool()> ClickOn(wxWindow* button) {
  return [button] {
    ClickAt(button->GetScreenRect().GetPosition() + button->GetSize() / 2);
    return true;
  };
}

// The button of a dialog that answers with the first of these responses it has.
Part ResponseButton(Part dialog, std::initializer_list<int> responses) {
  std::vector<int> answers(responses);
  return [dialog, answers]() -> GtkWidget* {
    GtkWidget* d = dialog();
    for (int response : answers) {
      GtkWidget* button = d != nullptr ? gtk_dialog_get_widget_for_response(GTK_DIALOG(d), response) : nullptr;
      if (button != nullptr) return button;
    }
    return nullptr;
  };
}

std::function<bool()> Shown(Part part) {
  return [part] { return part() != nullptr; };
}
std::function<bool()> Gone(Part part) {
  return [part] { return part() == nullptr; };
}

// --- Steps of real input, each repeated until what it is for shows ---

// Runs from a timer, so it goes on inside the dialogs' own modal loops. A step
// acts (a click, keys) and is done once its state shows; without that state
// it acts again after a while, as a person clicks again.
class InputSteps {
 public:
  struct Step {
    std::string name;
    std::function<bool()> act;  // false: not possible yet (its window is not there)
    std::function<bool()> done;
  };
  explicit InputSteps(std::vector<Step> steps) : steps_(std::move(steps)) {
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTick(); });
    timer_.Start(100);
  }
  // Past this many ticks the steps give up and cancel any dialog still open, so a
  // dialog that never reaches its state ends the test's wait instead of holding it.
  static constexpr int kMostTicks = 1200;
  ~InputSteps() { timer_.Stop(); }
  bool Finished() const { return next_ == steps_.size() || given_up_; }
  bool Succeeded() const { return next_ == steps_.size(); }
  std::string At() const { return Succeeded() ? "finished" : steps_[next_].name; }

 private:
  void OnTick() {
    if (Finished() || given_up_) return;
    if (++ticks_ > kMostTicks) {
      given_up_ = true;
      GList* windows = gtk_window_list_toplevels();
      for (GList* w = windows; w != nullptr; w = w->next) {
        if (GTK_IS_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
          gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
      }
      g_list_free(windows);
      return;
    }
    Step& step = steps_[next_];
    if (step.done()) {
      ++next_;
      since_act_ = -1;
      return;
    }
    if (since_act_ >= 0 && ++since_act_ < 100) return;  // ten seconds for the last input to show
    if (step.act()) since_act_ = 0;
  }

  std::vector<Step> steps_;
  size_t next_ = 0;
  int ticks_ = 0;
  bool given_up_ = false;
  int since_act_ = -1;
  wxTimer timer_;
};

Part PrintDialog() {
  return [] { return MappedToplevel(GTK_TYPE_PRINT_UNIX_DIALOG); };
}

// The print dialog's "Print to File" chosen in its list of printers.
InputSteps::Step ChooseFilePrinter() {
  Part dialog = PrintDialog();
  auto file_printer = [dialog] {
    GtkPrinter* p = dialog() ? gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(dialog())) : nullptr;
    return p != nullptr && gtk_printer_is_virtual(p) && gtk_printer_accepts_pdf(p);
  };
  return {"Print to File is chosen",
          [dialog] {
            GtkWidget* list = Named(dialog(), "printer_treeview");
            if (list == nullptr) return false;
            GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(list));
            GtkTreeIter it;
            for (bool more = gtk_tree_model_get_iter_first(model, &it); more;
                 more = gtk_tree_model_iter_next(model, &it)) {
              for (int column = 0; column < gtk_tree_model_get_n_columns(model); ++column) {
                if (gtk_tree_model_get_column_type(model, column) != G_TYPE_OBJECT) continue;
                GObject* printer = nullptr;
                gtk_tree_model_get(model, &it, column, &printer, -1);
                const bool to_file =
                    printer != nullptr && GTK_IS_PRINTER(printer) && gtk_printer_is_virtual(GTK_PRINTER(printer));
                if (printer != nullptr) g_object_unref(printer);
                if (!to_file) continue;
                GtkTreePath* path = gtk_tree_model_get_path(model, &it);
                GdkRectangle cell;
                gtk_tree_view_get_cell_area(GTK_TREE_VIEW(list), path, gtk_tree_view_get_column(GTK_TREE_VIEW(list), 0),
                                            &cell);
                gtk_tree_path_free(path);
                int wx = 0, wy = 0;
                gtk_tree_view_convert_bin_window_to_widget_coords(GTK_TREE_VIEW(list), cell.x + cell.width / 2,
                                                                  cell.y + cell.height / 2, &wx, &wy);
                ClickAt(OnScreen(list, wx, wy));
                return true;
              }
            }
            return false;
          },
          file_printer};
}

// The print dialog: "Print to File", a PDF at `pdf` (typed in as a pasted path), Print.
std::vector<InputSteps::Step> PrintToFileSteps(wxWindow* print_button, const std::string& pdf) {
  Part dialog = PrintDialog();
  // The file printer's output: a button naming the file, which opens a file chooser.
  Part file_button = [dialog] {
    return FindMapped(dialog(), [](GtkWidget* w) {
      return G_OBJECT_TYPE(w) == GTK_TYPE_BUTTON && Inside(w, "GtkPrinterOptionWidget");
    });
  };
  Part chooser = [] { return MappedToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG); };
  auto name_entry = [chooser] {
    return FindMapped(chooser(),
                      [](GtkWidget* w) { return std::string(G_OBJECT_TYPE_NAME(w)) == "GtkFileChooserEntry"; });
  };
  Part pdf_choice = [dialog] {
    return FindMapped(dialog(), [](GtkWidget* w) {
      if (!GTK_IS_RADIO_BUTTON(w)) return false;
      const char* label = gtk_button_get_label(GTK_BUTTON(w));
      std::string text = label != nullptr ? label : "";
      text.erase(std::remove(text.begin(), text.end(), '_'), text.end());
      return text == "PDF";
    });
  };
  return {
      {"the print dialog opens", ClickOn(print_button), Shown(dialog)},
      ChooseFilePrinter(),
      {"the file chooser opens", ClickOn(file_button), Shown(chooser)},
      {"the file's path is pasted as its name",
       [name_entry, pdf] {
         GtkWidget* entry = name_entry();
         if (entry == nullptr) return false;
         gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), pdf.c_str(), -1);
         ClickAt(CentreOnScreen(entry));
         wxUIActionSimulator keys;
         keys.Char('a', wxMOD_CONTROL);
         keys.Char('v', wxMOD_CONTROL);
         return true;
       },
       [name_entry, pdf] {
         GtkWidget* entry = name_entry();
         return entry != nullptr && gtk_entry_get_text(GTK_ENTRY(entry)) == pdf;
       }},
      {"the file is chosen", ClickOn(ResponseButton(chooser, {GTK_RESPONSE_OK, GTK_RESPONSE_ACCEPT})),
       [chooser, file_button, pdf] {
         // The button names the file chosen, its path cut at the front.
         GtkWidget* button = file_button();
         const char* label = button != nullptr ? gtk_button_get_label(GTK_BUTTON(button)) : nullptr;
         const std::string tail = pdf.substr(pdf.rfind("文档/"));
         const std::string shown = label != nullptr ? label : "";
         return chooser() == nullptr && shown.size() >= tail.size() &&
                shown.compare(shown.size() - tail.size(), tail.size(), tail) == 0;
       }},
      {"PDF is the output format", ClickOn(pdf_choice),
       [pdf_choice] {
         GtkWidget* choice = pdf_choice();
         return choice != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(choice));
       }},
      {"Print is pressed", ClickOn(ResponseButton(dialog, {GTK_RESPONSE_OK})), Gone(dialog)},
  };
}

// The file "Print to File" proposes: the print dialog opened, the file printer
// chosen, its output read from the dialog's settings, then Cancel.
std::vector<InputSteps::Step> ProposedFileSteps(wxWindow* print_button, std::string* proposed) {
  Part dialog = PrintDialog();
  return {
      {"the print dialog opens", ClickOn(print_button), Shown(dialog)},
      ChooseFilePrinter(),
      {"the proposed file is read",
       [dialog, proposed] {
         if (dialog() == nullptr) return false;
         GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(GTK_PRINT_UNIX_DIALOG(dialog()));
         const char* uri = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI);
         char* file = uri != nullptr ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
         *proposed = file != nullptr ? file : "";
         g_free(file);
         g_object_unref(settings);
         return true;
       },
       [proposed] { return !proposed->empty(); }},
      {"Cancel is pressed", ClickOn(ResponseButton(dialog, {GTK_RESPONSE_CANCEL})), Gone(dialog)},
  };
}

// The print setup: paper A5 from its list, landscape, Apply.
std::vector<InputSteps::Step> SetupSteps(wxWindow* setup_button) {
  Part dialog = [] { return MappedToplevel(GTK_TYPE_PAGE_SETUP_UNIX_DIALOG); };
  Part paper_combo = [dialog] { return Named(dialog(), "paper_size_combo"); };
  auto page = [dialog]() -> std::pair<std::string, GtkPageOrientation> {
    GtkWidget* d = dialog();
    if (d == nullptr) return {"", GTK_PAGE_ORIENTATION_PORTRAIT};
    GtkPageSetup* setup = gtk_page_setup_unix_dialog_get_page_setup(GTK_PAGE_SETUP_UNIX_DIALOG(d));
    return {gtk_paper_size_get_name(gtk_page_setup_get_paper_size(setup)), gtk_page_setup_get_orientation(setup)};
  };
  Part paper_menu = [paper_combo]() -> GtkWidget* {
    GtkWidget* combo = paper_combo();
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
      if (gtk_widget_get_mapped(GTK_WIDGET(w->data)) && child != nullptr && GTK_IS_MENU(child) &&
          gtk_menu_get_attach_widget(GTK_MENU(child)) == combo)
        found = child;
    }
    g_list_free(windows);
    return combo != nullptr ? found : nullptr;
  };
  // The list's entry for A5: the menu holds one entry for each row of the list's model.
  Part a5_item = [paper_combo, paper_menu]() -> GtkWidget* {
    GtkWidget* menu = paper_menu();
    if (menu == nullptr) return nullptr;
    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(paper_combo()));
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    GtkTreeIter it;
    int row = 0;
    GtkWidget* a5 = nullptr;
    for (bool more = gtk_tree_model_get_iter_first(model, &it); more;
         more = gtk_tree_model_iter_next(model, &it), ++row) {
      GObject* setup = nullptr;
      gtk_tree_model_get(model, &it, 0, &setup, -1);
      if (setup == nullptr) continue;  // a separator
      if (GTK_IS_PAGE_SETUP(setup) &&
          std::string(gtk_paper_size_get_name(gtk_page_setup_get_paper_size(GTK_PAGE_SETUP(setup)))) == "iso_a5")
        a5 = GTK_WIDGET(g_list_nth_data(items, row));
      g_object_unref(setup);
    }
    g_list_free(items);
    return a5;
  };
  return {
      {"the print setup opens", ClickOn(setup_button), Shown(dialog)},
      {"the paper list opens", ClickOn(paper_combo), Shown(paper_menu)},
      {"A5 is chosen", ClickOn(a5_item), [page] { return page().first == "iso_a5"; }},
      {"landscape is chosen", ClickOn([dialog] { return Named(dialog(), "landscape_radio"); }),
       [page] { return page().second == GTK_PAGE_ORIENTATION_LANDSCAPE; }},
      {"Apply is pressed", ClickOn(ResponseButton(dialog, {GTK_RESPONSE_OK, GTK_RESPONSE_APPLY})), Gone(dialog)},
  };
}

// A PDF file that its writer has finished.
bool CompletePdf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), {});
  return data.size() > 16 && data.rfind("%%EOF") != std::string::npos && data.rfind("%%EOF") + 8 >= data.size();
}

// --- The printed page read back ---

struct Word {
  double x0, y0, x1, y1;  // points, from the page's top left
  std::string text;
};

std::vector<Word> WordsOf(const std::string& pdf) {
  std::vector<Word> words;
  const std::string xml = RunTool("pdftotext -bbox '" + pdf + "' - 2>/dev/null");
  static const std::regex word(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), word); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    words.push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
  }
  return words;
}

const Word* Find(const std::vector<Word>& words, const std::string& text) {
  for (const Word& w : words) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

struct PageSize {
  double width = 0, height = 0;  // points
};

PageSize PageSizeOf(const std::string& pdf) {
  std::smatch m;
  const std::string info = RunTool("pdfinfo '" + pdf + "'");
  static const std::regex size(R"(Page size:\s+([0-9.]+) x ([0-9.]+) pts)");
  if (!std::regex_search(info, m, size)) return {};
  return {std::stod(m[1]), std::stod(m[2])};
}

struct Code {
  qrtest::Decoded read;
  wxRect where;  // points
};

// The page at 200 dpi, as zxing reads it; the PNG is kept for a person to look at.
Code ReadCode(const std::string& pdf, const std::string& png_base) {
  constexpr int kDpi = 200;
  RunTool("pdftoppm -r " + std::to_string(kDpi) + " -gray -png -singlefile '" + pdf + "' '" + png_base + "'");
  Code code;
  wxImage page;
  if (!page.LoadFile(png_base + ".png", wxBITMAP_TYPE_PNG)) return code;
  std::vector<uint8_t> grey(static_cast<size_t>(page.GetWidth()) * page.GetHeight());
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = page.GetData()[3 * i];
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  ZXing::Result r = ZXing::ReadBarcode(
      ZXing::ImageView(grey.data(), page.GetWidth(), page.GetHeight(), ZXing::ImageFormat::Lum), hints);
  code.read.ok = r.isValid();
  if (!code.read.ok) return code;
  code.read.bytes.assign(r.bytes().begin(), r.bytes().end());
  int x0 = page.GetWidth(), y0 = page.GetHeight(), x1 = 0, y1 = 0;
  for (const auto& corner : r.position()) {
    x0 = std::min(x0, corner.x), y0 = std::min(y0, corner.y);
    x1 = std::max(x1, corner.x), y1 = std::max(y1, corner.y);
  }
  auto pt = [](int px) { return px * 72 / kDpi; };
  code.where = wxRect(pt(x0), pt(y0), pt(x1 - x0), pt(y1 - y0));
  return code;
}

// --- The tests ---

class LabelPrintDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    zq::ui::SetPrintHooks({});  // the real dialogs
    zq::ui::DialogHooks hooks;  // the program's own boxes are read
    hooks.message_box = [this](const std::wstring& text, const std::wstring& caption, UINT) {
      boxes_.push_back(caption + L"|" + text);
      return zq::ui::IDOK;
    };
    zq::ui::SetDialogHooks(hooks);
    std::filesystem::create_directories(folder_);
    ASSERT_TRUE(dlg_.CreateModeless());
    dlg_.Move(200, 200);
    dlg_.ShowWindow(SW_SHOW);
    dlg_.SetDevice(&row_);
    dlg_.SetItemText(IDC_PRN_EDIT_USER, L"installer");
    ASSERT_TRUE(PumpUntil([&] { return dlg_.IsShownOnScreen(); }, 10000));
  }
  void TearDown() override {
    zq::ui::SetDialogHooks({});
    if (dlg_.IsCreated()) dlg_.DestroyWindow();
  }

  void Tick(const std::vector<int>& ids) {
    for (int id : {IDC_PRN_CHECK_MODEL, IDC_PRN_CHECK_SN, IDC_PRN_CHECK_MAC, IDC_PRN_CHECK_IP, IDC_PRN_CHECK_ACCOUNT}) {
      const bool on = std::find(ids.begin(), ids.end(), id) != ids.end();
      dlg_.SetItemCheck(id, on ? BST_CHECKED : BST_UNCHECKED);
      dlg_.OnCommand(id, zq::ui::BN_CLICKED);
    }
  }

  // Prints through the print dialog into `name` in the Chinese-named folder.
  std::string PrintThroughDialog(const std::string& name) {
    const std::string pdf = folder_ + "/" + name;
    InputSteps steps(PrintToFileSteps(dlg_.GetItem(IDC_PRN_PRINT), pdf));
    EXPECT_TRUE(PumpUntil([&] { return steps.Finished(); }, 150000) && steps.Succeeded()) << "stuck at: " << steps.At();
    EXPECT_TRUE(PumpUntil([&] { return CompletePdf(pdf); }, 30000)) << pdf;
    return pdf;
  }

  TempDir dir_;
  const std::string folder_ = dir_.File("文档");
  DeviceRowStruct row_ = qrtest::LabelDevice();
  CPrintDlg dlg_;
  std::vector<std::wstring> boxes_;  // caption|text of each box the program showed
};

// A message box of the toolkit's own (a GTK message dialog), closed when found.
bool ToolkitBoxShown() {
  GtkWidget* box = MappedToplevel(GTK_TYPE_MESSAGE_DIALOG);
  if (box != nullptr) gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_CLOSE);
  return box != nullptr;
}

// Each case: the lines ticked and the words each shows first and last.
TEST_F(LabelPrintDialog, PrintedPageIsTheLabelOnTheScreen) {
  struct Line {
    int id;
    const char* first;
    const char* last;
  };
  const Line kMac{IDC_PRN_CHECK_MAC, "MAC:", "00:11:22:33:44:55"};
  const Line kSerial{IDC_PRN_CHECK_SN, "SN:", "SN20240607"};
  const Line kIp{IDC_PRN_CHECK_IP, "192.168.1.64", "192.168.1.64"};
  const Line kAccount{IDC_PRN_CHECK_ACCOUNT, "installer", "NULL"};
  const Line kOwnAccount{IDC_PRN_CHECK_ACCOUNT, "admin", "stored-secret"};  // the user field left empty
  const struct {
    const char* name;
    std::vector<Line> lines;  // in the label's order, top to bottom
    const wchar_t* user;
  } cases[] = {
      {"four-lines", {kMac, kSerial, kIp, kAccount}, L"installer"},
      {"code-alone", {}, L"installer"},
      {"own-account", {kSerial, kOwnAccount}, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dlg_.SetItemText(IDC_PRN_EDIT_USER, c.user);
    std::vector<int> ids;
    for (const Line& line : c.lines) ids.push_back(line.id);
    Tick(ids);
    const std::string pdf = PrintThroughDialog(std::string(c.name) + ".pdf");
    ASSERT_TRUE(CompletePdf(pdf));

    const std::string png = std::string(ZQ_SCREENSHOT_DIR) + "/tollan_label_printed_" + c.name;
    std::filesystem::create_directories(ZQ_SCREENSHOT_DIR);
    const Code code = ReadCode(pdf, png);
    EXPECT_TRUE(code.read.ok) << "the printed code does not read back; page in " << png << ".png";
    EXPECT_EQ(code.read.bytes, "ZQP2P-LABEL-0001");

    const std::vector<Word> words = WordsOf(pdf);
    std::vector<const Word*> firsts;
    double right = 0;  // of the lines beside the code
    for (const Line& line : c.lines) {
      const Word* first = Find(words, line.first);
      const Word* last = Find(words, line.last);
      ASSERT_NE(first, nullptr) << line.first;
      ASSERT_NE(last, nullptr) << line.last;
      EXPECT_NEAR(first->y0, last->y0, 0.5) << line.first << " is one line";
      firsts.push_back(first);
      if (line.id == IDC_PRN_CHECK_IP || line.id == IDC_PRN_CHECK_ACCOUNT) right = std::max(right, last->x1);
      // Below the serial-number line the code stands right of the lines.
      if (line.id == IDC_PRN_CHECK_SN && code.read.ok) {
        EXPECT_GE(code.where.GetTop(), last->y1 - 1);
      }
    }
    // One under the other at the same left edge, one step apart, as on the screen.
    for (size_t i = 1; i < firsts.size(); ++i) {
      EXPECT_NEAR(firsts[i]->x0, firsts[0]->x0, 0.5) << firsts[i]->text;
      EXPECT_GE(firsts[i]->y0, firsts[i - 1]->y1) << firsts[i]->text << " overlaps the line above";
      EXPECT_NEAR(firsts[i]->y0 - firsts[i - 1]->y0, firsts[1]->y0 - firsts[0]->y0, 0.5) << firsts[i]->text;
    }
    if (code.read.ok) {
      EXPECT_GE(code.where.GetLeft(), right - 1);
    }
  }
}

// What 打印机设置 chose is where the next prints start, not the defaults.
TEST_F(LabelPrintDialog, PaperAndOrientationChosenInSetupAreTheNextPrints) {
  Tick({IDC_PRN_CHECK_MAC});
  const PageSize before = PageSizeOf(PrintThroughDialog("default.pdf"));
  EXPECT_GT(before.height, before.width) << "the first print is on the default paper, upright";

  InputSteps setup(SetupSteps(dlg_.GetItem(IDC_PRN_SETUP)));
  ASSERT_TRUE(PumpUntil([&] { return setup.Finished(); }, 150000) && setup.Succeeded()) << "stuck at: " << setup.At();

  for (const char* file : {"after-setup.pdf", "next.pdf"}) {
    SCOPED_TRACE(file);
    const std::string pdf = PrintThroughDialog(file);
    const PageSize size = PageSizeOf(pdf);
    EXPECT_NEAR(size.width, 595.3, 1.0);  // A5 across: 210 x 148 mm
    EXPECT_NEAR(size.height, 419.5, 1.0);
    const Code code = ReadCode(pdf, dir_.File("page"));
    ASSERT_TRUE(code.read.ok);
    EXPECT_EQ(code.read.bytes, "ZQP2P-LABEL-0001");
    EXPECT_NE(Find(WordsOf(pdf), "MAC:"), nullptr);
  }
}

// Started from a desktop launcher the working folder is "/": "Print to File"
// proposes a file in the documents folder, then the one chosen last.
TEST_F(LabelPrintDialog, PrintToFileProposesTheDocumentsFolderThenTheLastChoice) {
  const std::string documents = dir_.File("documents 文档");
  zq_test::LauncherStart launcher(documents);

  std::string proposed;
  {
    InputSteps steps(ProposedFileSteps(dlg_.GetItem(IDC_PRN_PRINT), &proposed));
    EXPECT_TRUE(PumpUntil([&] { return steps.Finished(); }, 150000) && steps.Succeeded()) << "stuck at: " << steps.At();
  }
  EXPECT_EQ(std::filesystem::path(proposed).parent_path().string(), documents) << proposed;
  EXPECT_TRUE(boxes_.empty()) << "a cancelled print is no error";

  const std::string pdf = PrintThroughDialog("chosen.pdf");
  proposed.clear();
  {
    InputSteps steps(ProposedFileSteps(dlg_.GetItem(IDC_PRN_PRINT), &proposed));
    EXPECT_TRUE(PumpUntil([&] { return steps.Finished(); }, 150000) && steps.Succeeded()) << "stuck at: " << steps.At();
  }
  EXPECT_EQ(proposed, pdf);
}

// A PDF into a folder that cannot be written: the program's own box, in its
// language, says the print failed and why; the toolkit's box does not show.
TEST_F(LabelPrintDialog, FailedPrintSaysSoWithTheReason) {
  const std::string locked = folder_ + "/只读";
  std::filesystem::create_directories(locked);
  // Read-only for anyone, root included: its own file system, in this test's mount namespace.
  if (mount("tmpfs", locked.c_str(), "tmpfs", MS_RDONLY, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a read-only folder here";
  const std::string pdf = locked + "/label.pdf";
  Tick({IDC_PRN_CHECK_MAC});
  {
    InputSteps steps(PrintToFileSteps(dlg_.GetItem(IDC_PRN_PRINT), pdf));
    EXPECT_TRUE(PumpUntil([&] { return steps.Finished() && !boxes_.empty(); }, 150000) && steps.Succeeded())
        << "stuck at: " << steps.At();
  }
  bool toolkit_box = false;
  PumpUntil([&] { return (toolkit_box = ToolkitBoxShown()); }, 2000);
  // The next print proposes a file that can be written, not the one that failed.
  std::string proposed;
  {
    InputSteps steps(ProposedFileSteps(dlg_.GetItem(IDC_PRN_PRINT), &proposed));
    EXPECT_TRUE(PumpUntil([&] { return steps.Finished(); }, 150000) && steps.Succeeded()) << "stuck at: " << steps.At();
  }
  EXPECT_EQ(std::filesystem::path(proposed).parent_path().string(), zq::DocumentsFolder()) << proposed;
  umount2(locked.c_str(), MNT_DETACH);
  EXPECT_FALSE(toolkit_box) << "the toolkit's own box showed";
  ASSERT_EQ(boxes_.size(), 1u);
  ASSERT_FALSE(LangText("PRINT_FAILED"_key).empty()) << "the language files beside the program";
  const std::wstring& box = boxes_[0];
  EXPECT_EQ(box.rfind(LangText("CAPTION_ERROR"_key) + L"|" + LangText("PRINT_FAILED"_key) + L"\r\n", 0), 0u)
      << zq::WideToUtf8(box);
  EXPECT_NE(box.find(zq::Utf8ToWideLenient(std::strerror(EROFS))), std::wstring::npos) << zq::WideToUtf8(box);
  EXPECT_FALSE(std::filesystem::exists(pdf));
}

}  // namespace
}  // namespace tollan
