/*
 * Paints a block of 32-bit pixels onto a cairo context through functions looked up at run time, so
 * this code needs no link to cairo. The first call to Api fills one shared table, which both
 * public functions consult. Painting is refused unless every function in the table was found.
 */
#include "tollan/live/cairo_paint.h"

#include <dlfcn.h>

namespace tollan {
namespace {

constexpr int kCairoFormatRgb24 = 1;  // 32 bits a pixel, the top byte unused

struct CairoApi {
  using CreateForData = void* (*)(unsigned char*, int, int, int, int);
  using SetSourceSurface = void (*)(void*, void*, double, double);
  using Simple = void (*)(void*);
  using Rectangle = void (*)(void*, double, double, double, double);

  CreateForData create = nullptr;
  SetSourceSurface set_source = nullptr;
  Simple paint = nullptr;
  Simple destroy = nullptr;
  Simple save = nullptr;
  Simple restore = nullptr;
  Simple clip = nullptr;
  Rectangle rectangle = nullptr;
  bool ok = false;

  CairoApi() {
    create = reinterpret_cast<CreateForData>(dlsym(RTLD_DEFAULT, "cairo_image_surface_create_for_data"));
    set_source = reinterpret_cast<SetSourceSurface>(dlsym(RTLD_DEFAULT, "cairo_set_source_surface"));
    paint = reinterpret_cast<Simple>(dlsym(RTLD_DEFAULT, "cairo_paint"));
    destroy = reinterpret_cast<Simple>(dlsym(RTLD_DEFAULT, "cairo_surface_destroy"));
    save = reinterpret_cast<Simple>(dlsym(RTLD_DEFAULT, "cairo_save"));
    restore = reinterpret_cast<Simple>(dlsym(RTLD_DEFAULT, "cairo_restore"));
    clip = reinterpret_cast<Simple>(dlsym(RTLD_DEFAULT, "cairo_clip"));
    rectangle = reinterpret_cast<Rectangle>(dlsym(RTLD_DEFAULT, "cairo_rectangle"));
    ok = create && set_source && paint && destroy && save && restore && clip && rectangle;
  }
};

const CairoApi& Api() {
  // Built once, on the first call, and safely so when threads race for it; a failed lookup is kept
  // too, so cairo must already be loaded by then.
  static const CairoApi api;
  return api;
}

}  // namespace

bool CairoAvailable() { return Api().ok; }

bool CairoPaintBgrx(void* context, const uint8_t* pixels, int width, int height, int stride, int x, int y) {
  const CairoApi& api = Api();
  if (!api.ok || !context || !pixels || width < 1 || height < 1 || stride < width * 4) return false;
  // Cairo only reads the pixels here; the buffer outlives the call.
  void* surface = api.create(const_cast<unsigned char*>(pixels), kCairoFormatRgb24, width, height, stride);
  if (!surface) return false;
  api.save(context);
  api.rectangle(context, x, y, width, height);
  // Limits the paint, which otherwise covers the context's whole clip, to the image's rectangle;
  // restore gives the caller's clip and source back.
  api.clip(context);
  api.set_source(context, surface, x, y);
  api.paint(context);
  api.restore(context);
  // Restore has already dropped the context's hold on the surface as its source, so this gives up
  // the reference that create returned.
  api.destroy(surface);
  return true;
}

}  // namespace tollan
