// The configuration page: the stream-access block of the device (ports and
// switches) as one edit per attribute, written back with "Save".
#pragma once
#include <wx/panel.h>

#include <string>
#include <utility>
#include <vector>

#include "outside/halvern/device_link.h"

class wxTextCtrl;
class wxStaticText;

namespace halvern {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Attributes of the first element called name; empty when there is none.
Attributes ReadAttributes(const std::string& xml, const char* name);
// The document with that element's attributes replaced by values (names kept
// in their order); empty when the document or the element is missing.
std::string WriteAttributes(const std::string& xml, const char* name, const Attributes& values);

constexpr uint32_t kGetStreamAccess = 600;
constexpr uint32_t kSetStreamAccess = 620;

class ConfigPage : public wxPanel {
 public:
  ConfigPage(wxWindow* host, DeviceLink& link, const std::string& language);

  bool Load();  // reads the block from the device
  bool Save();  // writes the edits back
  // The edit of one attribute (tests and scripted use).
  wxTextCtrl* Edit(const std::string& name) const;

 private:
  DeviceLink& m_link;
  std::string m_strXml;
  std::vector<std::pair<std::string, wxTextCtrl*>> m_edits;
  wxStaticText* m_pStatus = nullptr;
  bool m_bChinese = false;
};

}  // namespace halvern
