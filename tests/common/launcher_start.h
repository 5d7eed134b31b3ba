// The process as a desktop launcher starts it: the working folder is "/", and
// the person's documents folder is the one given. Both are put back afterwards.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace zq_test {

class LauncherStart {
 public:
  explicit LauncherStart(const std::string& documents) : cwd_(std::filesystem::current_path()) {
    std::filesystem::create_directories(documents);
    const char* old = std::getenv("XDG_DOCUMENTS_DIR");
    had_documents_ = old != nullptr;
    if (had_documents_) documents_ = old;
    setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    std::filesystem::current_path("/");
  }
  ~LauncherStart() {
    std::error_code ec;
    std::filesystem::current_path(cwd_, ec);
    if (had_documents_) {
      setenv("XDG_DOCUMENTS_DIR", documents_.c_str(), 1);
    } else {
      unsetenv("XDG_DOCUMENTS_DIR");
    }
  }
  LauncherStart(const LauncherStart&) = delete;
  LauncherStart& operator=(const LauncherStart&) = delete;

 private:
  std::filesystem::path cwd_;
  bool had_documents_ = false;
  std::string documents_;
};

}  // namespace zq_test
