// Picture size and frame rate from an H.264 or H.265 sequence parameter set
// (NAL unit with its header, without start code). Bounded: a short or
// malformed unit gives nullopt; an SPS without usable timing information gives
// frame_rate 0.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

namespace rtsp {

struct SpsInfo {
  int width = 0;
  int height = 0;
  int frame_rate = 0;  // from the VUI timing information, rounded
};

std::optional<SpsInfo> ParseH264Sps(const uint8_t* nal, size_t size);
std::optional<SpsInfo> ParseH265Sps(const uint8_t* nal, size_t size);

}  // namespace rtsp
