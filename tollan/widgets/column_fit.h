// Device-list column widths at the list's own font: the geometry's width
// (in pixels, made for a smaller face), widened when the heading or the
// column's usual content would not show whole.
//
// Threads: UI thread only.
#pragma once
#include <string>

class wxWindow;

namespace tollan {

// width 0 (a hidden column) stays 0. first_column: the row's check box shares it.
int FitColumnWidth(const wxWindow* list, int width, const std::wstring& heading, const std::wstring& usual_content,
                   bool first_column);

}  // namespace tollan
