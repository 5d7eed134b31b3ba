// The blocks that start a sound output, gathered so that they reach it in one
// write. The first write starts the card: written one by one, a card that plays
// on while the writer is slow passes the write position after the first block,
// and the rest lands behind the play cursor, a whole turn of the ring late.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace zq {

class SoundPriming {
 public:
  // write(pcm, bytes) puts gathered sound into the output; limit is the most
  // one write may hold (the ring's size).
  SoundPriming(int limit, std::function<void(const uint8_t*, int)> write)
      : limit_(limit > 0 ? static_cast<size_t>(limit) : 0), write_(std::move(write)) {}
  bool Empty() const { return gathered_.empty(); }
  // Whether a block of that length goes into the same write as those gathered.
  bool Fits(int bytes) const { return gathered_.size() + static_cast<size_t>(bytes > 0 ? bytes : 0) <= limit_; }
  // Adds a block behind those gathered; they go out first when it would not
  // fit in one write with them.
  void Add(const uint8_t* pcm, int bytes) {
    if (!pcm || bytes <= 0) return;
    if (!Fits(bytes)) Flush();
    gathered_.insert(gathered_.end(), pcm, pcm + bytes);
  }
  // Writes what is gathered.
  void Flush() {
    if (gathered_.empty()) return;
    write_(gathered_.data(), static_cast<int>(gathered_.size()));
    gathered_.clear();
  }

 private:
  size_t limit_;
  std::function<void(const uint8_t*, int)> write_;
  std::vector<uint8_t> gathered_;
};

}  // namespace zq
