/*
 * Turns a JPEG or BMP file into packed 4-byte pixels, and resamples such a picture to another
 * size. LoadStillImage reads the whole file into memory and picks the decoder by its first two
 * bytes, so the file's name plays no part there. Both decoders check the declared size before they
 * allocate the picture. Nothing is kept between calls.
 */
#include "silvang/render/still_image.h"

#include <jpeglib.h>

#include <cctype>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>

namespace silvang {

bool IsStillPictureName(const std::string& name) {
  if (name.size() < 4) return false;
  const char* a = ".jpg";
  const char* b = ".bmp";
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(name[name.size() - 4 + i])));
    if (c != a[i] && c != b[i]) return false;
  }
  return true;
}

namespace {

// mgr has to stay the first member: libjpeg hands back a pointer to it, which OnJpegError casts to
// the whole struct to reach jump.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg does not expect error_exit to return, so control leaves by a jump back into LoadJpeg.
void OnJpegError(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

bool LoadJpeg(const std::vector<uint8_t>& file, std::vector<uint8_t>* out, int* w, int* h) {
  jpeg_decompress_struct info{};
  JpegError err{};
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  // Set before the decompressor is created, so that an error at any later step lands here. info
  // starts zeroed, which makes the destroy harmless even when creation itself failed.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  // The size is refused before any picture memory is taken: 8192 x 8192 x 4 bytes is already 256
  // MB.
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width > 8192 || info.image_height > 8192) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Goes between the header, whose reading sets the default colour space, and the start of
  // decompression, which fixes it.
  info.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&info);
  *w = static_cast<int>(info.output_width);
  *h = static_cast<int>(info.output_height);
  out->assign(static_cast<size_t>(*w) * *h * 4, 0);
  // jpeg_read_scanlines advances output_scanline, so the row address is worked out anew each time.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out->data() + static_cast<size_t>(info.output_scanline) * *w * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

// Uncompressed 24- and 32-bit bitmaps, bottom-up or top-down.
bool LoadBmp(const std::vector<uint8_t>& file, std::vector<uint8_t>* out, int* w, int* h) {
  // 54 bytes are the 14-byte file header and the 40-byte info header; the fixed offsets read below
  // all lie inside them.
  if (file.size() < 54) return false;
  const uint32_t offset = U32(file, 10);
  int32_t width, height;
  std::memcpy(&width, &file[18], 4);
  std::memcpy(&height, &file[22], 4);
  uint16_t bits;
  std::memcpy(&bits, &file[28], 2);
  const uint32_t compression = U32(file, 30);
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if ((bits != 24 && bits != 32) || compression != 0 || width <= 0 || height <= 0 || width > 8192 || height > 8192)
    return false;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits use 15 bytes and take 16.
  const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
  // offset is compared first, or the unsigned subtraction could wrap to a huge size.
  if (offset > file.size() || file.size() - offset < stride * height) return false;
  *w = width;
  *h = height;
  out->assign(static_cast<size_t>(width) * height * 4, 0);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = &file[offset + stride * (topDown ? y : height - 1 - y)];
    uint8_t* dst = &(*out)[static_cast<size_t>(y) * width * 4];
    // Copies the three colour bytes only; the fourth stays 0 from the assign.
    for (int x = 0; x < width; ++x) std::memcpy(dst + x * 4, src + x * (bits / 8), 3);
  }
  return true;
}

}  // namespace

bool LoadStillImage(const std::string& path, std::vector<uint8_t>* bgra, int* width, int* height) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  if (file.size() > 2 && file[0] == 0xFF && file[1] == 0xD8) return LoadJpeg(file, bgra, width, height);
  if (file.size() > 2 && file[0] == 'B' && file[1] == 'M') return LoadBmp(file, bgra, width, height);
  return false;
}

// bgra must hold w x h x 4 bytes. Multiplying before dividing keeps the source index in range:
// from 2 columns to 4, x 3 reads column 3 * 2 / 4 = 1.
std::vector<uint8_t> StretchPicture(const std::vector<uint8_t>& bgra, int w, int h, int toW, int toH) {
  std::vector<uint8_t> out(static_cast<size_t>(toW) * toH * 4, 0);
  if (w <= 0 || h <= 0) return out;
  for (int y = 0; y < toH; ++y)
    for (int x = 0; x < toW; ++x)
      std::memcpy(&out[(static_cast<size_t>(y) * toW + x) * 4],
                  &bgra[(static_cast<size_t>(y) * h / toH * w + static_cast<size_t>(x) * w / toW) * 4], 4);
  return out;
}

}  // namespace silvang
