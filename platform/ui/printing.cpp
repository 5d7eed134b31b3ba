#include "platform/ui/printing.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/log.h>
#include <wx/print.h>
#include <wx/printdlg.h>
// after the framework's headers: it needs their configuration
#include <wx/dcgraph.h>
#include <wx/graphics.h>
#include <wx/gtk/print.h>

// after wx: the toolkit's print settings, the file "Print to File" writes
#include <gtk/gtk.h>

#include <cerrno>
#include <cstring>

#include "platform/codepage.h"
#include "platform/paths.h"

namespace zq::ui {
namespace {

PrintHooks& Hooks() {
  static PrintHooks hooks;
  return hooks;
}

// The printer, paper and orientation chosen last, in the print dialog or the
// print setup: the next dialog starts from them. Kept for the life of the
// program (never destroyed: it holds the toolkit's settings object).
wxPrintData& ChosenPrintData() {
  static wxPrintData* data = new wxPrintData;
  return *data;
}

class OnePagePrintout : public wxPrintout {
 public:
  OnePagePrintout(const std::wstring& title, const std::function<void(const PrintPage&)>& draw)
      : wxPrintout(title), draw_(draw) {}

  bool HasPage(int page) override { return page == 1; }
  void GetPageInfo(int* min_page, int* max_page, int* from, int* to) override {
    *min_page = *max_page = *from = *to = 1;
  }
  bool OnPrintPage(int) override {
    PrintPage page;
    page.dc = GetDC();
    if (page.dc == nullptr) return false;
    GetPageSizePixels(&page.width, &page.height);
    GetPPIPrinter(&page.printer_ppi_x, &page.printer_ppi_y);
    GetPPIScreen(&page.screen_ppi_x, &page.screen_ppi_y);
    draw_(page);
    return true;
  }

 private:
  const std::function<void(const PrintPage&)>& draw_;
};

// cairo's PDF surface, reached in the process wx already loaded it into.
struct CairoPdf {
  using Create = void* (*)(const char*, double, double);
  using Context = void* (*)(void*);
  using Scale = void (*)(void*, double, double);
  using Simple = void (*)(void*);
  using Status = int (*)(void*);
  Create create = reinterpret_cast<Create>(dlsym(RTLD_DEFAULT, "cairo_pdf_surface_create"));
  Context context = reinterpret_cast<Context>(dlsym(RTLD_DEFAULT, "cairo_create"));
  Scale scale = reinterpret_cast<Scale>(dlsym(RTLD_DEFAULT, "cairo_scale"));
  Simple show_page = reinterpret_cast<Simple>(dlsym(RTLD_DEFAULT, "cairo_show_page"));
  Simple destroy = reinterpret_cast<Simple>(dlsym(RTLD_DEFAULT, "cairo_destroy"));
  Simple finish = reinterpret_cast<Simple>(dlsym(RTLD_DEFAULT, "cairo_surface_finish"));
  Simple surface_destroy = reinterpret_cast<Simple>(dlsym(RTLD_DEFAULT, "cairo_surface_destroy"));
  Status status = reinterpret_cast<Status>(dlsym(RTLD_DEFAULT, "cairo_surface_status"));
  bool Ok() const { return create && context && scale && show_page && destroy && finish && surface_destroy && status; }
};

// Keeps what the toolkit logs while it prints: its own box would show it in
// English, without the program's caption, and often with the reason left out.
class KeptLog : public wxLog {
 public:
  KeptLog() : previous_(wxLog::SetActiveTarget(this)) {}
  ~KeptLog() override { wxLog::SetActiveTarget(previous_); }
  std::wstring Text() const { return text_; }

 protected:
  void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) override {
    if (level > wxLOG_Warning) return;
    if (!text_.empty()) text_ += L"\n";
    text_ += message.ToStdWstring();
  }

 private:
  wxLog* previous_;
  std::wstring text_;
};

std::wstring SystemText(int error) { return Utf8ToWideLenient(std::strerror(error)); }

// Why a file cannot be written at path, in the system's words; empty when it can.
std::wstring WhyNotWritable(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return SystemText(EISDIR);
    return access(path.c_str(), W_OK) == 0 ? L"" : SystemText(errno);
  }
  if (errno != ENOENT) return SystemText(errno);
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return access(folder.c_str(), W_OK | X_OK) == 0 ? L"" : SystemText(errno);
}

GtkPrintSettings* GtkSettingsOf(wxPrintData& data) {
  auto* native = dynamic_cast<wxGtkPrintNativeData*>(data.GetNativeData());
  return native != nullptr ? native->GetPrintConfig() : nullptr;
}

// The local file that "Print to File" writes, or empty.
std::string OutputFileOf(GtkPrintSettings* settings) {
  const char* uri = settings != nullptr ? gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI) : nullptr;
  if (uri == nullptr) return {};
  char* file = g_filename_from_uri(uri, nullptr, nullptr);
  std::string path = file != nullptr ? file : "";
  g_free(file);
  return path;
}

// Without an output file in the settings GTK proposes one in the working
// folder; a file chosen before is kept while it can be written (one that a
// print failed to write is not proposed again).
void ProposeOutputFile(wxPrintData& data) {
  GtkPrintSettings* settings = GtkSettingsOf(data);
  if (settings == nullptr) return;
  const std::string chosen = OutputFileOf(settings);
  const size_t slash = chosen.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && FolderExists(chosen.substr(0, slash)) &&
      WhyNotWritable(chosen).empty())
    return;
  const std::string proposed = DocumentsFolder() + "/output.pdf";
  char* uri = g_filename_to_uri(proposed.c_str(), nullptr, nullptr);
  if (uri != nullptr) gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
}

// The reason a print failed: the toolkit's, else what keeps the output file
// from being written, else the toolkit's words with nothing more.
std::wstring FailureReason(const std::wstring& logged, GtkPrintSettings* settings) {
  // The toolkit's text is "<its own lead-in>: <reason>"; the lead-in goes, the program says it.
  std::wstring reason = logged;
  const size_t colon = reason.find(L": ");
  if (colon != std::wstring::npos) reason = reason.substr(colon + 2);
  while (!reason.empty() && (reason.back() == L' ' || reason.back() == L'\n')) reason.pop_back();
  if (!reason.empty() && reason != L"???") return reason;
  const std::string file = OutputFileOf(settings);
  const std::wstring why = file.empty() ? L"" : WhyNotWritable(file);
  if (!why.empty()) return Utf8ToWideLenient(file) + L": " + why;
  return logged;
}

}  // namespace

void SetPrintHooks(PrintHooks hooks) { Hooks() = std::move(hooks); }

PrintOutcome PrintOnePage(wxWindow* parent, const std::wstring& job_name,
                          const std::function<void(const PrintPage&)>& draw) {
  if (Hooks().print_dialog) {
    const std::wstring path = Hooks().print_dialog(job_name);
    if (path.empty()) return {PrintOutcome::kCancelled, L""};
    const std::wstring why = WhyNotWritable(WideToUtf8(path));
    if (!why.empty()) return {PrintOutcome::kFailed, path + L": " + why};
    if (PrintOnePageToPdf(path, job_name, draw)) return {PrintOutcome::kPrinted, L""};
    return {PrintOutcome::kFailed, path};
  }
  wxPrintDialogData data(ChosenPrintData());
  data.EnableSelection(true);
  data.EnablePageNumbers(false);
  ProposeOutputFile(data.GetPrintData());
  wxPrinter printer(&data);
  OnePagePrintout printout(job_name, draw);
  bool printed = false;
  std::wstring logged;
  {
    KeptLog log;
    printed = printer.Print(parent, &printout, true);
    logged = log.Text();
  }
  if (!printed) {
    if (wxPrinter::GetLastError() == wxPRINTER_CANCELLED) return {PrintOutcome::kCancelled, L""};
    // The settings the dialog chose, the output file among them, are shared by every copy.
    return {PrintOutcome::kFailed, FailureReason(logged, GtkSettingsOf(printer.GetPrintDialogData().GetPrintData()))};
  }
  // The dialog wrote its choices into the settings the copies share; read them back.
  wxPrintData chosen = printer.GetPrintDialogData().GetPrintData();
  chosen.ConvertFromNative();
  ChosenPrintData() = chosen;
  return {PrintOutcome::kPrinted, L""};
}

void ShowPrintSetup(wxWindow* parent) {
  if (Hooks().print_setup) {
    Hooks().print_setup();
    return;
  }
  wxPageSetupDialogData data(ChosenPrintData());
  wxPageSetupDialog dialog(parent, &data);
  if (dialog.ShowModal() == wxID_OK) ChosenPrintData() = dialog.GetPageSetupDialogData().GetPrintData();
}

bool PrintOnePageToPdf(const std::wstring& path, const std::wstring& job_name,
                       const std::function<void(const PrintPage&)>& draw) {
  static const CairoPdf cairo;
  wxGraphicsRenderer* renderer = wxGraphicsRenderer::GetCairoRenderer();
  if (!cairo.Ok() || renderer == nullptr) return false;
  constexpr int kPpi = 600;
  constexpr double kWidthPt = 595.28, kHeightPt = 841.89;  // A4
  void* surface = cairo.create(wxString(path).utf8_str(), kWidthPt, kHeightPt);
  void* cr = cairo.context(surface);
  cairo.scale(cr, 72.0 / kPpi, 72.0 / kPpi);
  bool ok = false;
  {
    wxGCDC dc(renderer->CreateContextFromNativeContext(cr));
    OnePagePrintout printout(job_name, draw);
    const int width = static_cast<int>(kWidthPt * kPpi / 72), height = static_cast<int>(kHeightPt * kPpi / 72);
    wxSize screen = wxGetDisplayPPI();
    printout.SetDC(&dc);
    printout.SetPPIScreen(screen.x, screen.y);
    printout.SetPPIPrinter(kPpi, kPpi);
    printout.SetPageSizePixels(width, height);
    printout.SetPaperRectPixels(wxRect(0, 0, width, height));
    printout.SetPageSizeMM(210, 297);
    printout.OnPreparePrinting();
    printout.OnBeginPrinting();
    if (printout.OnBeginDocument(1, 1)) {
      ok = printout.OnPrintPage(1);
      printout.OnEndDocument();
    }
    printout.OnEndPrinting();
    printout.SetDC(nullptr);
  }
  cairo.show_page(cr);
  cairo.destroy(cr);
  cairo.finish(surface);
  ok = ok && cairo.status(surface) == 0;
  cairo.surface_destroy(surface);
  return ok;
}

}  // namespace zq::ui
