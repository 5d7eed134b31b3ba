// Devices and files the export tests share.
#pragma once
#include <string>
#include <vector>

#include "tollan/device_list/device_list_file.h"

namespace export_test {

// A device as discovery would have filled it; texts are in the ANSI code page.
tollan::ExportedDevice MakeDevice(const std::string& serial, const std::string& ip, const std::string& title,
                                  const std::wstring& version);

// The sheet "EXPORT" as python3-openpyxl reads it: a first line "sheets\t<names>", then one
// line per row, cells joined by tabs: "-" empty, "n:<number>" or "<type>:<hex of the UTF-8 text>".
// Empty when the file cannot be read.
std::vector<std::string> ReadSpreadsheet(const std::string& path);
// The output lines of a python script beside the tests run with args (quoted as
// the shell wants them); one line "failed: <output>" when it fails.
std::vector<std::string> RunPython(const std::string& script, const std::string& args);
// The cell text ReadSpreadsheet gives a text cell.
std::string TextCell(const std::string& utf8);

// Names of the files in folder (temporary files left behind show here).
std::vector<std::string> FilesIn(const std::string& folder);

}  // namespace export_test
