#include "tollan/device_work/firmware_files.h"

#include <algorithm>

#include "platform/paths.h"

namespace tollan {
namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string FirmwareModelName(const std::string& device_type) {
  static const std::string kPrefix = "REZ-IRARU-";
  std::string text = device_type;
  for (size_t at = text.find(kPrefix); at != std::string::npos; at = text.find(kPrefix, at))
    text.erase(at, kPrefix.size());
  return text;
}

bool IsPlainNamePart(const std::string& model) {
  if (model.empty() || model.size() > 63) return false;
  return std::all_of(model.begin(), model.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
  });
}

bool FirmwareFileFits(const std::string& name, const std::string& model) {
  const std::string prefix = "firmware_" + model;
  if (name.compare(0, prefix.size(), prefix) != 0 || !EndsWith(name, ".bin")) return false;
  const std::string rest = name.substr(prefix.size());  // "" + ".bin", or "_..." + ".bin"
  if (rest != ".bin" && (rest.size() <= 4 || rest[0] != '_')) return false;
  if (model.find("_AF") == std::string::npos && name.find("_AF") != std::string::npos) return false;
  return true;
}

FirmwareChoice ChooseFirmwareFile(const std::string& folder, const std::string& model) {
  FirmwareChoice choice;
  if (!IsPlainNamePart(model)) return choice;
  for (const zq::FolderFile& f : zq::ListRegularFiles(folder))
    if (FirmwareFileFits(f.name, model)) choice.matches.push_back(f.name);
  std::sort(choice.matches.begin(), choice.matches.end());
  if (choice.matches.size() == 1) {
    choice.kind = FirmwareChoice::kFound;
    choice.path = folder + "/" + choice.matches[0];
  } else if (choice.matches.size() > 1) {
    choice.kind = FirmwareChoice::kSeveral;
  }
  return choice;
}

DroppedPath ClassifyDroppedPath(const std::string& path, bool is_folder) {
  if (is_folder) return DroppedPath::kFirmwareFolder;
  if (EndsWith(path, ".bin")) return DroppedPath::kFirmwareFile;
  if (EndsWith(path, ".xml")) return DroppedPath::kConfigFile;
  return DroppedPath::kIgnored;
}

}  // namespace tollan
