/*
 * Turns the attributes of one XML element fetched from the device into a form with a text field
 * for each, and sends the edited values back. Load keeps the fetched document in m_strXml, and
 * Save patches the fields into that copy and sends the whole document, so the parts the form does
 * not show go back too. Without a successful Load, Save finds no element to patch and sends
 * nothing.
 */
#include "outside/halvern/config_page.h"

#include <tinyxml.h>
#include <wx/button.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstring>

#include "platform/xml_text.h"

namespace halvern {
namespace {

// Searches depth first, so the first match in document order wins at whatever depth; node itself
// is not tested.
TiXmlElement* FindElement(TiXmlNode* node, const char* name) {
  for (TiXmlElement* e = node->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
    if (std::strcmp(e->Value(), name) == 0) return e;
    if (TiXmlElement* inner = FindElement(e, name)) return inner;
  }
  return nullptr;
}

}  // namespace

Attributes ReadAttributes(const std::string& xml, const char* name) {
  TiXmlDocument doc;
  zq::ParseXmlText(&doc, xml, TIXML_ENCODING_LEGACY);
  TiXmlElement* e = doc.Error() ? nullptr : FindElement(&doc, name);
  Attributes out;
  for (const TiXmlAttribute* a = e ? e->FirstAttribute() : nullptr; a != nullptr; a = a->Next()) {
    out.emplace_back(a->Name(), a->Value());
  }
  return out;
}

std::string WriteAttributes(const std::string& xml, const char* name, const Attributes& values) {
  TiXmlDocument doc;
  zq::ParseXmlText(&doc, xml, TIXML_ENCODING_LEGACY);
  TiXmlElement* e = doc.Error() ? nullptr : FindElement(&doc, name);
  if (e == nullptr) return {};
  for (const auto& [key, value] : values) {
    // Names the element does not already have are skipped, so a write changes values but adds no
    // attributes.
    if (e->Attribute(key.c_str()) != nullptr) e->SetAttribute(key.c_str(), value.c_str());
  }
  TiXmlPrinter printer;
  printer.SetIndent("\t");
  doc.Accept(&printer);
  return printer.CStr();
}

// The link is held by reference and must outlive the page. A language starting with "zh", such as
// "zh_CN", selects the Chinese labels.
ConfigPage::ConfigPage(wxWindow* host, DeviceLink& link, const std::string& language)
    : wxPanel(host, wxID_ANY), m_link(link), m_bChinese(language.rfind("zh", 0) == 0) {}

bool ConfigPage::Load() {
  std::string xml;
  if (m_link.Request(netsdk::proto::Op::kGetConfig, kGetStreamAccess, "", &xml) != 0) return false;
  Attributes attributes = ReadAttributes(xml, "StreamAccess");
  // Both failure returns come before anything is torn down, so a failed reload leaves the earlier
  // form and document usable.
  if (attributes.empty()) return false;
  m_strXml = xml;
  DestroyChildren();
  // The controls these pointers name are going away with the children, so the list must be emptied
  // before it is refilled.
  m_edits.clear();
  // The parent window owns the controls created here, so nothing deletes them by hand.
  auto* rows = new wxScrolledWindow(this);
  auto* grid = new wxFlexGridSizer(2, 4, 8);
  for (const auto& [key, value] : attributes) {
    grid->Add(new wxStaticText(rows, wxID_ANY, key), 0, wxALIGN_CENTER_VERTICAL);
    auto* edit = new wxTextCtrl(rows, wxID_ANY, wxString::FromUTF8(value), wxDefaultPosition, wxSize(220, -1));
    grid->Add(edit);
    m_edits.emplace_back(key, edit);
  }
  rows->SetSizer(grid);
  rows->SetScrollRate(0, 10);
  auto* save = new wxButton(this, wxID_ANY, m_bChinese ? L"保存" : L"Save");
  save->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Save(); });
  m_pStatus = new wxStaticText(this, wxID_ANY, "");
  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
  bottom->Add(save, 0, wxRIGHT, 10);
  bottom->Add(m_pStatus, 1, wxALIGN_CENTER_VERTICAL);
  auto* page = new wxBoxSizer(wxVERTICAL);
  page->Add(rows, 1, wxEXPAND | wxALL, 10);
  page->Add(bottom, 0, wxEXPAND | wxALL, 10);
  SetSizer(page);
  Layout();
  return true;
}

bool ConfigPage::Save() {
  Attributes values;
  for (const auto& [key, edit] : m_edits) values.emplace_back(key, edit->GetValue().utf8_string());
  std::string xml = WriteAttributes(m_strXml, "StreamAccess", values);
  // An empty document stops the chain before anything is sent.
  bool ok = !xml.empty() && m_link.Request(netsdk::proto::Op::kSetConfig, kSetStreamAccess, xml, nullptr) == 0;
  // The stored copy moves on only once the device accepted the change, so a retry patches the last
  // accepted document.
  if (ok) m_strXml = xml;
  if (m_pStatus)
    m_pStatus->SetLabel(ok ? (m_bChinese ? L"保存成功" : L"Saved") : (m_bChinese ? L"保存失败" : L"Not saved"));
  return ok;
}

// The pointer is good only until the next successful Load, which rebuilds the fields.
wxTextCtrl* ConfigPage::Edit(const std::string& name) const {
  for (const auto& [key, edit] : m_edits) {
    if (key == name) return edit;
  }
  return nullptr;
}

}  // namespace halvern
