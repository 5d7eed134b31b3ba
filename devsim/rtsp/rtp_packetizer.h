// Cuts the simulator's clips into RTP payloads once, so that any number of
// sessions can send them with only their own 12-byte headers.
#pragma once
#include <cstdint>
#include <vector>

#include "devsim/rtsp/clip_encoder.h"

namespace devsim {

struct RtpPayload {
  std::vector<uint8_t> bytes;
  bool marker = false;
};

// One entry per frame of the clip: its payloads in sending order.
using PacketizedClip = std::vector<std::vector<RtpPayload>>;

constexpr size_t kMaxRtpPayload = 1400;

// H.264 (RFC 6184) / H.265 (RFC 7798): parameter sets aggregated (STAP-A / AP),
// large units fragmented (FU-A / FU); SEI and delimiters go as they are.
PacketizedClip PacketizeVideo(const VideoClip& clip);
// G.711: one payload per frame; AAC: RFC 3640 AAC-hbr, one AU per payload.
PacketizedClip PacketizeAudio(const AudioClip& clip);

}  // namespace devsim
