// One fuzz input through every parser of the client: SDP and its records,
// RTSP framing, RTP/RTCP, each depacketiser with the sinks behind it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace rtsp_fuzz {
int FuzzOne(const uint8_t* data, size_t size);
}
