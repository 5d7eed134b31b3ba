// The picture size a key frame announces in its parameter sets, read with
// libavcodec's parser: a camera whose encoding changes while it streams tells
// the new size only there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tollan {

struct PictureSize {
  int width = 0, height = 0;
  bool operator==(const PictureSize&) const = default;
};

// codec_name as a stream description names it ("H264", "H265", "HEVC", any
// case). An Annex B access unit; nullopt for another codec or a unit whose
// parameter sets or first slice the parser does not find.
std::optional<PictureSize> KeyFramePictureSize(const char* codec_name, const uint8_t* data, size_t size);

}  // namespace tollan
