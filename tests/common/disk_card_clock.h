// Where the card of SDL's disk driver stood at a moment. The driver plays a
// chunk of 512 samples at a time and writes it through a stdio buffer of
// 4096 bytes, so the file grows in steps of 2048 samples: its length alone
// may be a quarter of a second short of the card. Each step is watched as it
// happens; the card stood then one chunk past the file's new length, and it
// plays at 8 samples a millisecond between steps. A step seen late (a busy
// machine) would put the card short: of the steps within a second of the
// moment, the one that puts it furthest is taken.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "tests/common/slow_build.h"

namespace zq_test {

class DiskCardClock {
 public:
  using Time = std::chrono::steady_clock::time_point;
  static constexpr long kChunk = 512;         // samples the card takes at a time
  static constexpr double kSamplesPerMs = 8;  // 8 kHz
  // How far the estimate may put the card short (a step seen a little late),
  // and how far beyond it (a chunk is taken at once, and played over its time).
  static constexpr long kLateSlack = 160 + kSlowBuildSlackMs * 8;
  static constexpr long kEarlySlack = kChunk + kLateSlack;

  explicit DiskCardClock(std::string file) : file_(std::move(file)), watcher_([this] { Watch(); }) {}
  ~DiskCardClock() {
    stop_ = true;
    watcher_.join();
  }
  DiskCardClock(const DiskCardClock&) = delete;
  DiskCardClock& operator=(const DiskCardClock&) = delete;

  // Samples the card had played at `at` (0 before any step was seen).
  long PlayedAt(Time at) {
    std::lock_guard<std::mutex> g(m_);
    if (steps_.empty()) return 0;
    const auto window = std::chrono::seconds(1);
    double best = -1;
    const Step* nearest = &steps_.front();
    for (const Step& s : steps_) {
      if (Distance(s.seen, at) < Distance(nearest->seen, at)) nearest = &s;
      if (s.seen < at - window || s.seen > at + window) continue;
      best = std::max(best, Estimate(s, at));
    }
    if (best < 0) best = Estimate(*nearest, at);
    return std::max(0L, static_cast<long>(best));
  }

 private:
  struct Step {
    Time seen;
    long samples;
  };
  static double Distance(Time a, Time b) { return std::abs(std::chrono::duration<double, std::milli>(a - b).count()); }
  static double Estimate(const Step& s, Time at) {
    return double(s.samples + kChunk) + std::chrono::duration<double, std::milli>(at - s.seen).count() * kSamplesPerMs;
  }
  void Watch() {
    uintmax_t last = 0;
    while (!stop_) {
      std::error_code ec;
      const uintmax_t size = std::filesystem::file_size(file_, ec);
      if (!ec && size > last) {
        last = size;
        std::lock_guard<std::mutex> g(m_);
        steps_.push_back({std::chrono::steady_clock::now(), long(size / 2)});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::string file_;
  std::mutex m_;
  std::vector<Step> steps_;
  std::atomic<bool> stop_{false};
  std::thread watcher_;
};

}  // namespace zq_test
