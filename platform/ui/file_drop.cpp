#include "platform/ui/file_drop.h"

#include <wx/dnd.h>
#include <wx/textctrl.h>
#include <wx/window.h>

// After wx: GTK for the text boxes' own drop sites.
#include <gtk/gtk.h>

namespace zq::ui {
namespace {

class FileDrop : public wxFileDropTarget {
 public:
  explicit FileDrop(std::function<void(const std::wstring&)> on_drop) : on_drop_(std::move(on_drop)) {}
  bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
    if (names.empty()) return false;
    on_drop_(names[0].ToStdWstring());
    return true;
  }

 private:
  std::function<void(const std::wstring&)> on_drop_;
};

// A box that is no drop site passes the drag on to the nearest window above it that is one.
void UnsetTextDropSites(wxWindow* window) {
  for (wxWindow* child : window->GetChildren()) {
    if (dynamic_cast<wxTextCtrl*>(child) != nullptr) {
      GtkWidget* widget = static_cast<GtkWidget*>(child->GetHandle());
      if (GTK_IS_SCROLLED_WINDOW(widget)) widget = gtk_bin_get_child(GTK_BIN(widget));  // a multi-line box's view
      if (widget != nullptr) gtk_drag_dest_unset(widget);
    }
    UnsetTextDropSites(child);
  }
}

}  // namespace

void AcceptDroppedFiles(wxWindow* window, std::function<void(const std::wstring& path)> on_drop) {
  window->SetDropTarget(new FileDrop(std::move(on_drop)));
  UnsetTextDropSites(window);
}

}  // namespace zq::ui
