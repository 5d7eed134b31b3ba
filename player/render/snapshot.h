// Snapshot files of a decoded picture: raw YUV, JPEG (quality 85) and BMP.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace zqplayer {

enum SnapshotKind { kSnapYuv = 0, kSnapJpeg = 1, kSnapBmp = 2, kSnapJpegNamed = 3 };

// Planes of a 4:2:0 picture.
struct YuvPicture {
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
  int y_stride, u_stride, v_stride;
  int width, height;
};

// The file name for a request ("\"-separated, as the host gives its folder);
// empty when a kind-3 path lacks ".jpg" or the kind is unknown.
std::string SnapshotFileName(int kind, const std::string& path, int width, int height, const zq::LocalTime& t,
                             uint32_t tick);
// The folder a request's file goes into ("" when there is none to make).
std::string SnapshotFolder(int kind, const std::string& path);

// I420 file: Y rows, then U rows, then V rows, no header.
bool WriteYuvFile(const std::string& file, const YuvPicture& p);
// Top-row-first pixels at depth 32 (B, G, R, X), 24 (B, G, R) or 16 (RGB565);
// false for another depth.
bool ConvertToRgb(const YuvPicture& p, int depth, std::vector<uint8_t>& out);
bool WriteJpegFile(const std::string& file, const uint8_t* rgb, int width, int height, int depth, int quality);
// 0 written (or nothing to do), -1 when the file cannot be created.
int SaveBitmapFile(const std::string& file, const uint8_t* rgb, int width, int height, int depth);
// The bytes SaveBitmapFile writes.
std::vector<uint8_t> BuildBitmapFile(const uint8_t* rgb, int width, int height, int depth);

}  // namespace zqplayer
