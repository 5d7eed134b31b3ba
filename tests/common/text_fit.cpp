#include "tests/common/text_fit.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <functional>

// After wx: the toolkit's own measure of its buttons.
#include <gtk/gtk.h>

namespace zq::testing {
namespace {

std::string Finding(const wxString& text, int need, int has) {
  return text.utf8_string() + ": needs " + std::to_string(need) + ", has " + std::to_string(has);
}

// Calls visit for every shown window inside window, panels included, other
// top-level windows (dialogs it owns) left out.
void ForEachShownChild(const wxWindow* window, const std::function<void(wxWindow*)>& visit) {
  for (wxWindow* child : window->GetChildren()) {
    if (!child->IsShown() || child->IsTopLevel()) continue;
    visit(child);
    ForEachShownChild(child, visit);
  }
}

// The width the toolkit's button needs to show its caption whole: the text as
// its label lays it out (font, lines) in the room inside the button's frame and
// padding as its style has them. A caption in more lines than that room holds
// counts as cut too, reported by the width it would need on one line.
int ButtonNeeds(const wxWindow* button) {
  auto* widget = static_cast<GtkWidget*>(button->GetHandle());
  GtkWidget* child = GTK_IS_BIN(widget) ? gtk_bin_get_child(GTK_BIN(widget)) : nullptr;
  if (child == nullptr || !GTK_IS_LABEL(child)) return button->GetTextExtent(button->GetLabel()).x + 20;
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  const GtkStateFlags state = gtk_style_context_get_state(style);
  GtkBorder padding{}, border{};
  gtk_style_context_get_padding(style, state, &padding);
  gtk_style_context_get_border(style, state, &border);
  const wxSize size = button->GetSize();
  const int frame_x = padding.left + padding.right + border.left + border.right;
  const int room_y = size.y - padding.top - padding.bottom - border.top - border.bottom;
  PangoLayout* layout = pango_layout_copy(gtk_label_get_layout(GTK_LABEL(child)));
  pango_layout_set_width(layout, gtk_label_get_line_wrap(GTK_LABEL(child)) ? (size.x - frame_x) * PANGO_SCALE : -1);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  if (height > room_y) {
    pango_layout_set_width(layout, -1);
    pango_layout_get_pixel_size(layout, &width, &height);
    width = std::max(width + frame_x, size.x + 1 - frame_x);
  }
  g_object_unref(layout);
  return width + frame_x;
}

}  // namespace

std::vector<std::string> ClippedCaptions(const wxWindow* window) {
  std::vector<std::string> clipped;
  ForEachShownChild(window, [&](wxWindow* child) {
    if (child->GetLabel().empty()) return;
    int need = 0;
    if (dynamic_cast<wxCheckBox*>(child) || dynamic_cast<wxRadioButton*>(child)) {
      need = child->GetBestSize().x;  // the indicator included
    } else if (dynamic_cast<wxStaticText*>(child)) {
      need = child->GetTextExtent(child->GetLabel()).x;
    } else if (dynamic_cast<wxButton*>(child)) {
      need = ButtonNeeds(child);
    } else if (wxString(child->GetClassInfo()->GetClassName()) == "wxControl") {
      // A control that draws its caption itself (the flat buttons): inside a one-pixel frame.
      need = child->GetTextExtent(child->GetLabel()).x + 4;
    } else {
      return;
    }
    if (need > child->GetSize().x) clipped.push_back(Finding(child->GetLabel(), need, child->GetSize().x));
  });
  return clipped;
}

std::vector<std::string> ClippedListEntries(const wxWindow* window, const std::vector<const wxWindow*>& skip) {
  std::vector<std::string> clipped;
  ForEachShownChild(window, [&](wxWindow* child) {
    if (std::find(skip.begin(), skip.end(), child) != skip.end()) return;
    auto* list = dynamic_cast<wxChoice*>(child);
    auto* combo = dynamic_cast<wxComboBox*>(child);
    wxControl* control = list ? static_cast<wxControl*>(list) : combo;
    wxItemContainer* items = list ? static_cast<wxItemContainer*>(list) : combo;
    if (control == nullptr) return;
    for (unsigned i = 0; i < items->GetCount(); ++i) {
      const wxString entry = items->GetString(i);
      // The frame, the arrow and the margins the toolkit puts around the text.
      int need = control->GetSizeFromTextSize(control->GetTextExtent(entry).x).x;
      if (need > child->GetSize().x) clipped.push_back(Finding(entry, need, child->GetSize().x));
    }
  });
  return clipped;
}

}  // namespace zq::testing
