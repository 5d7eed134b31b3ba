// Text codings found in SDP: base64 parameter sets and hexadecimal configs.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rtsp {

// Standard base64 (padding optional); nullopt on any other character.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text);
std::string EncodeBase64(const uint8_t* data, size_t size);
// A whole run of hexadecimal digit pairs; nullopt when empty, odd or not hex.
std::optional<std::vector<uint8_t>> DecodeHex(std::string_view text);

}  // namespace rtsp
