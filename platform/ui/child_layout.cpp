#include "platform/ui/child_layout.h"

#include <gtk/gtk.h>
#include <wx/window.h>

namespace zq::ui {

void ApplyChildPlaces(wxWindow* parent) {
  GtkWidget* widget = parent != nullptr ? parent->GetHandle() : nullptr;
  if (widget == nullptr || !gtk_widget_get_mapped(widget)) return;  // the first pass on mapping places them
  GtkAllocation place;
  gtk_widget_get_allocation(widget, &place);
  if (place.width <= 1 || place.height <= 1) return;  // not laid out yet: the pending pass will do it
  // The parent keeps its position and takes the size it was given; allocating
  // it again hands every shown child its own place.
  const wxSize size = parent->GetSize();
  place.width = size.x;
  place.height = size.y;
  gtk_widget_queue_allocate(widget);
  gtk_widget_get_preferred_size(widget, nullptr, nullptr);
  gtk_widget_size_allocate(widget, &place);
}

}  // namespace zq::ui
