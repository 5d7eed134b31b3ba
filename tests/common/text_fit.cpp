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
      need = child->GetTextExtent(child->GetLabel()).x + 8;  // a little room inside the frame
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
