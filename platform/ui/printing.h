// Printing through wxWidgets' printing framework: the system print dialog,
// one page drawn by a callback, and the print setup dialog. Tests (and
// scripted runs) answer the dialog with a PDF file to print into instead.
// UI thread only.
#pragma once
#include <functional>
#include <string>

class wxDC;
class wxWindow;

namespace zq::ui {

// The page being printed: its device context and geometry in device pixels.
struct PrintPage {
  wxDC* dc = nullptr;
  int width = 0;  // printable area
  int height = 0;
  int printer_ppi_x = 0;
  int printer_ppi_y = 0;
  int screen_ppi_x = 0;
  int screen_ppi_y = 0;
};

// Shows the print dialog and prints one page of a job with that name.
// False when the dialog was cancelled or printing failed.
bool PrintOnePage(wxWindow* parent, const std::wstring& job_name, const std::function<void(const PrintPage&)>& draw);

// The system's printer setup (page setup) dialog. What it chooses (paper,
// orientation, printer), like what the print dialog chose, is where the next
// print starts, for the life of the program.
void ShowPrintSetup(wxWindow* parent);

// Prints one page to a PDF file (A4, 600 pixels per inch), no dialog.
bool PrintOnePageToPdf(const std::wstring& path, const std::wstring& job_name,
                       const std::function<void(const PrintPage&)>& draw);

struct PrintHooks {
  // Answers the print dialog: a PDF path to print into, or empty for Cancel.
  std::function<std::wstring(const std::wstring& job_name)> print_dialog;
  // Answers the setup dialog.
  std::function<void()> print_setup;
};
void SetPrintHooks(PrintHooks hooks);

}  // namespace zq::ui
