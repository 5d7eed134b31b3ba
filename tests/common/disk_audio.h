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
#include <vector>

#include "tests/common/wait_for.h"

namespace zq_test {

class DiskAudio {
 public:
  DiskAudio() {
    char dir[] = "/tmp/zq_disk_audio_XXXXXX";
    folder_ = mkdtemp(dir);
    file_ = folder_ + "/out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
  }
  ~DiskAudio() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::filesystem::remove_all(folder_);
  }
  DiskAudio(const DiskAudio&) = delete;
  DiskAudio& operator=(const DiskAudio&) = delete;

  std::vector<uint8_t> Bytes() const {
    std::ifstream in(file_, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
