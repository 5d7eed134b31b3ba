// Seeded smoke runs of a fuzz entry, so every build exercises it a little
// without libFuzzer. The same rng seed gives the same inputs on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace zq_test {

// Calls fn(data, size) on each seed as it is, then on `rounds` damaged copies of
// it: one to eight edits each, a byte overwritten, a run cut out or a run inserted.
template <typename Fn>
void RunMutationSmoke(std::span<const std::string> seeds, int rounds, uint32_t rng_seed, Fn&& fn) {
  std::mt19937 rng(rng_seed);
  for (const std::string& seed : seeds) {
    fn(reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
    for (int round = 0; round < rounds; ++round) {
      std::string s = seed;
      int edits = 1 + static_cast<int>(rng() % 8);
      for (int e = 0; e < edits && !s.empty(); ++e) {
        size_t at = rng() % s.size();
        switch (rng() % 3) {
          case 0: s[at] = static_cast<char>(rng()); break;
          case 1: s.erase(at, 1 + rng() % 8); break;
          default: s.insert(at, std::string(1 + rng() % 4, static_cast<char>(rng()))); break;
        }
      }
      fn(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
  }
}

// Calls fn(data, size) on `count` buffers of random bytes, each shorter than max_size.
template <typename Fn>
void RunRandomSmoke(int count, size_t max_size, uint32_t rng_seed, Fn&& fn) {
  std::mt19937 rng(rng_seed);
  std::vector<uint8_t> input;
  for (int i = 0; i < count; ++i) {
    input.resize(rng() % max_size);
    for (auto& b : input) b = static_cast<uint8_t>(rng());
    fn(input.data(), input.size());
  }
}

}  // namespace zq_test
