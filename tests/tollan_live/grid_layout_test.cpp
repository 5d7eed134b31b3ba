/*
 * Checks the calculations behind the video grid with plain numbers, without opening a window: cell
 * rectangles, permitted grid sizes, the choice of a cell for a new picture, pointer zones within a
 * cell and the packing of a record request. The tests share nothing. Only the cell picker carries
 * state from one call to the next, so the order of its calls matters.
 */
#include <gtest/gtest.h>

#include "tollan/live/grid_layout.h"

namespace tollan {
namespace {

// 803 / 5 is 160 with 3 left over, so the last column is 163 wide; 601 / 4 is 150 with 1 left
// over, so the last row is 151 high.
TEST(GridLayout, RemaindersGoToLastColumnAndRow) {
  auto cells = LayoutGridCells(803, 601, 4, 5);
  ASSERT_EQ(cells.size(), 20u);
  EXPECT_EQ(cells[0].right - cells[0].left, 160);
  EXPECT_EQ(cells[0].bottom - cells[0].top, 150);
  EXPECT_EQ(cells[4].right - cells[4].left, 163);  // fifth column
  EXPECT_EQ(cells[4].right, 803);
  EXPECT_EQ(cells[15].bottom - cells[15].top, 151);  // fourth row
  EXPECT_EQ(cells[19].right, 803);
  EXPECT_EQ(cells[19].bottom, 601);
  // Row-major order: cell 6 is row 1, column 1.
  EXPECT_EQ(cells[6].left, 160);
  EXPECT_EQ(cells[6].top, 150);
}

TEST(GridLayout, RefusesMoreThan64CellsAndEmptyGrids) {
  EXPECT_TRUE(LayoutGridCells(800, 600, 9, 8).empty());
  EXPECT_TRUE(LayoutGridCells(800, 600, 0, 3).empty());
  EXPECT_EQ(LayoutGridCells(800, 600, 8, 8).size(), 64u);
  // Sizes whose cell count overflows an int are refused, not laid out.
  EXPECT_TRUE(LayoutGridCells(800, 600, 46341, 46341).empty());
  // This product is 2^32, which wraps to 0 in 32 bits, and the next one wraps to -2; an upper
  // limit applied to the wrapped value would let both through.
  EXPECT_TRUE(LayoutGridCells(800, 600, 65536, 65536).empty());
  EXPECT_TRUE(LayoutGridCells(800, 600, 2147483647, 2).empty());
  auto tiny = LayoutGridCells(0, 0, 2, 2);
  ASSERT_EQ(tiny.size(), 4u);
  EXPECT_EQ(tiny[3].right, 0);
}

// Zero is a valid size here, though LayoutGridCells makes no cells of it. 65 x 0 is refused
// although its product is 0, so each side is limited as well as the product.
TEST(GridLayout, GridSizes) {
  struct Case {
    int rows, cols;
    bool shown;
  };
  const Case cases[] = {{0, 0, true},           {1, 1, true},          {4, 5, true},          {8, 8, true},
                        {0, 64, true},          {64, 1, true},         {65, 0, false},        {9, 8, false},
                        {-1, -1, false},        {-2, 3, false},        {46341, 46341, false}, {65536, 65536, false},
                        {2147483647, 0, false}, {0, 2147483647, false}};
  for (const Case& c : cases) EXPECT_EQ(IsGridSize(c.rows, c.cols), c.shown) << c.rows << " x " << c.cols;
}

// Finding a free cell does not move the counter: after the pick of cell 1, the first pick with all
// cells taken still starts at 0.
TEST(FreeCell, FirstFreeElseRotatingCounterOverShownCells) {
  FreeCellPicker picker;
  bool occ[4] = {true, false, true, false};
  EXPECT_EQ(picker.Pick(4, [&](int i) { return occ[i]; }), 1);
  auto all = [](int) { return true; };
  EXPECT_EQ(picker.Pick(4, all), 0);
  EXPECT_EQ(picker.Pick(4, all), 1);
  EXPECT_EQ(picker.Pick(4, all), 2);
  EXPECT_EQ(picker.Pick(4, all), 3);
  EXPECT_EQ(picker.Pick(4, all), 0);
  // After shrinking to 1 x 1 the counter must stay inside the shown cells.
  EXPECT_EQ(picker.Pick(1, all), 0);
  EXPECT_EQ(picker.Pick(1, all), 0);
  EXPECT_EQ(picker.Pick(0, all), -1);
}

// The border bands are x below 150 or above 250 and y below 125 or above 175. The cell's left and
// right edges, and a point exactly on the quarter lines such as (150,125), give no zone.
TEST(PtzZone, ZoneTable) {
  RECT cell{100, 100, 300, 200};  // 200 x 100: quarters 50 and 25
  struct Case {
    int x, y, code, cursor;
  } cases[] = {
      {200, 110, 17, 135}, {200, 190, 18, 136}, {110, 150, 19, 133}, {290, 150, 20, 134},
      {110, 110, 21, 137}, {290, 110, 22, 139}, {110, 190, 23, 138}, {290, 190, 24, 140},
      {200, 150, 0, 0},    {100, 150, 0, 0},    {300, 150, 0, 0},    {150, 125, 0, 0},
  };
  for (const auto& c : cases) {
    PtzZone z = PtzZoneAt(cell, c.x, c.y);
    EXPECT_EQ(z.ptz_code, c.code) << c.x << "," << c.y;
    EXPECT_EQ(z.cursor_id, c.cursor) << c.x << "," << c.y;
  }
}

// The first argument starts at bit 16, so 2 gives 0x20000; the other two occupy bits 0 and 8.
TEST(RecordRequest, WordLayout) {
  EXPECT_EQ(RecordRequestWord(2, 0, 0), 0x20000u);
  EXPECT_EQ(RecordRequestWord(0, 1, 1), 0x101u);
}

}  // namespace
}  // namespace tollan
