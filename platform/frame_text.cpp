#include "platform/frame_text.h"

#include <cairo.h>

#include <cmath>

namespace zq {
namespace {

bool ValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int more = 0;
    if (c < 0x80) more = 0;
    else if ((c & 0xE0) == 0xC0 && c >= 0xC2) more = 1;
    else if ((c & 0xF0) == 0xE0) more = 2;
    else if ((c & 0xF8) == 0xF0 && c <= 0xF4) more = 3;
    else return false;
    if (more > 0 && i + more >= s.size()) return false;
    for (int k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

struct Extents {
  cairo_font_extents_t font;
  cairo_text_extents_t text;
};

// A context on the surface with the style's font chosen, and the text's extents in it.
cairo_t* ContextFor(cairo_surface_t* surface, const std::string& text, const FrameTextStyle& style, Extents* e) {
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, style.family.c_str(), CAIRO_FONT_SLANT_NORMAL,
                         style.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, style.pixelSize > 0 ? style.pixelSize : 14);
  cairo_font_extents(cr, &e->font);
  cairo_text_extents(cr, text.c_str(), &e->text);
  return cr;
}

}  // namespace

int DrawFrameText(uint8_t* pixels, int width, int height, int stride, int x, int y,
                  const std::string& text, const FrameTextStyle& style) {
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
  Extents e;
  cairo_t* cr = ContextFor(surface, text, style, &e);
  cairo_set_source_rgb(cr, style.red / 255.0, style.green / 255.0, style.blue / 255.0);
  cairo_move_to(cr, x, y + e.font.ascent);
  cairo_show_text(cr, text.c_str());
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  return ok ? static_cast<int>(std::lround(e.text.x_advance)) : -1;
}

bool MeasureFrameText(const std::string& text, const FrameTextStyle& style, int* width, int* lineHeight) {
  if (!ValidUtf8(text)) return false;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  Extents e;
  cairo_t* cr = ContextFor(surface, text, style, &e);
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  if (ok && width) *width = static_cast<int>(std::lround(e.text.x_advance));
  if (ok && lineHeight) *lineHeight = static_cast<int>(std::ceil(e.font.height));
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace zq
