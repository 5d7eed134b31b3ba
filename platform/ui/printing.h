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

// How a print ended. A failure carries the reason as the system gave it (or as
// it was found): the toolkit's own message box is not shown, the caller says so
// in the program's words.
struct PrintOutcome {
  enum Kind { kPrinted, kCancelled, kFailed } kind = kCancelled;
  std::wstring reason;
};

// Shows the print dialog and prints one page of a job with that name. The
// dialog's "Print to File" proposes the file chosen there last, else one in the
// documents folder.
PrintOutcome PrintOnePage(wxWindow* parent, const std::wstring& job_name,
                          const std::function<void(const PrintPage&)>& draw);

// The system's printer setup (page setup) dialog. What it chooses (paper,
// orientation, printer), like what the print dialog chose, is where the next
// print starts, for the life of the program.
void ShowPrintSetup(wxWindow* parent);

// Prints one page to a PDF file (A4, 600 pixels per inch), no dialog.
bool PrintOnePageToPdf(const std::wstring& path, const std::wstring& job_name,
                       const std::function<void(const PrintPage&)>& draw);

struct PrintHooks {
  // Answers the print dialog: a PDF path to print into, or empty for Cancel.
  // A path that cannot be written is a failed print, as from the dialog.
  std::function<std::wstring(const std::wstring& job_name)> print_dialog;
  // Answers the setup dialog.
  std::function<void()> print_setup;
};
void SetPrintHooks(PrintHooks hooks);

}  // namespace zq::ui
