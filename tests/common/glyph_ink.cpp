/*
 * Turns pixels into one-byte ink masks and scores how far two masks differ in shape. A grabbed
 * frame and a pango rendering both go through RedInk, so the same colour threshold decides what
 * counts as ink in each. InkDifference then lines the masks up by their inked bounding boxes, so
 * where the text sat in either picture does not matter.
 */
#include "tests/common/glyph_ink.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdlib>

namespace zq_test {
namespace {

bool StrongRed(const uint8_t* bgrx) { return bgrx[2] >= 128 && bgrx[1] < 64 && bgrx[0] < 64; }

struct Box {
  int x0, y0, x1, y1;  // inclusive; x1 < x0 when empty
};

Box Inked(const InkMask& m) {
  // Starts inverted, so the first inked pixel sets all four edges and a mask without ink keeps x1
  // at -1.
  Box b{m.width, m.height, -1, -1};
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x)
      if (m.on[size_t(y) * m.width + x]) {
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
      }
  return b;
}

}  // namespace

InkMask RedInk(const std::vector<uint8_t>& frame, int frameWidth, int x, int y, int w, int h) {
  InkMask m{w, h, std::vector<uint8_t>(size_t(w) * h, 0)};
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const size_t at = (size_t(y + r) * frameWidth + size_t(x + c)) * 4;
      // Pixels past the end of the buffer stay 0; only that end is checked, so x + w must stay
      // within frameWidth or columns are read from the next row.
      if (at + 4 <= frame.size()) m.on[size_t(r) * w + c] = StrongRed(&frame[at]) ? 1 : 0;
    }
  return m;
}

InkMask PangoRedText(const std::string& text, double pixelSize, int* unknownGlyphs) {
  const int w = 40 + int(pixelSize * 2) * int(text.size()), h = int(pixelSize * 3);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  cairo_font_options_t* options = cairo_font_options_create();
  // Gray antialiasing gives all channels one coverage, so on black the red value is the coverage
  // and the threshold of 128 keeps pixels at least about half covered.
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
  cairo_font_options_destroy(options);
  // The layout already exists when its context's font options change, so it must be told to lay
  // out afresh.
  pango_layout_context_changed(layout);
  PangoFontDescription* font = pango_font_description_from_string("Sans");
  pango_font_description_set_absolute_size(font, pixelSize * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text.c_str(), -1);
  if (unknownGlyphs) *unknownGlyphs = pango_layout_get_unknown_glyphs_count(layout);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_move_to(cr, 10, 10);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  std::vector<uint8_t> frame(size_t(w) * h * 4);
  // Copied row by row because cairo chooses the stride, while RedInk expects rows packed at w * 4
  // bytes.
  for (int y = 0; y < h; ++y) std::copy_n(data + size_t(y) * stride, size_t(w) * 4, &frame[size_t(y) * w * 4]);
  cairo_surface_destroy(surface);
  return RedInk(frame, w, 0, 0, w, h);
}

double InkDifference(const InkMask& a, const InkMask& b) {
  const Box ba = Inked(a), bb = Inked(b);
  if (ba.x1 < 0 || bb.x1 < 0) return 1;
  const int wa = ba.x1 - ba.x0 + 1, ha = ba.y1 - ba.y0 + 1, wb = bb.x1 - bb.x0 + 1, hb = bb.y1 - bb.y0 + 1;
  if (std::abs(wa - wb) > 1 || std::abs(ha - hb) > 1) return 1;
  const int w = std::max(wa, wb), h = std::max(ha, hb);
  auto at = [](const InkMask& m, const Box& box, int x, int y) {
    const int mx = box.x0 + x, my = box.y0 + y;
    // Outside its own box a mask reads as blank: with widths 20 and 21, the narrower one has no
    // ink in column 20.
    return mx <= box.x1 && my <= box.y1 && m.on[size_t(my) * m.width + mx];
  };
  int differ = 0, inked = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool pa = at(a, ba, x, y), pb = at(b, bb, x, y);
      inked += pa || pb;
      differ += pa != pb;
    }
  // Blank pixels common to both are left out: 5 differing among 100 inked in either mask gives
  // 0.05.
  return inked ? double(differ) / inked : 1;
}

}  // namespace zq_test
