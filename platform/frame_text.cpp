#include "platform/frame_text.h"

#include <cairo.h>
#include <pango/pangocairo.h>

namespace zq {
namespace {

bool ValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int more = 0;
    if (c < 0x80)
      more = 0;
    else if ((c & 0xE0) == 0xC0 && c >= 0xC2)
      more = 1;
    else if ((c & 0xF0) == 0xE0)
      more = 2;
    else if ((c & 0xF8) == 0xF0 && c <= 0xF4)
      more = 3;
    else
      return false;
    if (more > 0 && i + more >= s.size()) return false;
    for (int k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

// Pango font maps are not safe to share between threads: each thread that
// draws text (the players draw from their own threads) gets a map of its own.
PangoFontMap* ThreadFontMap() {
  struct Holder {
    PangoFontMap* map = pango_cairo_font_map_new();
    ~Holder() { g_object_unref(map); }
  };
  thread_local Holder holder;
  return holder.map;
}

// A layout of the text in the style's font for drawing with cr. Pango picks a
// font for each glyph the style's family lacks (Chinese, Korean), as the
// windows' text does; grey antialiasing keeps the text in its one colour.
PangoLayout* LayoutFor(cairo_t* cr, const std::string& text, const FrameTextStyle& style) {
  PangoContext* context = pango_font_map_create_context(ThreadFontMap());
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_cairo_update_context(cr, context);
  PangoLayout* layout = pango_layout_new(context);
  g_object_unref(context);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, style.family.c_str());
  pango_font_description_set_weight(font, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(font, (style.pixelSize > 0 ? style.pixelSize : 14) * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  return layout;
}

}  // namespace

int DrawFrameText(uint8_t* pixels, int width, int height, int stride, int x, int y, const std::string& text,
                  const FrameTextStyle& style) {
  if (!pixels || width <= 0 || height <= 0 || stride < width * 4 || stride % 4 != 0) return -1;
  if (!ValidUtf8(text)) return -1;
  if (text.empty()) return 0;
  // Cairo's RGB24 is B, G, R, X in memory on little-endian machines: the frame
  // is drawn in place, no copy.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_RGB24, width, height, stride);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return -1;
  }
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = LayoutFor(cr, text, style);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  cairo_set_source_rgb(cr, style.red / 255.0, style.green / 255.0, style.blue / 255.0);
  // The layout's top left is the top left of its line box.
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  return ok ? logical.width : -1;
}

bool MeasureFrameText(const std::string& text, const FrameTextStyle& style, int* width, int* lineHeight) {
  if (!ValidUtf8(text)) return false;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = LayoutFor(cr, text, style);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  if (ok && width) *width = logical.width;
  if (ok && lineHeight) *lineHeight = logical.height;
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace zq
