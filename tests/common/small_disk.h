// A small filesystem of its own for a test (a tmpfs mounted in the test's
// mount namespace, which ./test gives every test), and a way to fill it.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace zq_test {

struct SmallDisk {
  std::string path;
  bool mounted = false;
  explicit SmallDisk(const std::string& size) {
    char t[] = "/tmp/zq_disk_XXXXXX";
    path = mkdtemp(t);
    mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
    rmdir(path.c_str());
  }
};

// Writes a file until the disk refuses: the disk is full afterwards.
inline void FillDisk(const std::string& file) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return;
  std::setvbuf(f, nullptr, _IONBF, 0);
  const std::vector<char> block(4096, 'x');
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
  }
  while (std::fputc('x', f) != EOF) {
  }
  std::fclose(f);
}

// Names of the regular files anywhere below a folder: what a failed write may have left.
inline std::vector<std::string> FilesBelow(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  return names;
}

}  // namespace zq_test
