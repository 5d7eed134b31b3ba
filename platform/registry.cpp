#include "platform/registry.h"

#include <strings.h>
#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/paths.h"
#include "platform/xml_text.h"

// File layout:
//   <Registry>
//     <Key path="HKEY_LOCAL_MACHINE\Software\...">
//       <Value name="Language" data="English"/>
//     </Key>
//   </Registry>
// Data lives in an attribute: TinyXML keeps its white space as written.
namespace zq {
namespace {

std::mutex g_mutex;  // one read-modify-write at a time within the process

std::string RegistryFile() {
  if (const char* f = std::getenv("ZQ_REGISTRY_FILE"); f && *f) return f;
  const char* x = std::getenv("XDG_CONFIG_HOME");
  std::string config = (x && *x) ? std::string(x) : HomeFolder() + "/.config";
  return config + "/zq/registry.xml";
}

// Key paths compare without regard to case or to doubled and trailing separators.
std::string NormalKey(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '/') c = '\\';
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

bool SameText(const char* a, const std::string& b) { return a && strcasecmp(a, b.c_str()) == 0; }

void MakeEmpty(TiXmlDocument* doc) {
  doc->Clear();
  doc->LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
  doc->LinkEndChild(new TiXmlElement("Registry"));
}

// Loads the file; a missing file is an empty registry. A file that cannot be
// read or parsed is kept beside it as *.bad and the registry starts empty;
// false only when it could not even be moved (then nothing may overwrite it).
bool Load(const std::string& file, TiXmlDocument* doc) {
  if (!PathExists(file)) {
    MakeEmpty(doc);
    return true;
  }
  std::string text;
  if (ReadWholeFile(file, &text)) {
    if (ParseXmlText(doc, std::move(text), TIXML_ENCODING_UTF8) && doc->RootElement() &&
        std::string(doc->RootElement()->Value()) == "Registry")
      return true;
  }
  std::string kept = KeepAsBad(file);
  if (kept.empty()) {
    std::fprintf(stderr, "registry: %s is unreadable and could not be moved aside; left as it is\n", file.c_str());
    return false;
  }
  std::fprintf(stderr, "registry: %s was unreadable; kept as %s, starting empty\n", file.c_str(), kept.c_str());
  MakeEmpty(doc);
  return true;
}

bool Save(const std::string& file, const TiXmlDocument& doc) {
  size_t slash = file.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !CreateFolders(file.substr(0, slash), 0700)) return false;
  TiXmlPrinter printer;
  doc.Accept(&printer);
  return WriteFileAtomically(file, printer.Str(), 0600);
}

TiXmlElement* FindChild(TiXmlElement* parent, const char* tag, const char* attr, const std::string& want) {
  for (TiXmlElement* e = parent->FirstChildElement(tag); e; e = e->NextSiblingElement(tag)) {
    const char* got = e->Attribute(attr);
    if (got && SameText(got, want)) return e;
  }
  return nullptr;
}

TiXmlElement* FindKey(TiXmlDocument& doc, const std::string& key) {
  TiXmlElement* root = doc.RootElement();
  for (TiXmlElement* e = root->FirstChildElement("Key"); e; e = e->NextSiblingElement("Key")) {
    const char* path = e->Attribute("path");
    if (path && SameText(NormalKey(path).c_str(), NormalKey(key))) return e;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> RegistryGetString(const std::string& key, const std::string& value_name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  TiXmlDocument doc;
  if (!Load(RegistryFile(), &doc)) return std::nullopt;
  TiXmlElement* k = FindKey(doc, key);
  TiXmlElement* v = k ? FindChild(k, "Value", "name", value_name) : nullptr;
  if (!v) return std::nullopt;
  const char* data = v->Attribute("data");
  return std::string(data ? data : "");
}

bool RegistrySetString(const std::string& key, const std::string& value_name, const std::string& data) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string file = RegistryFile();
  TiXmlDocument doc;
  if (!Load(file, &doc)) return false;  // never overwrite a file we could not read
  TiXmlElement* k = FindKey(doc, key);
  if (!k) {
    k = doc.RootElement()->LinkEndChild(new TiXmlElement("Key"))->ToElement();
    k->SetAttribute("path", NormalKey(key));
  }
  TiXmlElement* v = FindChild(k, "Value", "name", value_name);
  if (!v) {
    v = k->LinkEndChild(new TiXmlElement("Value"))->ToElement();
    v->SetAttribute("name", value_name);
  }
  v->SetAttribute("data", data);
  return Save(file, doc);
}

bool RegistryDeleteValue(const std::string& key, const std::string& value_name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string file = RegistryFile();
  TiXmlDocument doc;
  if (!Load(file, &doc)) return false;
  TiXmlElement* k = FindKey(doc, key);
  TiXmlElement* v = k ? FindChild(k, "Value", "name", value_name) : nullptr;
  if (!v) return false;
  k->RemoveChild(v);
  if (!k->FirstChildElement()) doc.RootElement()->RemoveChild(k);
  return Save(file, doc);
}

}  // namespace zq
