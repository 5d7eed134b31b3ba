// The device list as a spreadsheet (.xlsx, written as data: no spreadsheet
// driver exists here to take SQL, and none is needed): one sheet "EXPORT", a header row of
// the column names, one row per device. Values are written as typed cells, never
// as formulas: a text that starts with "=" stays text.
#pragma once
#include <string>
#include <vector>

#include "tollan/device_list/device_list_file.h"

namespace tollan {

// Columns, in order: IPADDR, NETMASK (text), COMPORT, HTTPPORT, RTSPPORT (numbers),
// MAC, TITLE, VERSION, SN, P2PID (text). An empty text leaves its cell empty.
// A workbook already at path keeps its other sheets; its sheet "EXPORT" (any
// case) is replaced, or added as the last sheet. A file there that is no
// workbook this can change is refused and left as it is. The file is written
// beside path and renamed onto it, so path is either the whole new workbook or
// left as it was. false, with the reason in *error, on failure.
bool WriteDeviceListSpreadsheet(const std::string& path, const std::vector<ExportedDevice>& devices,
                                std::string* error);

}  // namespace tollan
