// IPv4 arithmetic on numbers with the first octet in the most significant byte
// (host order), and the conversions to and from network order and dotted text.
#pragma once
#include <bit>
#include <cstdint>
#include <optional>
#include <string>

namespace tollan {

constexpr uint32_t ToHostOrder(uint32_t net) {
  return std::endian::native == std::endian::little ? __builtin_bswap32(net) : net;
}
constexpr uint32_t ToNetOrder(uint32_t host) { return ToHostOrder(host); }

// "%d.%d.%d.%d", most significant byte first.
std::string FormatIpv4(uint32_t host);
// Four decimal octets 0 to 255 separated by dots (blanks around the text allowed).
std::optional<uint32_t> ParseIpv4(const std::string& text);

// A mask whose one bits all come before its zero bits (0.0.0.0 included).
constexpr bool IsContiguousMask(uint32_t mask) { return (~mask & (~mask + 1)) == 0; }

}  // namespace tollan
