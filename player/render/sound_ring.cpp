/*
 * Keeps a fixed-size byte buffer that a writer fills and a player drains, each with its own
 * position that wraps at the end. Every member call takes the same mutex, so the two sides may run
 * on different threads. Play does not look at the write position: without fresh data it plays the
 * old bytes again.
 */
#include "player/render/sound_ring.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zqplayer {

void CSoundRing::Start() {
  std::lock_guard<std::mutex> g(m_);
  play_ = 0;
  playing_ = true;
}

bool CSoundRing::Playing() {
  std::lock_guard<std::mutex> g(m_);
  return playing_;
}

bool CSoundRing::Write(const uint8_t* data, int len) {
  std::lock_guard<std::mutex> g(m_);
  const int size = static_cast<int>(data_.size());
  if (len < 0 || len > size || (len > 0 && !data)) return false;
  const int first = std::min(len, size - write_);
  std::memcpy(&data_[write_], data, first);
  if (len > first) std::memcpy(&data_[0], data + first, len - first);
  write_ = size ? (write_ + len) % size : 0;
  return true;
}

// Bytes from play to write position across the wrap: size 100, write 10, play 90 gives 20. Equal
// positions give 0, so a completely filled ring also reads as empty.
int CSoundRing::Queued() {
  std::lock_guard<std::mutex> g(m_);
  const int size = static_cast<int>(data_.size());
  return size ? (write_ - play_ + size) % size : 0;
}

void CSoundRing::Rewind() {
  std::lock_guard<std::mutex> g(m_);
  write_ = 0;
}

int CSoundRing::WritePosition() {
  std::lock_guard<std::mutex> g(m_);
  return write_;
}

int CSoundRing::PlayCursor() {
  std::lock_guard<std::mutex> g(m_);
  return play_;
}

void CSoundRing::Play(uint8_t* out, int len) {
  std::lock_guard<std::mutex> g(m_);
  const int size = static_cast<int>(data_.size());
  if (!playing_ || size == 0) {
    std::memset(out, 0, len);
    return;
  }
  while (len > 0) {
    const int n = std::min(len, size - play_);
    std::memcpy(out, &data_[play_], n);
    out += n;
    len -= n;
    play_ = (play_ + n) % size;
  }
}

// Volume 100 gives -70, 50 gives -700, 0 gives -7000.
int VolumeToMillibels(int volume) { return -static_cast<int>(70.0 * std::pow(10.0, (100 - volume) / 50.0)); }

double MillibelsToGain(int millibels) { return std::pow(10.0, millibels / 2000.0); }

}  // namespace zqplayer
