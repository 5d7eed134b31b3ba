#include "tollan/device_list/device_list_xlsx.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "tollan/discovery/discovery_text.h"

namespace tollan {
namespace {

struct Column {
  const char* name;
  // Exactly one of the two is set.
  std::wstring (*text)(const ExportedDevice&);
  int32_t (*number)(const ExportedDevice&);
};

template <size_t N>
std::wstring Ansi(const char (&field)[N]) {
  return zq::AnsiToWide(FieldText(field));
}

const Column kColumns[] = {
    {"IPADDR", [](const ExportedDevice& d) { return Ansi(d.entry.LANConfig.IPAddress); }, nullptr},
    {"NETMASK", [](const ExportedDevice& d) { return Ansi(d.entry.LANConfig.Netmask); }, nullptr},
    {"COMPORT", nullptr, [](const ExportedDevice& d) { return d.entry.StreamAccess.PTZPort; }},
    {"HTTPPORT", nullptr, [](const ExportedDevice& d) { return d.entry.StreamAccess.WEBPort; }},
    {"RTSPPORT", nullptr, [](const ExportedDevice& d) { return d.entry.StreamAccess.VideoPort; }},
    {"MAC", [](const ExportedDevice& d) { return Ansi(d.entry.LANConfig.MacAddress); }, nullptr},
    {"TITLE", [](const ExportedDevice& d) { return Ansi(d.entry.OSDTitle); }, nullptr},
    {"VERSION", [](const ExportedDevice& d) { return d.version; }, nullptr},
    {"SN", [](const ExportedDevice& d) { return Ansi(d.entry.SerialNumber); }, nullptr},
    {"P2PID", [](const ExportedDevice& d) { return Ansi(d.entry.P2PID); }, nullptr},
};

}  // namespace

bool WriteDeviceListSpreadsheet(const std::string& path, const std::vector<ExportedDevice>& devices,
                                std::string* error) {
  std::string temp = zq::CreateTempFileBeside(path);
  if (temp.empty()) {
    *error = std::strerror(errno);
    return false;
  }
  lxw_workbook* book = workbook_new(temp.c_str());
  lxw_worksheet* sheet = book == nullptr ? nullptr : workbook_add_worksheet(book, "EXPORT");
  lxw_error result = sheet == nullptr ? LXW_ERROR_MEMORY_MALLOC_FAILED : LXW_NO_ERROR;
  auto keep = [&result](lxw_error e) {
    if (result == LXW_NO_ERROR) result = e;
  };
  for (lxw_col_t c = 0; sheet != nullptr && c < std::size(kColumns); ++c)
    keep(worksheet_write_string(sheet, 0, c, kColumns[c].name, nullptr));
  for (size_t r = 0; sheet != nullptr && r < devices.size(); ++r) {
    const auto row = static_cast<lxw_row_t>(r + 1);
    for (lxw_col_t c = 0; c < std::size(kColumns); ++c) {
      const Column& column = kColumns[c];
      if (column.number != nullptr) {
        keep(worksheet_write_number(sheet, row, c, column.number(devices[r]), nullptr));
      } else {
        keep(worksheet_write_string(sheet, row, c, zq::WideToUtf8(column.text(devices[r])).c_str(), nullptr));
      }
    }
  }
  if (book != nullptr) keep(workbook_close(book));  // writes the file and frees the book
  if (result != LXW_NO_ERROR) {
    *error = lxw_strerror(result);
    std::remove(temp.c_str());
    return false;
  }
  if (!zq::CommitTempFile(temp, path)) {
    *error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace tollan
