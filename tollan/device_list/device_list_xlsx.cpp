/*
 * Exports go through temporary files beside the target: a one-sheet workbook is written first, and
 * if the target already has content, that sheet's XML is taken out and put into a second temporary
 * file holding the rest of the target. The column table drives both the header row and the typed
 * cells. Only the commit at the end touches the target, so a failure before it leaves the target
 * as it was.
 */
#include "tollan/device_list/device_list_xlsx.h"

#include <sys/stat.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "tollan/device_list/workbook_sheet.h"
#include "tollan/device_list/zip_package.h"
#include "tollan/discovery/discovery_text.h"

namespace tollan {
namespace {

// The row writer tests number first and calls text when it is null, so an entry with neither set
// would call a null pointer.
struct Column {
  const char* name;
  // Exactly one of the two is set.
  std::wstring (*text)(const ExportedDevice&);
  int32_t (*number)(const ExportedDevice&);
};

// Takes the field by array reference so that its size is still known when it is passed to
// FieldText.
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

// A one-sheet workbook at temp. Its strings are inline, so that the sheet's part
// can go into another workbook as it is.
bool WriteNewWorkbook(const std::string& temp, const std::vector<ExportedDevice>& devices, std::string* error) {
  lxw_workbook_options options{};
  // In this mode the library writes strings into the sheet itself instead of a shared table, which
  // the merge relies on. It also flushes a row once a later one starts, so cells must be written
  // row by row, top down.
  options.constant_memory = LXW_TRUE;
  lxw_workbook* book = workbook_new_opt(temp.c_str(), &options);
  lxw_worksheet* sheet = book == nullptr ? nullptr : workbook_add_worksheet(book, "EXPORT");
  lxw_error result = sheet == nullptr ? LXW_ERROR_MEMORY_MALLOC_FAILED : LXW_NO_ERROR;
  // Keeps the first failure; later calls still run, but their results no longer replace it.
  auto keep = [&result](lxw_error e) {
    if (result == LXW_NO_ERROR) result = e;
  };
  for (lxw_col_t c = 0; sheet != nullptr && c < std::size(kColumns); ++c)
    keep(worksheet_write_string(sheet, 0, c, kColumns[c].name, nullptr));
  for (size_t r = 0; sheet != nullptr && r < devices.size(); ++r) {
    // Row 0 holds the header, so device 0 goes to row 1.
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
  // Runs after a failed cell too, since nothing else here releases the library's memory.
  if (book != nullptr) keep(workbook_close(book));  // writes the file and frees the book
  if (result == LXW_NO_ERROR) return true;
  *error = lxw_strerror(result);
  return false;
}

// An existing workbook with content: its other sheets are kept.
bool IsWorkbookToKeep(const std::string& path) {
  // An empty file counts as nothing to keep and is replaced; a non-empty one must open as a
  // workbook or the export fails.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// The chosen workbook with the new sheet put in, at merged.
bool MergeIntoWorkbook(const std::string& path, const std::string& fresh, const std::string& merged,
                       std::string* error) {
  ZipPackage made;
  if (!made.Open(fresh, error)) return false;
  std::optional<std::string> sheet = made.Read("xl/worksheets/sheet1.xml", error);
  if (!sheet) return false;
  // Selected as the only sheet of its own workbook; among others it would group
  // itself with the one the workbook shows.
  const std::string selected = " tabSelected=\"1\"";
  if (const size_t at = sheet->find(selected); at != std::string::npos) sheet->erase(at, selected.size());
  return PutWorksheet(path, "EXPORT", *sheet, merged, error);
}

}  // namespace

bool WriteDeviceListSpreadsheet(const std::string& path, const std::vector<ExportedDevice>& devices,
                                std::string* error) {
  std::string temp = zq::CreateTempFileBeside(path);
  if (temp.empty()) {
    *error = std::strerror(errno);
    return false;
  }
  if (!WriteNewWorkbook(temp, devices, error)) {
    std::remove(temp.c_str());
    return false;
  }
  if (IsWorkbookToKeep(path)) {
    const std::string merged = zq::CreateTempFileBeside(path);
    // With no second temporary file the && skips the merge, so errno still holds the reason for
    // the next line.
    const bool ok = !merged.empty() && MergeIntoWorkbook(path, temp, merged, error);
    if (merged.empty()) *error = std::strerror(errno);
    std::remove(temp.c_str());
    if (!ok) {
      if (!merged.empty()) std::remove(merged.c_str());
      return false;
    }
    temp = merged;
  }
  if (!zq::CommitTempFile(temp, path)) {
    *error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace tollan
