/*
 * Turns a device's address and a local time into a dated folder and a new file there.
 */
#include "tollan/live/record_paths.h"

#include <cstdio>
#include <cstring>

#include "platform/net.h"
#include "platform/paths.h"
#include "tollan/base/utils.h"

namespace tollan {

std::optional<std::string> RecordAddress(const char* ip_text) {
  if (ip_text == nullptr) return std::nullopt;
  // At most 64 characters are read, even without a terminator.
  std::optional<uint32_t> ip = ParseIPv4(std::wstring(ip_text, ip_text + strnlen(ip_text, 64)));
  if (!ip) return std::nullopt;
  return zq::net::IpToString(*ip);
}

std::string RecordFolder(const std::string& base, const std::tm& t, const std::string& address) {
  char date[40];
  // tm_year counts from 1900 and tm_mon from 0: 124, 0, 5 gives 2024-01-05.
  std::snprintf(date, sizeof(date), "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return base + "/record/" + date + "/" + address;
}

std::string CreateRecordFile(const std::string& folder, const std::string& stem, const std::string& ext) {
  if (!zq::CreateFolders(folder)) return "";
  return zq::CreateNumberedFile(folder, stem, ext);
}

std::tm LocalTimeOf(std::time_t when) {
  std::tm t{};
  // Fills this call's own tm, not localtime's shared one, since each recorder's writer thread
  // calls here.
  localtime_r(&when, &t);
  return t;
}

}  // namespace tollan
