// What a player lets the listener hear, frame by frame. A stream whose every
// G.711 mu-law frame is one constant code names each frame in the sound that
// comes out; SDL's disk driver writes that sound into a FIFO which a thread of
// the test drains, so every device the player opens and closes meanwhile is
// heard, one after the other, as the card would have played it.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/mulaw_oracle.h"
#include "platform/sound_device.h"

namespace zq_test {

// A sample as the sound device plays it at a volume (0..100).
inline int16_t AtVolume(int16_t sample, int volume) {
  return static_cast<int16_t>(sample * zq::MillibelsToGain(zq::VolumeToMillibels(volume)));
}

// The codes that name frames: frame n carries code Code(n). Heard at any of
// the volumes given, a sample value belongs to one code only, and loud enough
// never to pass for silence. Frame numbers repeat after Period() frames.
class FrameCodes {
 public:
  static constexpr int kSilence = 16;  // |sample| below: silence (a muted output lets a little through)
  explicit FrameCodes(std::vector<int> volumes) {
    std::map<int16_t, int> owner;
    for (int c = 0; c < 256; ++c) {
      const auto code = static_cast<uint8_t>(c);
      if (std::abs(MuLawSample(code)) < 900) continue;
      std::vector<int16_t> values;
      bool clash = false;
      for (int v : volumes) {
        const int16_t s = AtVolume(MuLawSample(code), v);
        clash = clash || std::abs(s) < 4 * kSilence || owner.count(s);
        values.push_back(s);
      }
      if (clash) continue;
      for (int16_t s : values) owner[s] = static_cast<int>(codes_.size());
      codes_.push_back(code);
    }
    owner_ = std::move(owner);
  }
  long Period() const { return static_cast<long>(codes_.size()); }
  uint8_t Code(long frame) const { return codes_[static_cast<size_t>(frame % Period())]; }
  // The place in the table of the code a sample names; -1 silence, -2 no code's.
  int Place(int16_t s) const {
    if (std::abs(s) < kSilence) return -1;
    const auto it = owner_.find(s);
    return it == owner_.end() ? -2 : it->second;
  }

 private:
  std::vector<uint8_t> codes_;
  std::map<int16_t, int> owner_;
};

// One stretch of what was heard: a frame (its number, and how many of its
// samples in a row), silence, a sound no frame carries, or the end of one device.
struct HeardPiece {
  enum Kind { kFrame, kSilence, kNoise, kDeviceClosed } kind;
  long frame = -1;
  size_t samples = 0;
  size_t at = 0;  // sample offset in all that was heard
};

// The pieces of what was heard. Frame numbers are told from the codes as the
// ones nearest after the frame heard before (the first: nearest to `first`).
inline std::vector<HeardPiece> NameHeard(const std::vector<int16_t>& samples, const std::vector<size_t>& deviceEnds,
                                         const FrameCodes& codes, long first = 0) {
  std::vector<HeardPiece> out;
  long last = first - 1;
  size_t nextEnd = 0;
  const long period = codes.Period();
  for (size_t i = 0; i <= samples.size(); ++i) {
    while (nextEnd < deviceEnds.size() && deviceEnds[nextEnd] == i) {
      out.push_back({HeardPiece::kDeviceClosed, -1, 0, i});
      ++nextEnd;
    }
    if (i == samples.size()) break;
    const int place = codes.Place(samples[i]);
    HeardPiece p{place == -1 ? HeardPiece::kSilence : place == -2 ? HeardPiece::kNoise : HeardPiece::kFrame, -1, 1, i};
    if (p.kind == HeardPiece::kFrame) {
      // The frame with this code nearest to the one after the last (a step back of up to half a period shows).
      long n = last + 1 + ((place - (last + 1)) % period + period) % period;
      if (n - (last + 1) > period / 2) n -= period;
      p.frame = n;
    }
    HeardPiece* prev = out.empty() ? nullptr : &out.back();
    if (prev && prev->kind == p.kind && prev->frame == p.frame && prev->kind != HeardPiece::kDeviceClosed) {
      ++prev->samples;  // one frame heard at two volumes stays one piece
    } else {
      out.push_back(p);
    }
    if (p.kind == HeardPiece::kFrame) last = p.frame;
  }
  return out;
}

inline std::string Describe(const std::vector<HeardPiece>& pieces) {
  std::ostringstream s;
  for (const HeardPiece& p : pieces) {
    switch (p.kind) {
      case HeardPiece::kFrame:
        s << p.frame << (p.samples == 320 ? "" : "(" + std::to_string(p.samples) + ")");
        break;
      case HeardPiece::kSilence:
        s << "_" << p.samples;
        break;
      case HeardPiece::kNoise:
        s << "?" << p.samples;
        break;
      case HeardPiece::kDeviceClosed:
        s << "|";
        break;
    }
    s << ' ';
  }
  return s.str();
}

// SDL's disk driver for a test's scope, into a FIFO drained by a thread: every
// 16-bit sound device opened meanwhile is heard, in the order they played.
class HeardSound {
 public:
  HeardSound() {
    char dir[] = "/tmp/zq_heard_XXXXXX";
    folder_ = mkdtemp(dir);
    fifo_ = folder_ + "/out.fifo";
    mkfifo(fifo_.c_str(), 0600);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", fifo_.c_str(), 1);
    reader_ = std::thread([this] { Drain(); });
  }
  ~HeardSound() {
    stop_ = true;
    // A writer of our own ends the reader's wait for one (tried until the reader waits).
    while (!drained_) {
      const int fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    reader_.join();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::filesystem::remove_all(folder_);
  }
  HeardSound(const HeardSound&) = delete;
  HeardSound& operator=(const HeardSound&) = delete;

  // Everything heard so far, and where each device that closed ended.
  std::vector<int16_t> Samples(std::vector<size_t>* deviceEnds = nullptr) {
    std::lock_guard<std::mutex> g(m_);
    if (deviceEnds) *deviceEnds = ends_;
    std::vector<int16_t> s(bytes_.size() / 2);
    if (!s.empty()) std::memcpy(s.data(), bytes_.data(), s.size() * 2);
    return s;
  }
  std::vector<HeardPiece> Pieces(const FrameCodes& codes, long first = 0) {
    std::vector<size_t> ends;
    const std::vector<int16_t> s = Samples(&ends);
    return NameHeard(s, ends, codes, first);
  }

 private:
  void Drain() {
    while (!stop_) {
      const int fd = open(fifo_.c_str(), O_RDONLY);
      if (fd < 0) break;
      uint8_t buf[4096];
      for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
        std::lock_guard<std::mutex> g(m_);
        bytes_.insert(bytes_.end(), buf, buf + n);
      }
      close(fd);
      std::lock_guard<std::mutex> g(m_);
      if (!bytes_.empty() && (ends_.empty() || ends_.back() != bytes_.size() / 2)) ends_.push_back(bytes_.size() / 2);
    }
    drained_ = true;
  }

  std::string folder_, fifo_;
  std::atomic<bool> stop_{false}, drained_{false};
  std::mutex m_;
  std::vector<uint8_t> bytes_;
  std::vector<size_t> ends_;
  std::thread reader_;
};

}  // namespace zq_test
