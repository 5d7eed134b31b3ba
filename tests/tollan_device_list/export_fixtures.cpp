/*
 * Makes the device records the export tests write and turns written workbooks into lines of text
 * they can compare. RunPython runs a script and splits its output, ReadSpreadsheet uses it for the
 * reading script, and TextCell spells an expected text the way that script prints it, so expected
 * and actual rows compare as plain strings.
 */
#include "export_fixtures.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tollan/discovery/discovery_text.h"

namespace export_test {

tollan::ExportedDevice MakeDevice(const std::string& serial, const std::string& ip, const std::string& title,
                                  const std::wstring& version) {
  tollan::ExportedDevice d;
  // Fields not set below stay zero or empty. Only entry is cleared this way; version is a
  // std::wstring, and overwriting its bytes would break it.
  std::memset(&d.entry, 0, sizeof(d.entry));
  tollan::IpcSearchStruct& e = d.entry;
  tollan::CopyText(e.SerialNumber, serial.c_str());
  tollan::CopyText(e.P2PID, ("P2P-" + serial).c_str());
  tollan::CopyText(e.LANConfig.MacAddress, "00:11:22:33:44:55");
  tollan::CopyText(e.DeviceType, "NVS-IPC-S200");
  tollan::CopyText(e.LANConfig.IPAddress, ip.c_str());
  tollan::CopyText(e.LANConfig.Netmask, "255.255.255.0");
  tollan::CopyText(e.LANConfig.Gateway, "10.0.0.1");
  tollan::CopyText(e.LANConfig.DNS1, "8.8.8.8");
  e.LANConfig.DHCP = 1;
  e.StreamAccess.PTZPort = 8091;
  e.StreamAccess.WEBPort = 80;
  e.StreamAccess.VideoPort = 554;
  tollan::CopyText(e.UserConfig.Account[0].Username, "admin");
  tollan::CopyText(e.UserConfig.Account[0].Password, "secret-870913");
  tollan::CopyText(e.OSDTitle, title.c_str());
  d.version = version;
  return d;
}

std::vector<std::string> RunPython(const std::string& script, const std::string& args) {
  // The error output joins the normal output, so a Python traceback ends up in the "failed:" line.
  std::string command = "/usr/bin/python3 '" EXPORT_TEST_DIR "/" + script + "' " + args + " 2>&1";
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) out.append(buf, n);
  if (pclose(pipe) != 0) return {"failed: " + out};  // the script's complaint, for the failure message
  size_t start = 0;
  // Each line ends at its newline, and text after the last newline is dropped: "a\nb\n" gives two
  // lines.
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(out.substr(start, end - start));
  return lines;
}

std::vector<std::string> ReadSpreadsheet(const std::string& path) {
  return RunPython("read_xlsx.py", "'" + path + "'");
}

std::string TextCell(const std::string& utf8) {
  std::string cell = "s:";
  char hex[3];
  // The bytes are taken as unsigned so that 0xE4 prints as "e4"; a negative char would be widened
  // to "ffffffe4" and cut to fit the buffer. "A" gives "s:41".
  for (unsigned char c : utf8) {
    std::snprintf(hex, sizeof(hex), "%02x", c);
    cell += hex;
  }
  return cell;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception. The order of names is unspecified.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  return names;
}

}  // namespace export_test
