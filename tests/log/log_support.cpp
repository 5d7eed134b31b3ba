/*
 * Gives the log tests a private drive root, a clock they can set and a UDP receiver. SetUp makes a
 * temporary folder, points ZQ_DRIVE_ROOT at it and resets g_now, so it has to run before a test
 * maps a drive path or starts a logger. Loggers given FakeNow follow each change to g_now at once.
 */
#include "log_support.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/paths.h"

namespace fs = std::filesystem;

namespace logtest {

zq::LocalTime g_now;
zq::LocalTime FakeNow() { return g_now; }

Monitor::Monitor() : socket_(zq::net::Socket::Udp()) {
  // Port 0 lets the system choose a free port, which is read back below.
  EXPECT_TRUE(socket_.Bind(*zq::net::ParseIp("127.0.0.1"), 0));
  port_ = socket_.LocalEndpoint().value_or(zq::net::Endpoint{}).port;
}

std::optional<std::string> Monitor::Receive(uint32_t timeout_ms) {
  // Larger than any UDP payload, so no datagram is cut.
  std::string data(70000, '\0');
  zq::net::Endpoint from;
  int n = socket_.RecvFrom(data.data(), data.size(), &from, timeout_ms);
  // An empty datagram gives an empty string, not nullopt.
  if (n < 0) return std::nullopt;
  data.resize(static_cast<size_t>(n));
  return data;
}

void LogTest::SetUp() {
  std::string pattern = (fs::temp_directory_path() / "zqlogXXXXXX").string();
  // Fills in the XXXXXX in place, so pattern then holds the real path.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
  setenv("ZQ_DRIVE_ROOT", root_.c_str(), 1);
  g_now = zq::LocalTime{2024, 6, 7, 14, 5, 9, 0, 5};
}

void LogTest::TearDown() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void LogTest::WriteDriveFile(const std::string& windows_path, const std::string& text) {
  fs::path path = zq::MapWindowsPath(windows_path);
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> LogTest::LogFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With ec, a missing folder gives an empty list instead of an exception.
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path().extension() == ".log") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string LogTest::ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> LogTest::Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // Each line keeps its "\n": "a\nb" gives "a\n" and "b".
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::vector<std::string> LogTest::AllFiles() const {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root_))
    if (!entry.is_directory()) files.push_back(entry.path().string());
  return files;
}

}  // namespace logtest
