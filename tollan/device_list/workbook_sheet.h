// One worksheet of an existing .xlsx workbook put in anew, the rest of the
// workbook kept as it is: the other sheets, their styles, names and everything
// else the package holds.
#pragma once
#include <string>

namespace tollan {

// Writes to out the workbook at path with its sheet named sheet_name (compared
// without regard to ASCII case) holding sheet_xml, a worksheet part whose
// strings are inline (it refers to no shared string or style). A workbook
// without such a sheet gets it as its last sheet. The replaced sheet's own
// relationships go with it, and the workbook's calculation chain is dropped (the
// spreadsheet program rebuilds it). path is only read. false, with the reason in
// *error, when path is no workbook this can change.
bool PutWorksheet(const std::string& path, const std::string& sheet_name, const std::string& sheet_xml,
                  const std::string& out, std::string* error);

}  // namespace tollan
