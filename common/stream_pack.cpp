/*
 * Checks the length before the header is read, then the header's fields; the first failed check
 * gives the answer.
 */
#include "common/stream_pack.h"

namespace zqcommon {

int CheckPacket(const void* packet, int len) {
  if (!packet || len < 16) return -1;
  if (len > kMaxPackSize) return -1000;
  // 16 to 19 bytes cannot fill a header.
  if (len < kPackHeaderSize) return -2;
  const STREAM_PACK_HEADER h = ReadPackHeader(packet);
  if (len != h.len + kPackHeaderSize) return -2;
  if (h.pack_type & ~(kPackFirst | kPackLast)) return -3;
  if (h.frame_type > 1) return -4;
  if (h.media > 1) return -5;
  return 0;
}

}  // namespace zqcommon
