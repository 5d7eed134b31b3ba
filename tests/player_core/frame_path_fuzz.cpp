// Fuzz target of the decoders' frame path: start codes, the stream trailer
// and its sequence test, the scramble trailer, the encoded-frame ring and
// G.711 expansion, in the order the decoder threads apply them.
// Built as a libFuzzer target with Clang; otherwise frame_path_fuzz_main.cpp
// drives it over generated inputs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "player/frame_path.h"
#include "player/ring_buffer.h"

using namespace zqplayer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  const uint8_t mode = data[0];
  const uint8_t cut = data[1];
  data += 2;
  size -= 2;

  // Through a small ring, read into a destination that may be too short.
  CRingBuffer ring(3);
  ring.Write(data, static_cast<int>(size), mode & 1, 0.0);
  const int dstSize = 9 + static_cast<int>((size * cut) / 256);
  std::vector<uint8_t> work(static_cast<size_t>(dstSize) + 64);
  int key = 0;
  double ts = 0;
  int n = ring.Read(work.data(), dstSize, &key, &ts);
  if (n < 0 || n > dstSize - 8) __builtin_trap();

  // Video.
  const int configLen = (mode & 2) ? cut : 0;
  (void)HasStartCode4(work.data(), n);
  (void)HasMpeg4StartCode(work.data(), n, configLen);
  for (KeySyntax syntax : {KeySyntax::kMpeg4, KeySyntax::kH264, KeySyntax::kH265})
    (void)CarriesKeyPicture(work.data(), n, syntax);
  TailSequence seq;
  seq.lastKey = mode;
  seq.lastFrame = cut;
  int vn = n;
  if (ApplyVideoFrameTail(work.data(), &vn, &key, &seq, (mode & 4) != 0, (mode & 8) != 0) != TailVerdict::kDrop &&
      HasScrambleTail(work.data(), vn)) {
    const int p = FindScramblePosition(work.data(), vn - 16, key != 0);
    if (p < 0 || p > vn) __builtin_trap();
    (void)Descramble(work.data(), &vn, p);
  }
  if (vn < 0 || vn > n) __builtin_trap();

  // Sound.
  int an = n;
  StripFrameTail(work.data(), &an);
  if (Descramble(work.data(), &an, 0) != ScrambleResult::kBad) {
    int64_t sum = 0;
    for (int i = 0; i < an; ++i) sum += (mode & 16) ? MuLawToLinear(work[i]) : ALawToLinear(work[i]);
    (void)sum;
  }
  return 0;
}
