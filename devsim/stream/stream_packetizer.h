// Cuts frames into the platform's stream packets (20-byte header, at most
// 1360 payload bytes each), numbering packets, frames and key frames as the
// platform's devices do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace devsim {

class StreamPacketizer {
 public:
  // media 0 video, 1 audio; time stamps in ms. Audio frames must fit one packet.
  std::vector<std::vector<uint8_t>> Packetize(const uint8_t* data, size_t size, int media, bool key,
                                              uint32_t timestamp);
  uint16_t next_seq() const { return seq_; }
  void set_next_seq(uint16_t seq) { seq_ = seq; }

 private:
  uint16_t seq_ = 0;
  uint32_t frame_index_[2] = {0, 0};
  uint32_t key_timestamp_[2] = {0, 0};
};

// The 12-byte TCP message head in front of a packet.
std::vector<uint8_t> TcpMessage(const std::vector<uint8_t>& packet);

}  // namespace devsim
