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

// Which focus the person chose. A window gives its first control the focus when
// it opens; that control has not been chosen, and a wheel turn meant for the
// pane must not change it. The toolkit's focus widget of a window carries a
// mark: set when the focus came to it during the person's key press or click in
// that window (Tab, arrows, a click), or when the person clicks it while it has
// the focus; cleared when the focus moves to it any other way.
constexpr char kChosenMark[] = "zq-focus-chosen";

void MarkChosen(GtkWidget* widget, bool chosen) {
  g_object_set_data(G_OBJECT(widget), kChosenMark, chosen ? GINT_TO_POINTER(1) : nullptr);
}

// Whether the toolkit is handling a key press or a click of the person in window now.
bool PersonActsIn(GtkWindow* window) {
  GdkEvent* event = gtk_get_current_event();
  if (event == nullptr) return false;
  const GdkEventType type = event->type;
  GtkWidget* widget = gtk_get_event_widget(event);
  gdk_event_free(event);
  return (type == GDK_KEY_PRESS || type == GDK_BUTTON_PRESS) && widget != nullptr &&
         gtk_widget_get_toplevel(widget) == GTK_WIDGET(window);
}

// GtkWindow::set-focus, before the window takes the new focus widget.
gboolean OnSetFocus(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
  if (count < 2) return TRUE;
  auto* window = GTK_WINDOW(g_value_get_object(&params[0]));
  auto* focus = static_cast<GtkWidget*>(g_value_get_object(&params[1]));
  if (window == nullptr || focus == nullptr) return TRUE;
  const bool by_person = PersonActsIn(window);
  // The window taking back the focus it had (activation) keeps the old mark.
  if (by_person || gtk_window_get_focus(window) != focus) MarkChosen(focus, by_person);
  return TRUE;
}

// GtkWidget::button-press-event, from the pressed widget up: a click on the
// control that has the focus already chooses it.
gboolean OnButtonPress(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
  if (count < 2) return TRUE;
  auto* event = static_cast<GdkEvent*>(g_value_get_boxed(&params[1]));
  GtkWidget* pressed = event != nullptr ? gtk_get_event_widget(event) : nullptr;
  GtkWidget* top = pressed != nullptr ? gtk_widget_get_toplevel(pressed) : nullptr;
  GtkWidget* focus = top != nullptr && GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
  if (focus != nullptr && (pressed == focus || gtk_widget_is_ancestor(pressed, focus))) MarkChosen(focus, true);
  return TRUE;
}

void WatchChosenFocus() {
  static bool watching = false;
  if (watching) return;
  watching = true;
  // The classes hold their signals once they are loaded.
  g_type_class_ref(GTK_TYPE_WINDOW);
  g_type_class_ref(GTK_TYPE_WIDGET);
  g_signal_add_emission_hook(g_signal_lookup("set-focus", GTK_TYPE_WINDOW), 0, OnSetFocus, nullptr, nullptr);
  g_signal_add_emission_hook(g_signal_lookup("button-press-event", GTK_TYPE_WIDGET), 0, OnButtonPress, nullptr,
                             nullptr);
}

// The keyboard focus, chosen by the person, on the control or on a part of it
// (a list's button).
bool HoldsChosenFocus(const wxWindow* control) {
  auto* widget = static_cast<GtkWidget*>(control->GetHandle());
  GtkWidget* top = widget ? gtk_widget_get_toplevel(widget) : nullptr;
  GtkWidget* focus = top && GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
  if (focus == nullptr || !gtk_widget_has_focus(focus) || g_object_get_data(G_OBJECT(focus), kChosenMark) == nullptr)
    return false;
  if (focus == widget || gtk_widget_is_ancestor(focus, widget)) return true;
  for (const wxWindow* w = wxWindow::FindFocus(); w != nullptr; w = w->GetParent())
    if (w == control) return true;
  return false;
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
    if (use == WheelUse::OwnScroll || (use == WheelUse::Value && HoldsChosenFocus(control))) {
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
  WatchChosenFocus();
  int rest_x = 0, rest_y = 0;
  pane->Bind(wxEVT_MOUSEWHEEL, [pane, rest_x, rest_y](wxMouseEvent& event) mutable {
    const bool sideways = event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL;
    Step(pane, sideways, event.GetWheelRotation(), event.GetWheelDelta(), sideways ? &rest_x : &rest_y);
  });
}

void RouteWheelToPane(wxWindow* control, wxScrolledWindow* pane) {
  WatchChosenFocus();
  Route(control, control, UseOf(control), pane);
}

}  // namespace zq::ui
