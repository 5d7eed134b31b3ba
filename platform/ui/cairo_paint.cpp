/*
 * Draws pixel buffers through cairo functions looked up by name in the running process, once, on
 * first use. Two levels of support come out of that lookup: the plain path wraps the caller's
 * buffer in a temporary surface for each paint, while the kept path copies frames into an image
 * that lasts between paints. Whenever the kept path lacks a function or cannot get a usable image,
 * it falls back to the plain one, so the picture is still drawn at (0, 0).
 */
#include "platform/ui/cairo_paint.h"

#include <dlfcn.h>

#include <cstring>

namespace zq::ui {
namespace {

constexpr int kCairoFormatRgb24 = 1;  // 32 bits a pixel, the top byte unused

struct CairoApi {
  using CreateForData = void* (*)(unsigned char*, int, int, int, int);
  using SetSourceSurface = void (*)(void*, void*, double, double);
  using Simple = void (*)(void*);
  using Rectangle = void (*)(void*, double, double, double, double);
  using GetTarget = void* (*)(void*);
  using SimilarImage = void* (*)(void*, int, int, int);
  using ImageData = unsigned char* (*)(void*);
  using ImageStride = int (*)(void*);
  using Status = int (*)(void*);

  CreateForData create = nullptr;
  SetSourceSurface set_source = nullptr;
  Simple paint = nullptr;
  Simple destroy = nullptr;
  Simple save = nullptr;
  Simple restore = nullptr;
  Simple clip = nullptr;
  Rectangle rectangle = nullptr;
  GetTarget get_target = nullptr;
  SimilarImage similar_image = nullptr;
  ImageData image_data = nullptr;
  ImageStride image_stride = nullptr;
  Simple flush = nullptr;
  Simple mark_dirty = nullptr;
  Status status = nullptr;
  bool ok = false;
  bool kept_images = false;  // CairoFrameImage can make images like the target's

  // Leaves fn null when the process has no such symbol. The name alone picks the function, so the
  // pointer type declared above must match cairo's real signature.
  template <typename Fn>
  static void Find(Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
  }

  CairoApi() {
    Find(create, "cairo_image_surface_create_for_data");
    Find(set_source, "cairo_set_source_surface");
    Find(paint, "cairo_paint");
    Find(destroy, "cairo_surface_destroy");
    Find(save, "cairo_save");
    Find(restore, "cairo_restore");
    Find(clip, "cairo_clip");
    Find(rectangle, "cairo_rectangle");
    // These eight are enough for CairoPaintBgrx; a missing function from the second group turns
    // off only the kept image.
    ok = create && set_source && paint && destroy && save && restore && clip && rectangle;
    Find(get_target, "cairo_get_target");
    Find(similar_image, "cairo_surface_create_similar_image");
    Find(image_data, "cairo_image_surface_get_data");
    Find(image_stride, "cairo_image_surface_get_stride");
    Find(flush, "cairo_surface_flush");
    Find(mark_dirty, "cairo_surface_mark_dirty");
    Find(status, "cairo_surface_status");
    kept_images = ok && get_target && similar_image && image_data && image_stride && flush && mark_dirty && status;
  }
};

const CairoApi& Api() {
  static const CairoApi api;
  return api;
}

// The clip keeps the paint inside the picture's rectangle, since cairo_paint otherwise covers the
// whole current clip. Save and restore hand the context back with its former clip and source.
void PaintSurface(const CairoApi& api, void* context, void* surface, int width, int height, int x, int y) {
  api.save(context);
  api.rectangle(context, x, y, width, height);
  api.clip(context);
  api.set_source(context, surface, x, y);
  api.paint(context);
  api.restore(context);
}

}  // namespace

bool CairoAvailable() { return Api().ok; }

bool CairoPaintBgrx(void* context, const uint8_t* pixels, int width, int height, int stride, int x, int y) {
  const CairoApi& api = Api();
  // A row needs 4 bytes a pixel: at width 100 a stride of 400 or more passes, 399 is refused.
  if (!api.ok || !context || !pixels || width < 1 || height < 1 || stride < width * 4) return false;
  // Cairo only reads the pixels here; the buffer outlives the call.
  void* surface = api.create(const_cast<unsigned char*>(pixels), kCairoFormatRgb24, width, height, stride);
  if (!surface) return false;
  PaintSurface(api, context, surface, width, height, x, y);
  api.destroy(surface);
  return true;
}

CairoFrameImage::~CairoFrameImage() { Release(); }

// Clears the size along with the image, so the next Paint makes a new one; does nothing harmful
// when there is none.
void CairoFrameImage::Release() {
  if (image_) Api().destroy(image_);
  image_ = nullptr;
  width_ = height_ = 0;
}

bool CairoFrameImage::Paint(void* context, const uint8_t* pixels, int width, int height, int stride, bool changed) {
  const CairoApi& api = Api();
  if (!api.kept_images) return CairoPaintBgrx(context, pixels, width, height, stride, 0, 0);
  if (!context || !pixels || width < 1 || height < 1 || stride < width * 4) return false;
  if (!image_ || width != width_ || height != height_) {
    Release();
    void* image = api.similar_image(api.get_target(context), kCairoFormatRgb24, width, height);
    if (!image) return CairoPaintBgrx(context, pixels, width, height, stride, 0, 0);
    // Cairo reports failure through an error surface rather than a null pointer, so the status
    // decides; the failed surface still has to be destroyed.
    if (api.status(image) != 0) {
      api.destroy(image);
      return CairoPaintBgrx(context, pixels, width, height, stride, 0, 0);
    }
    image_ = image;
    width_ = width;
    height_ = height;
    // A new image holds no frame yet, so the pixels are copied even when the caller reports no
    // change.
    changed = true;
  }
  if (changed) {
    api.flush(image_);  // the server may still be reading the previous frame out of it
    unsigned char* data = api.image_data(image_);
    const int image_stride = api.image_stride(image_);
    if (!data || image_stride < width * 4) {
      Release();
      return CairoPaintBgrx(context, pixels, width, height, stride, 0, 0);
    }
    const size_t row = static_cast<size_t>(width) * 4;
    // Copied row by row because the image's stride is cairo's choice and may differ from the
    // caller's; only the width x 4 bytes of pixels move, not the padding.
    for (int y = 0; y < height; ++y)
      std::memcpy(data + static_cast<size_t>(image_stride) * y, pixels + static_cast<size_t>(stride) * y, row);
    // Cairo must be told about pixels written behind its back, or it may go on drawing from what
    // it had before.
    api.mark_dirty(image_);
  }
  PaintSurface(api, context, image_, width, height, 0, 0);
  return true;
}

}  // namespace zq::ui
