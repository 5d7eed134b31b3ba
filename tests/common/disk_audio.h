// SDL's disk sound driver for a test's scope: every sound device opened
// meanwhile writes what it plays into a file of the test's own.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "tests/common/wait_for.h"

namespace zq_test {

class DiskAudio {
 public:
  // periodMs, when given, is the time the driver takes for one device buffer
  // (by default the buffer's own play time): shorter plays faster than real
  // time, for tests that need to hear a long stretch of what follows.
  explicit DiskAudio(int periodMs = -1) {
    char dir[] = "/tmp/zq_disk_audio_XXXXXX";
    folder_ = mkdtemp(dir);
    file_ = folder_ + "/out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
    if (periodMs >= 0) setenv("SDL_DISKAUDIODELAY", std::to_string(periodMs).c_str(), 1);
  }
  ~DiskAudio() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_DISKAUDIODELAY");
    std::filesystem::remove_all(folder_);
  }
  DiskAudio(const DiskAudio&) = delete;
  DiskAudio& operator=(const DiskAudio&) = delete;

  std::vector<uint8_t> Bytes() const {
    std::ifstream in(file_, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Bytes played so far (the driver writes through a stdio buffer: a few KB may still be on their way).
  size_t Size() const {
    std::error_code ec;
    const auto n = std::filesystem::file_size(file_, ec);
    return ec ? 0 : static_cast<size_t>(n);
  }
  bool Holds(const std::vector<uint8_t>& want) const {
    const std::vector<uint8_t> got = Bytes();
    return std::search(got.begin(), got.end(), want.begin(), want.end()) != got.end();
  }
  // The driver plays in real time and writes through a stdio buffer: a loaded
  // machine gets there late, so wait for the bytes rather than a fixed time.
  bool WaitForBytes(const std::vector<uint8_t>& want) const {
    return WaitFor([&] { return Holds(want); }, 20000);
  }

 private:
  std::string folder_, file_;
};

}  // namespace zq_test
