// ZqPlayer's snapshot requests: the file each kind makes. The files
// themselves are written by the players' shared writers (common/picture_files.h).
#pragma once
#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace zqplayer {

enum SnapshotKind { kSnapYuv = 0, kSnapJpeg = 1, kSnapBmp = 2, kSnapJpegNamed = 3 };

// Longest name in characters (UTF-8 sequences count as one).
constexpr size_t kSnapshotNameMax = 255;

// The file name for a request ("\"-separated, as the host gives its folder);
// empty when a kind-3 path lacks ".jpg", a kind 0 to 2 has no folder, the kind
// is unknown or the name is longer than kSnapshotNameMax. Kinds 0 to 2 are the first choice of name:
// the file made is the next free numbered one (zq::CreateNumberedFile).
std::string SnapshotFileName(int kind, const std::string& path, int width, int height, const zq::LocalTime& t,
                             uint32_t tick);
// The folder a request's file goes into ("" when there is none to make).
std::string SnapshotFolder(int kind, const std::string& path);

}  // namespace zqplayer
