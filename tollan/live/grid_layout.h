// Pure rules of the preview grid: cell rectangles, the free-cell choice and
// the PTZ code of a press inside a cell. No window is touched here.
#pragma once
#include <vector>

#include "platform/win32/types.h"
#include "tollan/base/grid_size.h"

namespace tollan {

// Rectangles of rows x cols cells covering a width x height client area row by
// row; the last column and the last row take the remainders.
std::vector<RECT> LayoutGridCells(int width, int height, int rows, int cols);

// Chooses the cell for a new preview: the first free one among the shown
// cells, else a rotating counter over the shown cells (the new preview then
// replaces that cell's session). The counter never hands out a hidden cell,
// also after the grid shrank: a preview started there would play unseen.
class FreeCellPicker {
 public:
  // occupied(i) tells whether cell i holds a session.
  template <typename Occupied>
  int Pick(int shown_cells, Occupied occupied) {
    if (shown_cells <= 0) return -1;
    for (int i = 0; i < shown_cells && i < kGridCellCount; ++i)
      if (!occupied(i)) return i;
    // Taken among the shown cells: after the grid shrank, a preview replacing
    // a hidden cell's would play where nobody sees it.
    int cell = next_ % shown_cells;
    next_ = (cell + 1) % shown_cells;
    return cell;
  }

 private:
  int next_ = 0;
};

// Edge zones of a cell: a quarter of its width or height on each side.
struct PtzZone {
  int ptz_code;   // 0 in the middle
  int cursor_id;  // 0 in the middle
};
// x, y in the same coordinates as the cell rectangle.
PtzZone PtzZoneAt(const RECT& cell, int x, int y);

constexpr int kPtzZoomIn = 11;
constexpr int kPtzZoomOut = 12;
constexpr int kPtzStop = 26;
constexpr int kCursorZoomIn = 141;
constexpr int kCursorZoomOut = 142;

// The request word of the cell's record commands: kind << 16 | timeLapse << 8 | start.
constexpr unsigned RecordRequestWord(unsigned kind, unsigned time_lapse, unsigned start) {
  return kind << 16 | time_lapse << 8 | start;
}

}  // namespace tollan
