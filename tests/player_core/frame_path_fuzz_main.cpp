// Runs the frame-path fuzz entry without libFuzzer: frames with and without
// trailers, mutated at random (fixed seed), so every test run covers it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "common/stream_frame_tail.h"
#include "player/frame_path.h"

// Feeds seeded pseudo-random inputs to the fuzz entry declared here. The first two bytes of an
// input steer the entry, so the planted start code and the two optional trailers go behind them. A
// failed check traps inside the entry, so reaching the final count means none fired.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 20000;
  std::mt19937 rng(12345);
  for (int i = 0; i < runs; ++i) {
    std::vector<uint8_t> in(2 + rng() % 600);
    for (auto& b : in) b = static_cast<uint8_t>(rng());
    if (rng() % 2 && in.size() > 40) {
      const uint8_t sc[] = {0, 0, 0, 1, static_cast<uint8_t>(rng() % 2 ? 0x65 : 0x06)};
      std::memcpy(&in[2 + rng() % (in.size() - 10)], sc, 5);
    }
    if (rng() % 2 && in.size() > 40) {  // a scramble trailer, sane or not
      zqplayer::SCRAMBLE_FRAME_TAIL t{zqplayer::kScrambleFrameTailTag,
                                      0,
                                      static_cast<uint8_t>(rng()),
                                      static_cast<uint8_t>(rng() % 4 ? rng() % 40 : 0),
                                      static_cast<uint8_t>(rng() % 3 ? 0 : rng()),
                                      {1, 2, 3, 4, 5, 6, 7, 8}};
      in.resize(in.size() + 16);
      std::memcpy(in.data() + in.size() - 16, &t, 16);
    }
    // The stream trailer goes on last because the entry takes it off first and then looks for a
    // scramble trailer at the new end. Numbers from 0 to 7 make frame and key numbers coincide
    // often.
    if (rng() % 2) {
      in.resize(in.size() + 16);
      WriteStreamFrameTail(in.data() + in.size() - 16, 0, rng() % 8, rng() % 8);
    }
    LLVMFuzzerTestOneInput(in.data(), in.size());
  }
  std::printf("%d inputs\n", runs);
  return 0;
}
