/*
 * Holds one string of cells that the host sets whole, the mouse edits and the drawing code reads
 * through a copy. A press records the start point and the string as it was; later moves and the
 * release go through ApplyDrag, which works the cells out afresh from that record, so no edit
 * builds on an earlier move. Every stored change raises version_, by which a reader can tell that
 * its outlines are stale. OnMouse must not hold the lock when it calls ApplyDrag, because both
 * take the same non-recursive mutex.
 */
#include "korvane/render/motion_grid.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "korvane/debug_log.h"

namespace korvane {

namespace {
constexpr uint8_t kLuma = 40, kV = 239, kU = 109;
constexpr unsigned kMouseMove = 512, kButtonDown = 513, kButtonUp = 514;

// Two-pixel lines on even positions around (x1, y1)-(x2, y2), clipped to the picture.
void Outline(uint8_t* y, uint8_t* v, uint8_t* u, int yStride, int cStride, int width, int height, int x1, int y1,
             int x2, int y2) {
  // Clearing the lowest bit starts each line on an even pixel, so its two pixels share one chroma
  // sample and no neighbouring pixel is tinted. An x2 of 31 becomes 30, and the line covers 30 and
  // 31.
  x1 &= ~1;
  y1 &= ~1;
  x2 &= ~1;
  y2 &= ~1;
  auto dot = [&](int px, int py) {
    if (px < 0 || py < 0 || px >= width || py >= height) return;
    y[static_cast<ptrdiff_t>(py) * yStride + px] = kLuma;
    v[static_cast<ptrdiff_t>(py / 2) * cStride + px / 2] = kV;
    u[static_cast<ptrdiff_t>(py / 2) * cStride + px / 2] = kU;
  };
  for (int px = x1; px <= x2 + 1; ++px)
    for (int t = 0; t < 2; ++t) {
      dot(px, y1 + t);
      dot(px, y2 + t);
    }
  for (int py = y1; py <= y2 + 1; ++py)
    for (int t = 0; t < 2; ++t) {
      dot(x1 + t, py);
      dot(x2 + t, py);
    }
}

#define GRID_LOG(fn, ...) DebugLog(fn, "Render\\MediaRenderCtrl", __LINE__, nullptr, this, __VA_ARGS__)
}  // namespace

int CMotionGrid::SetConfig(long columns, long rows, const char* text) {
  const size_t len = text ? std::strlen(text) : 0;
  // A grid's cells are counted in int (the string, the editor's cell
  // positions): block counts whose product does not fit are refused before
  // the product can wrap around to a short string's length.
  long cells = 0;
  if (columns < 1 || rows < 1 || columns > INT_MAX || rows > INT_MAX || __builtin_mul_overflow(columns, rows, &cells) ||
      cells > INT_MAX || !text || len != size_t(cells)) {
    GRID_LOG("CMediaRenderCtrl::SetMotionDetectConfig", "SetMotionDetectConfig error! configString len=%d,x=%ld,y=%ld",
             static_cast<int>(len), columns, rows);
    return -2;
  }
  std::lock_guard<std::mutex> g(m_);
  columns_ = columns;
  rows_ = rows;
  text_ = text;
  on_ = true;
  ++version_;
  return 0;
}

int CMotionGrid::GetConfigString(char* out) {
  if (!out) return -999966;
  std::lock_guard<std::mutex> g(m_);
  // out needs room for the string and its zero: columns x rows + 1 characters once a grid is set.
  std::memcpy(out, text_.c_str(), text_.size() + 1);
  return 0;
}

std::string CMotionGrid::Text() {
  std::lock_guard<std::mutex> g(m_);
  return text_;
}

void CMotionGrid::Draw(uint8_t* y, uint8_t* v, uint8_t* u, int yStride, int cStride, int width, int height) {
  std::string text;
  long columns, rows;
  {
    // One locked copy keeps the string and its dimensions consistent while the pixels are drawn
    // without the lock.
    std::lock_guard<std::mutex> g(m_);
    text = text_;
    columns = columns_;
    rows = rows_;
  }
  if (columns > 0 && rows > 0 && text.size() == size_t(columns * rows)) {
    // Whole-pixel cells leave a remainder at the right and bottom: 22 columns on 1920 pixels are
    // 87 wide and end at 1914.
    const int cw = static_cast<int>(width / columns), ch = static_cast<int>(height / rows);
    for (long r = 0; r < rows; ++r)
      for (long c = 0; c < columns; ++c)
        if (text[size_t(r * columns + c)] != '0')
          Outline(y, v, u, yStride, cStride, width, height, int(c) * cw, int(r) * ch, int(c + 1) * cw - 1,
                  int(r + 1) * ch - 1);
  }
  Outline(y, v, u, yStride, cStride, width, height, 0, 0, width - 1, height - 1);
}

void CMotionGrid::OnMouse(unsigned msg, int x, int y, const View& view) {
  if (!on_ || view.videoW < 1 || view.videoH < 1) return;
  if (msg == kButtonDown) {
    std::lock_guard<std::mutex> g(m_);
    dragging_ = true;
    startX_ = x;
    startY_ = y;
    minX_ = std::min(minX_, x);
    minY_ = std::min(minY_, y);
    maxX_ = std::max(maxX_, x);
    maxY_ = std::max(maxY_, y);
    atStart_ = text_;
    return;
  }
  if ((msg != kMouseMove && msg != kButtonUp) || !dragging_) return;
  ApplyDrag(x, y, view);
  if (msg == kButtonUp) {
    std::lock_guard<std::mutex> g(m_);
    dragging_ = false;
    // Reversed extremes hold no point, so the next press starts a new box.
    minX_ = minY_ = 0xFFFF;
    maxX_ = maxY_ = 0;
  }
}

void CMotionGrid::ApplyDrag(int x, int y, const View& view) {
  std::lock_guard<std::mutex> g(m_);
  // A configuration with another cell count can arrive during a drag; atStart_ then no longer
  // matches the cells, and the drag has no effect.
  if (columns_ < 1 || rows_ < 1 || atStart_.size() != text_.size()) return;
  minX_ = std::min(minX_, x);
  minY_ = std::min(minY_, y);
  maxX_ = std::max(maxX_, x);
  maxY_ = std::max(maxY_, y);
  // Cells over the part of the client area the picture covers.
  const int pictureH = view.fullFill ? view.clientH : view.clientW * view.videoH / view.videoW;
  // A 1920x1080 picture in an 800x800 client area is 450 high, so its cells start 175 down.
  const int top = view.fullFill ? 0 : (view.clientH - pictureH) / 2;
  const int cw = std::max(1, static_cast<int>(view.clientW / columns_));
  const int ch = std::max(1, static_cast<int>(pictureH / rows_));
  // Without movement the cell flips from its state at the press, so repeated messages at that
  // point give the same result.
  const bool toggle = x == startX_ && y == startY_;
  // Dragging right or straight up and down turns cells on; dragging left turns them off.
  const char set = x >= startX_ ? '1' : '0';
  const int dragL = std::min(startX_, x), dragR = std::max(startX_, x);
  const int dragT = std::min(startY_, y), dragB = std::max(startY_, y);
  auto overlaps = [](int64_t a0, int64_t a1, int64_t b0, int64_t b1) { return a0 <= b1 && a1 >= b0; };  // closed
  for (long r = 0; r < rows_; ++r)
    for (long c = 0; c < columns_; ++c) {
      // More cells than pixels lay them past the client area: 64 bits hold their places.
      const int64_t l = int64_t(c) * cw, t = top + int64_t(r) * ch, rr = l + cw - 1, b = t + ch - 1;
      // The box spans the whole drag, so cells changed by an earlier, wider move are still visited
      // and put back from atStart_ when the drag shrinks.
      if (!overlaps(l, rr, minX_, maxX_) || !overlaps(t, b, minY_, maxY_)) continue;
      const size_t i = size_t(r * columns_ + c);
      if (overlaps(l, rr, dragL, dragR) && overlaps(t, b, dragT, dragB))
        text_[i] = toggle ? (atStart_[i] == '0' ? '1' : '0') : set;
      else
        text_[i] = atStart_[i];
    }
  ++version_;
}

}  // namespace korvane
