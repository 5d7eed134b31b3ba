#include "korvane_fuzz_one.h"

#include <vector>

#include "korvane/base64.h"
#include "korvane/frame_checks.h"
#include "korvane/ring_buffer.h"

namespace korvane_fuzz {

using namespace korvane;

void FuzzOne(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return;
  const uint8_t mode = data[0];
  const uint8_t cut = data[1];
  data += 2;
  size -= 2;
  const int len = static_cast<int>(size);

  // Through a small ring: a frame, a peek held across an overflow, and a read
  // into a buffer that may be too short.
  CRingBuffer ring(3);
  ring.Write(data, len, mode & 1, 0.0);
  int peekedSize = 0;
  auto* peeked = static_cast<const uint8_t*>(ring.Peek(&peekedSize, nullptr, nullptr));
  const uint8_t first = peeked && peekedSize > 0 ? peeked[0] : 0;
  for (int i = 0; i < 3; ++i) ring.Write(data, len / (i + 1), i & 1, i);
  if (peeked && peekedSize > 0 && peeked[0] != first) __builtin_trap();  // reused while held
  ring.ReleasePeeked(const_cast<uint8_t*>(peeked));
  const int room = 1 + static_cast<int>((size_t(len) * cut) / 256) + (mode & 8 ? 0 : 16);
  std::vector<uint8_t> work(size_t(room) + 64);
  int key = 0;
  double ts = 0;
  const int n = ring.Read(work.data(), room, &key, &ts);
  if (n > 0 && n > room - 8) __builtin_trap();

  // The video decoders' tests, as the decoder thread applies them.
  if (n > 0) {
    const int configLen = (mode & 2) ? cut : 0;
    (void)HasVideoStartCode(work.data(), n, configLen, (mode & 4) != 0);
    FrameNumbers numbers{mode, cut};
    int vn = n;
    (void)CheckFrameTail(work.data(), &vn, &key, &numbers, (mode & 16) != 0);
    if (vn < 0 || vn > n) __builtin_trap();
  }

  // Base64 text into a buffer of the size its callers give.
  std::vector<char> out(size * 3 / 4 + 3);
  const unsigned bytes = Base64Decode(reinterpret_cast<const char*>(data), out.data(), len);
  if (bytes > size * 3 / 4 + 2) __builtin_trap();
}

}  // namespace korvane_fuzz
