// ZqPlayer's snapshot requests: the file each kind makes. The files
// themselves are written by the players' shared writers (common/picture_files.h).
#pragma once
#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace zqplayer {

enum SnapshotKind { kSnapYuv = 0, kSnapJpeg = 1, kSnapBmp = 2, kSnapJpegNamed = 3 };

// The file name for a request ("\"-separated, as the host gives its folder);
// empty when a kind-3 path lacks ".jpg" or the kind is unknown.
std::string SnapshotFileName(int kind, const std::string& path, int width, int height, const zq::LocalTime& t,
                             uint32_t tick);
// The folder a request's file goes into ("" when there is none to make).
std::string SnapshotFolder(int kind, const std::string& path);

}  // namespace zqplayer
