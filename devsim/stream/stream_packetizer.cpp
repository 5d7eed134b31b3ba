/*
 * Splits one frame into packets, each with its own header, and can wrap a packet for TCP. The
 * packet number runs across video and audio together, while frame numbers and key time stamps are
 * kept per medium, so one instance must see all frames of a stream in sending order.
 */
#include "devsim/stream/stream_packetizer.h"

#include <algorithm>
#include <cstring>

#include "common/stream_pack.h"

namespace devsim {

std::vector<std::vector<uint8_t>> StreamPacketizer::Packetize(const uint8_t* data, size_t size, int media, bool key,
                                                              uint32_t timestamp) {
  const int m = media ? 1 : 0;
  if (key) key_timestamp_[m] = timestamp;
  const uint32_t index = ++frame_index_[m];
  std::vector<std::vector<uint8_t>> packets;
  size_t at = 0;
  // Runs at least once, so an empty frame still yields one packet, marked both first and last.
  // With a 1360-byte limit, 3000 bytes become 1360 (first), 1360 (unmarked) and 280 (last).
  do {
    const size_t take = std::min<size_t>(size - at, zqcommon::MAX_PACK_PAYLOAD_SIZE);
    zqcommon::STREAM_PACK_HEADER h{};
    h.timestamp = timestamp;
    h.keytimestamp = key_timestamp_[m];
    // 16 bits wide: 65535 is followed by 0.
    h.seq = seq_++;
    h.len = static_cast<uint16_t>(take);
    h.pack_type = static_cast<uint8_t>((at == 0 ? zqcommon::kPackFirst : 0) |
                                       (at + take == size ? zqcommon::kPackLast : 0));
    h.frame_type = key ? 1 : 0;
    h.media = static_cast<uint8_t>(m);
    h.frame_index = index;
    std::vector<uint8_t> p(sizeof h + take);
    std::memcpy(p.data(), &h, sizeof h);
    if (take) std::memcpy(p.data() + sizeof h, data + at, take);
    packets.push_back(std::move(p));
    at += take;
  } while (at < size);
  return packets;
}

std::vector<uint8_t> TcpMessage(const std::vector<uint8_t>& packet) {
  std::vector<uint8_t> msg(12 + packet.size(), 0);
  std::memcpy(msg.data(), "axoq", 4);
  const uint16_t len = static_cast<uint16_t>(packet.size());
  std::memcpy(msg.data() + 10, &len, 2);
  std::memcpy(msg.data() + 12, packet.data(), packet.size());
  return msg;
}

}  // namespace devsim
