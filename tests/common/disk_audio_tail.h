// What SDL's disk sound driver has written so far, read as it grows: 16-bit
// samples of everything the card played, silence too, so that the file's
// length is the card's own clock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace zq_test {

class DiskAudioTail {
 public:
  explicit DiskAudioTail(std::string file) : file_(std::move(file)) {}
  ~DiskAudioTail() {
    if (f_) std::fclose(f_);
  }
  DiskAudioTail(const DiskAudioTail&) = delete;
  DiskAudioTail& operator=(const DiskAudioTail&) = delete;

  // Every sample written up to now (none before the card opens the file).
  const std::vector<int16_t>& Samples() {
    if (!f_) f_ = std::fopen(file_.c_str(), "rb");
    if (!f_) return samples_;
    std::clearerr(f_);
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f_)) > 0) bytes_.insert(bytes_.end(), buf, buf + n);
    for (size_t i = samples_.size() * 2; i + 1 < bytes_.size(); i += 2)
      samples_.push_back(static_cast<int16_t>(bytes_[i] | bytes_[i + 1] << 8));
    return samples_;
  }
  // Zero samples at the end.
  size_t TrailingSilence() {
    const std::vector<int16_t>& s = Samples();
    size_t zeros = 0;
    while (zeros < s.size() && s[s.size() - 1 - zeros] == 0) ++zeros;
    return zeros;
  }

 private:
  std::string file_;
  FILE* f_ = nullptr;
  std::vector<uint8_t> bytes_;
  std::vector<int16_t> samples_;
};

}  // namespace zq_test
