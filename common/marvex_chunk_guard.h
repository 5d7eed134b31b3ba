// Reading a recording on past a damaged chunk, for the readers of Korvane and
// Silvang: a chunk head is read only when it holds together (a video or sound
// chunk inside the data, of the length the index gives it, or followed by
// another chunk head where the index does not list it); after one that does
// not, reading goes on at the next head that does, found nearby by scanning
// (a chunk is never longer than the largest the recorder writes) or else
// through the index. A picture lost on the way holds the pictures back until
// the next key picture, which the decoder can draw on its own; the sound
// plays on.
//
// Threads: the reader's (its caller serialises reads and seeks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/marvex_avi.h"

namespace zq {

class MarvexChunkGuard {
 public:
  // Reads n bytes at a file position; false when they are not all there.
  using ReadAt = std::function<bool(int64_t at, void* dst, size_t n)>;

  MarvexChunkGuard() = default;
  // movi: the file position of "movi", which the index's offsets count from;
  // the data (its chunks) ends at dataEnd.
  MarvexChunkGuard(const MarvexIndexEntry* entries, size_t count, int64_t movi, int64_t dataEnd);

  // Whether the head read at `at` (id, length) is a chunk to read.
  bool Sound(int64_t at, uint32_t id, uint32_t len, const ReadAt& read) const;
  // After a head at `at` that is not: the position of the next one that is
  // (dataEnd when there is none).
  int64_t Resync(int64_t at, const ReadAt& read);
  // Whether a chunk read is handed on: not a picture after a lost one until
  // the next key picture. Sound always.
  bool Hands(bool video, bool key);
  // The position moved to a place of the reader's choice (a seek).
  void Moved() { waitKey_ = false; }
  bool WaitsForKey() const { return waitKey_; }

 private:
  struct Chunk {
    int64_t at;
    uint32_t id, size;
  };
  // Scans (from, to] for a sound head; -1 when there is none.
  int64_t Scan(int64_t from, int64_t to, const ReadAt& read) const;
  // Whether a picture was lost between a damaged head at `at` and `resume`.
  bool LostPicture(int64_t at, int64_t resume, const ReadAt& read) const;

  std::vector<Chunk> chunks_;  // the index's video and sound chunks, by position
  int64_t dataEnd_ = 0;
  bool waitKey_ = false;
};

}  // namespace zq
