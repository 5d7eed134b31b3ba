// Picture files the three players write for snapshots: raw YUV, JPEG and BMP.
// A file is written whole or not at all: the bytes go to a temporary file
// beside it that is renamed into place, and a failed write (a full disk, a
// removed medium) leaves nothing behind. No library error path ends the host:
// libjpeg's errors come back as a false result.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zqcommon {

// Planes of a 4:2:0 picture.
struct YuvPicture {
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
  int y_stride, u_stride, v_stride;
  int width, height;
};

// What a write does when the name is taken: replace that file, or fail (errno EEXIST).
enum class ExistingFile { kReplace, kKeep };

// The whole of data at file, or nothing (errno tells why).
bool WritePictureFile(const std::string& file, const uint8_t* data, size_t size,
                      ExistingFile existing = ExistingFile::kReplace);

// I420 file: Y rows, then U rows, then V rows, no header.
std::vector<uint8_t> YuvFileBytes(const YuvPicture& p);
bool WriteYuvFile(const std::string& file, const YuvPicture& p);
// Top-row-first pixels at depth 32 (B, G, R, X), 24 (B, G, R) or 16 (RGB565);
// false for another depth.
bool ConvertToRgb(const YuvPicture& p, int depth, std::vector<uint8_t>& out);
// The JPEG image of such pixels; false when it cannot be made (a side beyond
// the format's 65500, an unknown depth, no memory).
bool EncodeJpeg(const uint8_t* rgb, int width, int height, int depth, int quality, std::vector<uint8_t>* out);
bool WriteJpegFile(const std::string& file, const uint8_t* rgb, int width, int height, int depth, int quality,
                   ExistingFile existing = ExistingFile::kReplace);
// 0 written (or nothing to do), -1 when the file cannot be written.
int SaveBitmapFile(const std::string& file, const uint8_t* rgb, int width, int height, int depth,
                   ExistingFile existing = ExistingFile::kReplace);
// The bytes SaveBitmapFile writes.
std::vector<uint8_t> BuildBitmapFile(const uint8_t* rgb, int width, int height, int depth);

}  // namespace zqcommon
