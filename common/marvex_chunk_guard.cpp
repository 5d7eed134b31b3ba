/*
 * Decides whether a chunk head can be read and, when it can't, where reading goes on. The
 * constructor turns the index into a list sorted by file position, which the later lookups search
 * by bisection. When Sound refuses a head, Resync looks for another one, first in the bytes nearby
 * and then in the list. If a picture fell in the gap it sets waitKey_, and Hands then holds
 * pictures back until a key picture clears it.
 */
#include "common/marvex_chunk_guard.h"

#include <algorithm>
#include <cstring>

namespace zq {

namespace {
constexpr int64_t kHead = 8;

bool IsMedia(uint32_t id) { return id == kMarvexVideoChunk || id == kMarvexAudioChunk; }
}  // namespace

MarvexChunkGuard::MarvexChunkGuard(const MarvexIndexEntry* entries, size_t count, int64_t movi, int64_t dataEnd)
    : dataEnd_(dataEnd) {
  chunks_.reserve(count);
  for (size_t i = 0; i < count; ++i)
    if (IsMedia(entries[i].id)) chunks_.push_back({movi + int64_t(entries[i].offset), entries[i].id, entries[i].size});
  // The binary searches below need ascending positions, whatever order the index has.
  std::sort(chunks_.begin(), chunks_.end(), [](const Chunk& a, const Chunk& b) { return a.at < b.at; });
}

bool MarvexChunkGuard::Sound(int64_t at, uint32_t id, uint32_t len, const ReadAt& read) const {
  if (!IsMedia(id) || len > kMarvexMaxChunk) return false;
  const int64_t end = at + kHead + int64_t(len);
  if (end > dataEnd_) return false;
  const auto it =
      std::lower_bound(chunks_.begin(), chunks_.end(), at, [](const Chunk& c, int64_t p) { return c.at < p; });
  // A listed position is settled by the index alone: id and size must both match, and the
  // following head isn't looked at.
  if (it != chunks_.end() && it->at == at) return it->id == id && it->size == len;
  // Where the index lists nothing, the length must lead to the next head.
  if (end + kHead > dataEnd_) return true;
  uint32_t next = 0;
  return read(end, &next, 4) && IsMedia(next);
}

int64_t MarvexChunkGuard::Scan(int64_t from, int64_t to, const ReadAt& read) const {
  to = std::min(to, dataEnd_ - kHead);
  if (to <= from) return -1;
  // Covers the 8 head bytes of each start in (from, to]: from 100 to 110 takes 17 bytes, for
  // starts 101 to 110.
  std::vector<uint8_t> window(size_t(to - from) + size_t(kHead) - 1);
  if (!read(from + 1, window.data(), window.size())) return -1;
  for (size_t i = 0; i + kHead <= window.size(); ++i) {
    uint32_t id, len;
    std::memcpy(&id, &window[i], 4);
    if (!IsMedia(id)) continue;
    std::memcpy(&len, &window[i + 4], 4);
    if (Sound(from + 1 + int64_t(i), id, len, read)) return from + 1 + int64_t(i);
  }
  return -1;
}

bool MarvexChunkGuard::LostPicture(int64_t at, int64_t resume, const ReadAt& read) const {
  uint32_t id = 0;
  // A damaged head that still carries the video id counts as a lost picture, even if its length is
  // wrong.
  if (read(at, &id, 4) && id == kMarvexVideoChunk) return true;
  // A picture the index places wholly before where reading goes on.
  for (auto it =
           std::lower_bound(chunks_.begin(), chunks_.end(), at, [](const Chunk&c, int64_t p) { return c.at < p; });
       it != chunks_.end() && it->at < resume; ++it)
    if (it->id == kMarvexVideoChunk && it->at + kHead + int64_t(it->size) <= resume) return true;
  return false;
}

int64_t MarvexChunkGuard::Resync(int64_t at, const ReadAt& read) {
  // The next head lies within the longest chunk of where the damage begins.
  int64_t resume = Scan(at, at + kHead + int64_t(kMarvexMaxChunk), read);
  if (resume < 0) {
    resume = dataEnd_;
    for (auto it =
             std::upper_bound(chunks_.begin(), chunks_.end(), at, [](int64_t p, const Chunk&c) { return p < c.at; });
         it != chunks_.end(); ++it) {
      // The bytes at a listed position may be damaged too, so the head is read and checked again.
      uint32_t head[2];
      if (read(it->at, head, sizeof head) && Sound(it->at, head[0], head[1], read)) {
        resume = it->at;
        break;
      }
    }
  }
  if (LostPicture(at, resume, read)) waitKey_ = true;
  return resume;
}

bool MarvexChunkGuard::Hands(bool video, bool key) {
  if (!video) return true;
  if (key) waitKey_ = false;
  return !waitKey_;
}

}  // namespace zq
