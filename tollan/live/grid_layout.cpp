/*
 * Splits a client area into cell rectangles and maps a point inside one cell to a PTZ code and
 * cursor id, keeping no state between calls.
 */
#include "tollan/live/grid_layout.h"

namespace tollan {

std::vector<RECT> LayoutGridCells(int width, int height, int rows, int cols) {
  std::vector<RECT> cells;
  if (rows <= 0 || cols <= 0 || !IsGridSize(rows, cols)) return cells;
  int cw = width > 0 ? width / cols : 0;
  int ch = height > 0 ? height / rows : 0;
  int extra_w = width > 0 ? width % cols : 0;
  int extra_h = height > 0 ? height % rows : 0;
  cells.reserve(rows * cols);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      RECT rc{c * cw, r * ch, c * cw + cw, r * ch + ch};
      // Width 100 in 3 columns gives cells of 33; the last starts at 66 and the remainder of 1
      // stretches it to 100.
      if (c == cols - 1) rc.right += extra_w;
      if (r == rows - 1) rc.bottom += extra_h;
      cells.push_back(rc);
    }
  }
  return cells;
}

PtzZone PtzZoneAt(const RECT& cell, int x, int y) {
  if (x <= cell.left || x >= cell.right || y <= cell.top || y >= cell.bottom) return {0, 0};
  int qw = (cell.right - cell.left) / 4;
  int qh = (cell.bottom - cell.top) / 4;
  bool left = x < cell.left + qw;
  bool right = x > cell.right - qw;
  bool top = y < cell.top + qh;
  bool bottom = y > cell.bottom - qh;
  // Corners go first, since a corner point also passes both edge tests. In a cell from 0 to 100, x
  // below 25 is left, above 75 right.
  if (top && left) return {21, 137};
  if (top && right) return {22, 139};
  if (bottom && left) return {23, 138};
  if (bottom && right) return {24, 140};
  if (top) return {17, 135};
  if (bottom) return {18, 136};
  if (left) return {19, 133};
  if (right) return {20, 134};
  return {0, 0};
}

}  // namespace tollan
