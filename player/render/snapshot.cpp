#include "player/render/snapshot.h"

#include <cstdio>

namespace zqplayer {

std::string SnapshotFileName(int kind, const std::string& path, int width, int height, const zq::LocalTime& t,
                             uint32_t tick) {
  char name[256];
  int n = -1;
  switch (kind) {
    case kSnapYuv:
      n = std::snprintf(name, sizeof name, "%s\\YUV_%dx%d_%04d%02d%02d%02d%02d%02d.YUV", path.c_str(), width, height,
                        t.year, t.month, t.day, t.hour, t.minute, t.second);
      break;
    case kSnapJpeg:
    case kSnapBmp:
      n = std::snprintf(name, sizeof name, "%s\\Pic_%04d%02d%02d%02d%02d%02d_%u.%s", path.c_str(), t.year, t.month,
                        t.day, t.hour, t.minute, t.second, tick, kind == kSnapJpeg ? "jpg" : "bmp");
      break;
    case kSnapJpegNamed:
      if (path.find(".jpg") == std::string::npos) return {};
      n = std::snprintf(name, sizeof name, "%s", path.c_str());
      break;
    default:
      return {};
  }
  // Names are limited to 255 characters; a longer one is cut like the buffer cuts it.
  return n < 0 ? std::string() : std::string(name);
}

std::string SnapshotFolder(int kind, const std::string& path) {
  if (kind != kSnapJpegNamed) return path;
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace zqplayer
