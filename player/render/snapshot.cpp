#include "player/render/snapshot.h"

#include <cstdio>
#include <vector>

namespace zqplayer {

std::string SnapshotFileName(int kind, const std::string& path, int width, int height, const zq::LocalTime& t,
                             uint32_t tick) {
  // A folder request without a folder would name a file at the root of the file system.
  if (kind != kSnapJpegNamed && path.empty()) return {};
  std::vector<char> name(path.size() + 64);
  int n = -1;
  switch (kind) {
    case kSnapYuv:
      n = std::snprintf(name.data(), name.size(), "%s\\YUV_%dx%d_%04d%02d%02d%02d%02d%02d.YUV", path.c_str(), width,
                        height, t.year, t.month, t.day, t.hour, t.minute, t.second);
      break;
    case kSnapJpeg:
    case kSnapBmp:
      n = std::snprintf(name.data(), name.size(), "%s\\Pic_%04d%02d%02d%02d%02d%02d_%u.%s", path.c_str(), t.year,
                        t.month, t.day, t.hour, t.minute, t.second, tick, kind == kSnapJpeg ? "jpg" : "bmp");
      break;
    case kSnapJpegNamed:
      if (path.find(".jpg") == std::string::npos) return {};
      n = std::snprintf(name.data(), name.size(), "%s", path.c_str());
      break;
    default:
      return {};
  }
  if (n < 0 || static_cast<size_t>(n) >= name.size()) return {};
  // Names are limited to 255 characters: a longer one is refused, not cut
  // (a cut name may end mid-character, or land beside the folder).
  size_t characters = 0;
  for (int i = 0; i < n; ++i)
    if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) ++characters;
  return characters > kSnapshotNameMax ? std::string() : std::string(name.data(), static_cast<size_t>(n));
}

std::string SnapshotFolder(int kind, const std::string& path) {
  if (kind != kSnapJpegNamed) return path;
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace zqplayer
