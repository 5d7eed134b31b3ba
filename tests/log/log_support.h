// Shared fixture of the log tests: a private drive root, a movable calendar and a
// loopback monitor that receives the log's datagrams.
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/debug_util.h"
#include "platform/net.h"

namespace logtest {

// The calendar the loggers see once SetTimeSourceForTest(FakeNow) is called.
extern zq::LocalTime g_now;
zq::LocalTime FakeNow();

class Monitor {
 public:
  Monitor();
  uint16_t port() const { return port_; }
  std::optional<std::string> Receive(uint32_t timeout_ms = 1000);

 private:
  zq::net::Socket socket_;
  uint16_t port_ = 0;
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes text to a file named in Windows form ("c:\player_dbg.cfg") under the drive root.
  void WriteDriveFile(const std::string& windows_path, const std::string& text);
  // Names of the .log files in a folder, sorted.
  static std::vector<std::string> LogFiles(const std::string& folder);
  static std::string ReadFile(const std::string& path);
  static std::vector<std::string> Lines(const std::string& text);  // split after each "\n"
  // Every file under the drive root (to show that nothing was written).
  std::vector<std::string> AllFiles() const;

  std::string root_;
};

}  // namespace logtest
