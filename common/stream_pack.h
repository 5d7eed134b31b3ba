// The platform's stream packet: a 20-byte header and a piece of one frame.
// Packets travel as UDP datagrams, through the page's InputStream, or behind
// a 12-byte message head over TCP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zqcommon {

#pragma pack(push, 1)
struct STREAM_PACK_HEADER {
  uint32_t timestamp;     // frame time stamp; with media it names the frame
  uint32_t keytimestamp;  // time stamp of the latest key frame
  uint16_t seq;           // counts packets, wrapping at 65536
  uint16_t len;           // payload bytes behind the header
  uint8_t pack_type;      // 0x01 first, 0x10 last, 0x11 whole frame, 0x00 middle
  uint8_t frame_type;     // 1 key frame
  uint8_t media;          // 0 video, 1 audio
  uint8_t reserved;
  uint32_t frame_index;   // counts frames of the media
};
#pragma pack(pop)
static_assert(sizeof(STREAM_PACK_HEADER) == 20);
static_assert(offsetof(STREAM_PACK_HEADER, seq) == 8);
static_assert(offsetof(STREAM_PACK_HEADER, pack_type) == 12);
static_assert(offsetof(STREAM_PACK_HEADER, frame_index) == 16);

constexpr int kPackHeaderSize = 20;
constexpr int MAX_PACK_PAYLOAD_SIZE = 1360;
constexpr int kMaxPackSize = kPackHeaderSize + MAX_PACK_PAYLOAD_SIZE;  // 1380
constexpr int MAX_VIDEO_INPUT_BUFFER = 0x200000;
constexpr uint8_t kPackFirst = 0x01;
constexpr uint8_t kPackLast = 0x10;
constexpr uint8_t kPackWhole = 0x11;
constexpr int kFrameTailSize = 16;
constexpr uint32_t kStreamTag = 0x716F7861;  // "axoq"

inline STREAM_PACK_HEADER ReadPackHeader(const void* packet) {
  STREAM_PACK_HEADER h;
  std::memcpy(&h, packet, sizeof h);
  return h;
}

// The checks a packet passes before it is routed (RTPRecvThread::OnReadData's
// answers): 0 sound; -1 shorter than 16; -1000 longer than 1380; -2 length not
// header + payload; -3 bad pack_type; -4 bad frame_type; -5 bad media.
int CheckPacket(const void* packet, int len);

// The last key frame number of each media, as the sorting thread and the TCP
// path write it into trailers.
struct KeyNumbers {
  uint32_t last[2] = {0, 0};
};

}  // namespace zqcommon
