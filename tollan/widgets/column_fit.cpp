/*
 * Widens a column to the wider of its two texts, measured in the list's font, plus margins and, in
 * the first column, the check box; it never narrows one.
 */
#include "tollan/widgets/column_fit.h"

#include <wx/dc.h>
#include <wx/renderer.h>
#include <wx/window.h>

#include <algorithm>

namespace tollan {
namespace {

constexpr int kCellPadding = 16;  // the list's margins on both sides of a cell's text

}  // namespace

int FitColumnWidth(const wxWindow* list, int width, const std::wstring& heading, const std::wstring& usual_content,
                   bool first_column) {
  if (width <= 0 || list == nullptr) return width;
  int extra = kCellPadding;
  if (first_column) {
    extra += wxRendererNative::Get().GetCheckBoxSize(const_cast<wxWindow*>(list)).x + 8;
  }
  int text = std::max(list->GetTextExtent(heading).x, list->GetTextExtent(usual_content).x);
  // Outside the first column, width 80 with a 90-pixel text gives 106.
  return std::max(width, text + extra);
}

}  // namespace tollan
