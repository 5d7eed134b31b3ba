/*
 * Builds I420, BMP and JPEG images in memory and writes them out through WritePictureFile.
 * ConvertToRgb makes packed rows, top row first with no padding, which is the layout that
 * EncodeJpeg and BuildBitmapFile read. An image is complete before its file is touched, so a
 * failed encoding leaves an existing picture as it was. Errors inside libjpeg come back to
 * Compress by a long jump and end as a false result.
 */
#include "common/picture_files.h"

extern "C" {
#include <libswscale/swscale.h>
}
#include <jpeglib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/av_picture.h"
#include "platform/paths.h"

namespace zqcommon {
namespace {

// libjpeg's default error_exit ends the process: this one jumps back to Compress.
struct JpegError {
  // Must stay the first member: OnJpegError casts libjpeg's pointer to mgr back to the whole
  // JpegError.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void OnJpegError(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void NoJpegMessage(j_common_ptr) {}

// Only plain data lives in this frame: the jump skips no destructor.
bool Compress(const uint8_t* rgb, int width, int height, int components, J_COLOR_SPACE space, int quality,
              unsigned char** bytes, unsigned long* size) {
  jpeg_compress_struct c{};
  JpegError err{};
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  err.mgr.output_message = NoJpegMessage;
  // Set before the first call that can raise an error, since OnJpegError needs a valid place to
  // jump to. The zeroed c lets the destroy call work even if creation itself failed.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    std::free(*bytes);
    *bytes = nullptr;
    return false;
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, bytes, size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = components;
  c.in_color_space = space;
  // The defaults depend on in_color_space, so that is set first; the quality comes after them
  // because they would overwrite its tables.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  const size_t row_bytes = static_cast<size_t>(width) * components;
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb + c.next_scanline * row_bytes);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

// Stores the low byte first whatever the host's byte order, as BMP requires: 0x4D42 becomes 42 4D,
// the letters "BM".
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = (v >> 8) & 0xFF;
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

}  // namespace

bool WritePictureFile(const std::string& file, const uint8_t* data, size_t size, ExistingFile existing) {
  const std::string temp = zq::CreateTempFileBeside(file);
  if (temp.empty()) return false;
  FILE* f = std::fopen(temp.c_str(), "wb");
  bool written = f && std::fwrite(data, 1, size, f) == size;
  // Buffered bytes may only reach the disk on closing, so a failed fclose counts as a failed
  // write. It stands first in the condition so that the file is closed even after a short write.
  if (f) written = std::fclose(f) == 0 && written;
  if (!written) {
    // Removing the temporary file can change errno, which the caller reads for the reason of the
    // failure.
    const int saved = errno;
    std::remove(temp.c_str());
    errno = saved;
    return false;
  }
  return existing == ExistingFile::kReplace ? zq::CommitTempFile(temp, file) : zq::CommitTempFileAsNew(temp, file);
}

std::vector<uint8_t> YuvFileBytes(const YuvPicture& p) {
  if (p.width < 1 || p.height < 1) return {};
  // Odd sides round down: a 5 x 3 picture has 15 luma bytes and two chroma planes of 2 x 1, 19
  // bytes in all.
  const int cw = p.width / 2, chh = p.height / 2;
  std::vector<uint8_t> buf(static_cast<size_t>(p.width) * p.height + static_cast<size_t>(cw) * chh * 2);
  uint8_t* d = buf.data();
  // Copying row by row leaves out the padding between width and stride.
  for (int r = 0; r < p.height; ++r, d += p.width) std::memcpy(d, p.y + static_cast<size_t>(r) * p.y_stride, p.width);
  for (int r = 0; r < chh; ++r, d += cw) std::memcpy(d, p.u + static_cast<size_t>(r) * p.u_stride, cw);
  for (int r = 0; r < chh; ++r, d += cw) std::memcpy(d, p.v + static_cast<size_t>(r) * p.v_stride, cw);
  return buf;
}

bool WriteYuvFile(const std::string& file, const YuvPicture& p) {
  const std::vector<uint8_t> buf = YuvFileBytes(p);
  return !buf.empty() && WritePictureFile(file, buf.data(), buf.size());
}

bool ConvertToRgb(const YuvPicture& p, int depth, std::vector<uint8_t>& out) {
  AVPixelFormat fmt;
  switch (depth) {
    case 32:
      fmt = AV_PIX_FMT_BGR0;
      break;
    case 24:
      fmt = AV_PIX_FMT_BGR24;
      break;
    case 16:
      fmt = AV_PIX_FMT_RGB565LE;
      break;
    default:
      return false;
  }
  if (p.width < 1 || p.height < 1) return false;
  const int bpp = depth / 8, row = p.width * bpp;
  const size_t size = static_cast<size_t>(row) * p.height;
  // The buffer grows but never shrinks, so a reused one can be longer than the picture; its size
  // doesn't tell the picture's size.
  if (out.size() < size) out.resize(size);
  std::vector<uint8_t> scratch;
  // Input and output have the same dimensions, so only the pixel format changes. The row count is
  // a parameter because an odd last row is converted in a second pass.
  auto convert = [&](const uint8_t* const src[3], const int src_stride[3], int rows, uint8_t* dst) {
    SwsContext* sws =
        sws_getContext(p.width, rows, AV_PIX_FMT_YUV420P, p.width, rows, fmt, SWS_POINT, nullptr, nullptr, nullptr);
    if (!sws) return false;
    ScaleIntoRows(sws, src, src_stride, rows, dst, row, p.width, rows, bpp, scratch);
    sws_freeContext(sws);
    return true;
  };
  // The record holds height / 2 chroma rows: the rows in pairs first.
  const int pairs = p.height & ~1;
  const uint8_t* src[3] = {p.y, p.u, p.v};
  const int src_stride[3] = {p.y_stride, p.u_stride, p.v_stride};
  if (pairs > 0 && !convert(src, src_stride, pairs, out.data())) return false;
  if (pairs == p.height) return true;
  // An odd last row has no chroma row of its own: it takes the one above's
  // (neutral for a picture of one row), converted as a pair of itself.
  const int cw = (p.width + 1) / 2;
  // Two luma rows followed by one U and one V row. The fill of 128 is neutral chroma and stays in
  // place when the picture has a single row.
  std::vector<uint8_t> pair(static_cast<size_t>(p.width) * 2 + static_cast<size_t>(cw) * 2, 128);
  uint8_t* luma = pair.data();
  uint8_t* chroma = luma + static_cast<size_t>(p.width) * 2;
  for (int i = 0; i < 2; ++i)
    std::memcpy(luma + static_cast<size_t>(i) * p.width, p.y + static_cast<size_t>(pairs) * p.y_stride, p.width);
  if (pairs > 0) {
    // The last chroma row there is: for height 5, pairs is 4 and this is row 1.
    std::memcpy(chroma, p.u + static_cast<size_t>(pairs / 2 - 1) * p.u_stride, cw);
    std::memcpy(chroma + cw, p.v + static_cast<size_t>(pairs / 2 - 1) * p.v_stride, cw);
  }
  const uint8_t* last[3] = {luma, chroma, chroma + cw};
  const int last_stride[3] = {p.width, cw, cw};
  // Two rows come out but out has room for one more, so they go to a buffer of their own and the
  // first is copied.
  std::vector<uint8_t> both(static_cast<size_t>(row) * 2);
  if (!convert(last, last_stride, 2, both.data())) return false;
  std::memcpy(out.data() + static_cast<size_t>(row) * pairs, both.data(), row);
  return true;
}

bool EncodeJpeg(const uint8_t* rgb, int width, int height, int depth, int quality, std::vector<uint8_t>* out) {
  if (!rgb || width < 1 || height < 1) return false;
  std::vector<uint8_t> expanded;
  J_COLOR_SPACE space;
  int components;
  if (depth == 32) {
    space = JCS_EXT_BGRX;
    components = 4;
  } else if (depth == 24) {
    space = JCS_EXT_BGR;
    components = 3;
  } else if (depth == 16) {
    // RGB565 is widened to three bytes a pixel in R, G, B order before it goes to libjpeg.
    expanded.resize(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
      const uint16_t px = static_cast<uint16_t>(rgb[2 * i] | (rgb[2 * i + 1] << 8));
      // Scaling by 255 / 31 reaches full white, where a plain shift would stop at 248: 31 gives
      // 255 and 16 gives 131.
      expanded[3 * i] = static_cast<uint8_t>(((px >> 11) & 0x1F) * 255 / 31);
      expanded[3 * i + 1] = static_cast<uint8_t>(((px >> 5) & 0x3F) * 255 / 63);
      expanded[3 * i + 2] = static_cast<uint8_t>((px & 0x1F) * 255 / 31);
    }
    rgb = expanded.data();
    space = JCS_RGB;
    components = 3;
  } else {
    return false;
  }
  // Starting from null makes jpeg_mem_dest allocate the buffer, which this function then owns and
  // frees.
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  if (!Compress(rgb, width, height, components, space, quality, &bytes, &size)) return false;
  bool made = true;
  // Caught here so that the libjpeg buffer is still freed when the copy finds no memory.
  try {
    out->assign(bytes, bytes + size);
  } catch (const std::bad_alloc&) {
    made = false;
  }
  std::free(bytes);
  return made;
}

bool WriteJpegFile(const std::string& file, const uint8_t* rgb, int width, int height, int depth, int quality,
                   ExistingFile existing) {
  std::vector<uint8_t> jpeg;
  return EncodeJpeg(rgb, width, height, depth, quality, &jpeg) &&
         WritePictureFile(file, jpeg.data(), jpeg.size(), existing);
}

std::vector<uint8_t> BuildBitmapFile(const uint8_t* rgb, int width, int height, int depth) {
  // BMP rows are padded to a multiple of 4 bytes: width 5 at depth 24 has 15 pixel bytes and takes
  // 16.
  const size_t row = static_cast<size_t>((depth * width + 31) / 32) * 4;
  const size_t image = row * height;
  // The zero fill supplies the row padding and the header fields not set below, such as
  // compression (0, none). The 54 bytes are the 14-byte file header and the 40-byte info header.
  std::vector<uint8_t> b(54 + image, 0);
  Put16(b, 0, 0x4D42);
  Put32(b, 2, static_cast<uint32_t>(54 + image));
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<uint32_t>(width));
  // A positive height means the bottom row is stored first, hence the reversed row order in the
  // loop below.
  Put32(b, 22, static_cast<uint32_t>(height));
  Put16(b, 26, 1);
  Put16(b, 28, static_cast<uint32_t>(depth));
  const size_t src_row = static_cast<size_t>(width) * depth / 8;
  for (int r = 0; r < height; ++r) {
    const uint8_t* s = rgb + static_cast<size_t>(height - 1 - r) * src_row;
    uint8_t* d = &b[54 + r * row];
    if (depth == 16) {
      // A 16-bit BMP without bit masks is X1R5G5B5.
      for (int x = 0; x < width; ++x) {
        const uint16_t px = static_cast<uint16_t>(s[2 * x] | (s[2 * x + 1] << 8));
        // Red and green move down one bit and green loses its lowest: pure green 0x07E0 becomes
        // 0x03E0, and white 0xFFFF becomes 0x7FFF.
        const uint16_t out = static_cast<uint16_t>(((px >> 1) & 0x7FE0) | (px & 0x1F));
        d[2 * x] = out & 0xFF;
        d[2 * x + 1] = out >> 8;
      }
    } else {
      std::memcpy(d, s, src_row);
    }
  }
  return b;
}

int SaveBitmapFile(const std::string& file, const uint8_t* rgb, int width, int height, int depth,
                   ExistingFile existing) {
  if (!rgb || file.empty() || width < 1 || height < 1) return 0;
  const std::vector<uint8_t> bytes = BuildBitmapFile(rgb, width, height, depth);
  return WritePictureFile(file, bytes.data(), bytes.size(), existing) ? 0 : -1;
}

}  // namespace zqcommon
