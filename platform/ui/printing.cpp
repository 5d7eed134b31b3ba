#include "platform/ui/printing.h"

#include <dlfcn.h>
#include <wx/print.h>
#include <wx/printdlg.h>
// after the framework's headers: it needs their configuration
#include <wx/dcgraph.h>
#include <wx/graphics.h>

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

}  // namespace

void SetPrintHooks(PrintHooks hooks) { Hooks() = std::move(hooks); }

bool PrintOnePage(wxWindow* parent, const std::wstring& job_name, const std::function<void(const PrintPage&)>& draw) {
  if (Hooks().print_dialog) {
    std::wstring path = Hooks().print_dialog(job_name);
    return !path.empty() && PrintOnePageToPdf(path, job_name, draw);
  }
  wxPrintDialogData data(ChosenPrintData());
  data.EnableSelection(true);
  data.EnablePageNumbers(false);
  wxPrinter printer(&data);
  OnePagePrintout printout(job_name, draw);
  if (!printer.Print(parent, &printout, true)) return false;
  // The dialog wrote its choices into the settings the copies share; read them back.
  wxPrintData chosen = printer.GetPrintDialogData().GetPrintData();
  chosen.ConvertFromNative();
  ChosenPrintData() = chosen;
  return true;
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
