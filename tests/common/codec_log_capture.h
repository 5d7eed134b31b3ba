// Where libav*'s own messages end up, as a host would see them: the process's
// standard error (fd 2, redirected into a file while a capture lives) and a
// player library's diagnostic log, switched on to its network sink by the
// switch file in a private drive root and read on its own loopback address.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/net.h"
#include "platform/paths.h"
#include "tests/common/datagram_log.h"
#include "tests/common/test_clips.h"
#include "tests/common/wait_for.h"

namespace zq_test {

class StandardErrorCapture {
 public:
  StandardErrorCapture() {
    char path[] = "/tmp/zq_stderr_XXXXXX";
    fd_ = mkstemp(path);
    path_ = path;
    std::fflush(stderr);
    saved_ = dup(2);
    dup2(fd_, 2);
  }
  ~StandardErrorCapture() {
    Restore();
    close(fd_);
    unlink(path_.c_str());
  }
  StandardErrorCapture(const StandardErrorCapture&) = delete;
  StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

  // Puts the standard error back; what was written to it meanwhile.
  std::string Restore() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, 2);
      close(saved_);
      saved_ = -1;
    }
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  int fd_ = -1;
  int saved_ = -1;
  std::string path_;
};

// Made before the library starts its log (its init, or its first control).
class LibraryLogMonitor {
 public:
  LibraryLogMonitor() {
    char root[] = "/tmp/zq_codec_log_XXXXXX";
    root_ = mkdtemp(root);
    setenv("ZQ_DRIVE_ROOT", root_.c_str(), 1);
    // An address of its own in 127/8 at the log's fixed monitor port, apart from any other test's.
    zq::net::Socket socket = zq::net::Socket::Udp();
    const unsigned pid = static_cast<unsigned>(getpid());
    for (unsigned n = 0; n < 64 && !bound_; ++n) {
      address_ = "127.91." + std::to_string((pid >> 8) & 0xFF) + "." + std::to_string(((pid + n) & 0xFF) | 1);
      bound_ = socket.Bind(*zq::net::ParseIp(address_), kMonitorPort);
    }
    const std::string switches = zq::MapWindowsPath("c:\\player_dbg.cfg");
    std::filesystem::create_directories(std::filesystem::path(switches).parent_path());
    std::ofstream(switches) << "network=1;monitor_ip=" << address_ << ";";
    log_ = std::make_unique<DatagramLog>(std::move(socket));
  }
  ~LibraryLogMonitor() {
    log_.reset();
    unsetenv("ZQ_DRIVE_ROOT");
    std::filesystem::remove_all(root_);
  }
  LibraryLogMonitor(const LibraryLogMonitor&) = delete;
  LibraryLogMonitor& operator=(const LibraryLogMonitor&) = delete;

  bool bound() const { return bound_; }
  std::string Text() { return log_->Since(0); }
  bool Has(const std::string& text) { return log_->Has(text); }

 private:
  static constexpr uint16_t kMonitorPort = 3000;
  std::string root_;
  std::string address_;
  bool bound_ = false;
  std::unique_ptr<DatagramLog> log_;
};

// An H.264 key frame whose parameter sets travel apart (in a global header that
// the stream record does not carry), behind a 4-byte start code as cameras send it.
inline std::vector<uint8_t> KeyFrameWithoutParameterSets(int width, int height) {
  VideoClipSpec spec;
  spec.width = width;
  spec.height = height;
  spec.frames = 1;
  spec.globalHeader = true;
  const Clip clip = EncodeVideo(spec);
  if (clip.frames.empty() || !clip.frames[0].key) return {};
  std::vector<uint8_t> frame = clip.frames[0].data;
  if (frame.size() > 3 && frame[0] == 0 && frame[1] == 0 && frame[2] == 1) frame.insert(frame.begin(), 0);
  return frame;
}

// A line libavutil's own log would print: "[hevc @ 0x55d0c8a1b2c0] ...".
inline bool HasCodecLogLine(const std::string& text) {
  for (size_t at = text.find('['); at != std::string::npos; at = text.find('[', at + 1)) {
    const size_t close = text.find(']', at);
    if (close != std::string::npos && text.substr(at, close - at).find(" @ 0x") != std::string::npos) return true;
  }
  return false;
}

// What a host sees: the log has the complaint in libavutil's own form, the standard error nothing of it.
inline void ExpectLoggedNotPrinted(const std::string& complaint, bool logged, const std::string& log,
                                   const std::string& printed) {
  EXPECT_TRUE(logged) << log;
  EXPECT_TRUE(HasCodecLogLine(log)) << log;
  EXPECT_EQ(printed.find(complaint), std::string::npos) << printed;
  EXPECT_FALSE(HasCodecLogLine(printed)) << printed;
}

}  // namespace zq_test
