// Picture size from an H.264 or H.265 sequence parameter set (NAL unit with its
// header, without start code). Bounded: a short or malformed unit gives nullopt.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

namespace rtsp {

struct PictureSize {
  int width = 0;
  int height = 0;
};

std::optional<PictureSize> ParseH264SpsSize(const uint8_t* nal, size_t size);
std::optional<PictureSize> ParseH265SpsSize(const uint8_t* nal, size_t size);

}  // namespace rtsp
