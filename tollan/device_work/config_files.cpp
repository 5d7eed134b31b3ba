#include "tollan/device_work/config_files.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/paths.h"
#include "platform/xml_text.h"
#include "tollan/device_work/firmware_files.h"
#include "tollan/discovery/ipv4.h"

namespace tollan {
namespace {

constexpr const char* kSections[] = {"RecordConfig", "ServerConfig",      "SystemConfig", "NetworkConfig",
                                     "MediaConfig",  "MediaStreamConfig", "AlarmConfig"};

// The document's first element when it is MARVEXConfig, else null.
TiXmlElement* ConfigRoot(TiXmlDocument& doc, const std::string& path) {
  if (!zq::LoadXmlFile(&doc, path, TIXML_ENCODING_LEGACY)) return nullptr;
  TiXmlElement* root = doc.FirstChildElement();
  return root != nullptr && std::strcmp(root->Value(), "MARVEXConfig") == 0 ? root : nullptr;
}

// Once written, an upload file is never rewritten: the SDK reads a queued
// upload's file when its turn comes, with the length it had when queued. Other
// bytes under the same name go to a folder of their own, named by their hash.
constexpr int kUploadFolderTries = 16;

}  // namespace

bool WriteUploadFile(const std::string& name, const std::string& data, std::string* out_path) {
  char tag[24];
  std::snprintf(tag, sizeof(tag), "%016zx", std::hash<std::string>{}(data));
  for (int n = 0; n < kUploadFolderTries; ++n) {
    // The folder is the process's own (0700, mkdtemp); the write goes through a
    // new file and a rename, so no link planted under the name is followed.
    const std::string folder = zq::PrivateTempFolder() + "/upload-" + tag + (n == 0 ? "" : "-" + std::to_string(n));
    const std::string path = folder + "/" + name;
    std::string existing;
    if (zq::ReadWholeFile(path, &existing)) {
      if (existing != data) continue;  // another text with the same digest
      *out_path = path;
      return true;
    }
    if (!zq::CreateFolders(folder, 0700) || !zq::WriteFileAtomically(path, data, 0600)) return false;
    *out_path = path;
    return true;
  }
  return false;
}

int CheckConfigFile(const std::string& path) {
  TiXmlDocument doc;
  const TiXmlElement* root = ConfigRoot(doc, path);
  if (root == nullptr) return 0;
  for (const char* section : kSections)
    if (root->FirstChildElement(section) == nullptr) return 0;
  return 1;
}

std::string OemDefaultConfigText(const std::string& path) {
  TiXmlDocument doc;
  TiXmlElement* root = ConfigRoot(doc, path);
  if (root == nullptr) return "";
  root->SetAttribute("SET_OEM_DEFAULT_CONFIG", 1);
  TiXmlPrinter printer;
  printer.SetIndent("\t");
  doc.Accept(&printer);
  return printer.Str();
}

int MakeOemDefaultConfig(const std::string& path, std::string* out_path) {
  std::string text = OemDefaultConfigText(path);
  if (text.empty()) return 0;
  return WriteUploadFile("config.defaut.xml", text, out_path) ? 1 : 0;
}

bool WriteOemDeviceTypeFile(const std::string& text, std::string* out_path) {
  return WriteUploadFile("devicetype.oem", text, out_path);
}

std::string ConfigDownloadFolder() { return zq::DocumentsFolder() + "/Tollan config"; }

std::optional<std::string> DownloadedConfigStem(const std::string& serial, const std::string& address) {
  std::optional<uint32_t> ip = ParseIpv4(address);
  if (!IsPlainNamePart(serial) || !ip) return std::nullopt;
  return "config_" + serial + "_" + FormatIpv4(*ip);
}

std::string CreateDownloadedConfigFile(const std::string& folder, const std::string& stem) {
  if (!zq::CreateFolders(folder)) return "";
  return zq::CreateNumberedFile(folder, stem, ".xml");
}

void ConfigDownloads::Started(int handle, const std::string& path) { m_pending[handle].push_back(path); }

void ConfigDownloads::Ended(int handle, const std::string& path) {
  auto it = m_pending.find(handle);
  if (it == m_pending.end()) return;
  std::deque<std::string>& paths = it->second;
  for (auto p = paths.begin(); p != paths.end(); ++p) {
    if (*p != path) continue;
    paths.erase(p);
    break;
  }
  if (paths.empty()) m_pending.erase(it);
}

std::string ConfigDownloads::Failed(int handle) {
  auto it = m_pending.find(handle);
  if (it == m_pending.end()) return "";
  std::string path = it->second.front();
  it->second.pop_front();
  if (it->second.empty()) m_pending.erase(it);
  std::string bytes;
  if (zq::ReadWholeFile(path, &bytes, 0)) std::remove(path.c_str());  // still empty: nothing came
  return path;
}

}  // namespace tollan
