// The grid sizes the preview can show; the settings file is held to them too.
#pragma once

namespace tollan {

constexpr int kGridCellCount = 64;

// Whether rows x cols is a grid the preview can show: neither negative, at
// most kGridCellCount cells in all (0 rows or columns: closed). Each side is
// bounded before the product is taken, so no size overflows it.
constexpr bool IsGridSize(int rows, int cols) {
  return rows >= 0 && cols >= 0 && rows <= kGridCellCount && cols <= kGridCellCount && rows * cols <= kGridCellCount;
}

}  // namespace tollan
