#include "platform/ui/pane_wheel.h"

#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/datectrl.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/scrolbar.h>
#include <wx/scrolwin.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>

#include <algorithm>

// After wx: the toolkit's own focus, which also knows the parts inside a control.
#include <gtk/gtk.h>

namespace zq::ui {
namespace {

enum class WheelUse {
  Value,      // the wheel changes what the control holds
  OwnScroll,  // the wheel moves the control's own content
  None,
};

WheelUse UseOf(wxWindow* control) {
  if (dynamic_cast<wxSlider*>(control) || dynamic_cast<wxChoice*>(control) || dynamic_cast<wxComboBox*>(control) ||
      dynamic_cast<wxSpinCtrl*>(control) || dynamic_cast<wxSpinCtrlDouble*>(control) ||
      dynamic_cast<wxSpinButton*>(control) || dynamic_cast<wxTimePickerCtrl*>(control) ||
      dynamic_cast<wxDatePickerCtrl*>(control) || dynamic_cast<wxScrollBar*>(control))
    return WheelUse::Value;
  auto* text = dynamic_cast<wxTextCtrl*>(control);
  if ((text && text->IsMultiLine()) || dynamic_cast<wxListCtrl*>(control) || dynamic_cast<wxListBox*>(control))
    return WheelUse::OwnScroll;
  return WheelUse::None;
}

// The keyboard focus on the control or on a part of it (a list's button).
bool HoldsFocus(const wxWindow* control) {
  for (const wxWindow* w = wxWindow::FindFocus(); w != nullptr; w = w->GetParent())
    if (w == control) return true;
  auto* widget = static_cast<GtkWidget*>(control->GetHandle());
  GtkWidget* top = widget ? gtk_widget_get_toplevel(widget) : nullptr;
  GtkWidget* focus = top && GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
  return focus != nullptr && gtk_widget_has_focus(focus) && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

// Moves the pane by whole notches of the turns summed in *rest (in wheel units).
void Step(wxScrolledWindow* pane, bool sideways, int rotation, int delta, int* rest) {
  if (delta <= 0) delta = 120;
  *rest += rotation;
  const int notches = *rest / delta;
  *rest -= notches * delta;
  if (notches == 0) return;
  const wxSize client = pane->GetClientSize();
  int unit_x = 1, unit_y = 1;
  pane->GetScrollPixelsPerUnit(&unit_x, &unit_y);
  const int unit = std::max(1, sideways ? unit_x : unit_y);
  const int page = std::max(1, (sideways ? client.x : client.y) / 4);
  // A forward turn (positive) goes up; sideways, a positive turn goes right.
  const int units = std::max(1, page / unit) * (sideways ? notches : -notches);
  int x = 0, y = 0;
  pane->GetViewStart(&x, &y);
  // Scroll clamps to the virtual size.
  if (sideways) {
    pane->Scroll(std::max(0, x + units), -1);
  } else {
    pane->Scroll(-1, std::max(0, y + units));
  }
}

void Route(wxWindow* window, wxWindow* control, WheelUse use, wxScrolledWindow* pane) {
  window->Bind(wxEVT_MOUSEWHEEL, [control, use, pane](wxMouseEvent& event) {
    if (use == WheelUse::OwnScroll || (use == WheelUse::Value && HoldsFocus(control))) {
      event.Skip();
      return;
    }
    // Not skipped: the toolkit's own handling (a new value) does not run.
    wxMouseEvent copy(event);
    copy.SetEventObject(pane);
    pane->GetEventHandler()->ProcessEvent(copy);
  });
  for (wxWindow* child : window->GetChildren()) Route(child, control, use, pane);
}

}  // namespace

void ScrollPaneByWheel(wxScrolledWindow* pane) {
  int rest_x = 0, rest_y = 0;
  pane->Bind(wxEVT_MOUSEWHEEL, [pane, rest_x, rest_y](wxMouseEvent& event) mutable {
    const bool sideways = event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL;
    Step(pane, sideways, event.GetWheelRotation(), event.GetWheelDelta(), sideways ? &rest_x : &rest_y);
  });
}

void RouteWheelToPane(wxWindow* control, wxScrolledWindow* pane) { Route(control, control, UseOf(control), pane); }

}  // namespace zq::ui
