// The device list as an XML file: written by the XML export, read back by the
// import. Reading checks the whole file before anything is taken from it, so a
// damaged or foreign file never replaces the list. Pure functions, any thread.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "tollan/discovery/device_records.h"

namespace tollan {

// One device as it is exported: its discovery entry and the text of its version column.
struct ExportedDevice {
  IpcSearchStruct entry{};
  std::wstring version;
};

// The document: declaration version "1.0", encoding "gb2312"; root `root`; one
// empty `ipcamera` element per device, in order, its attributes in the list's
// fixed order. Texts are written in GBK whatever the ANSI code page is. The
// password attribute stays empty: exports are shared, passwords are not.
std::string BuildDeviceListXml(const std::vector<ExportedDevice>& devices);

constexpr int kMaxImportedDevices = 1000;         // the size of the search table
constexpr size_t kMaxDeviceListBytes = 8u << 20;  // a full list of 1000 is far below this

enum class DeviceListError {
  kNone,
  kUnreadable,     // the file cannot be opened or read (detail: the system's reason)
  kTooLarge,       // above kMaxDeviceListBytes
  kDamaged,        // not well-formed XML, e.g. cut short (line, column; detail: the parser's words)
  kEncoding,       // another encoding than the export's (detail: which)
  kNotDeviceList,  // well-formed, but no `ipcamera` element or nested beyond any list
};

struct DeviceListImport {
  DeviceListError error = DeviceListError::kNone;
  std::string detail;
  int line = 0, column = 0;              // kDamaged: where the XML breaks
  std::vector<IpcSearchStruct> entries;  // at most kMaxImportedDevices, in file order
  int passed_over = 0;                   // `ipcamera` elements beyond kMaxImportedDevices
};

// Reads the `ipcamera` children of the document's first element (whatever its
// name) into cleared entries: texts cut to their field, numbers from their
// leading decimal digits (none gives 0). user, password and VERSION are not read.
DeviceListImport ParseDeviceListXml(const std::string& bytes);
DeviceListImport ReadDeviceListFile(const std::string& path);

}  // namespace tollan
