/*
 * Turns a device type into a model name, looks for that model's firmware in a folder, and sorts
 * dropped paths by what they can fill in. Nothing is kept between calls: a choice is returned by
 * value, with the sorted matches beside the chosen path.
 */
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
  // The search goes on at the place just cut, so a prefix directly behind another goes too:
  // "REZ-IRARU-REZ-IRARU-X1" becomes "X1".
  for (size_t at = text.find(kPrefix); at != std::string::npos; at = text.find(kPrefix, at))
    text.erase(at, kPrefix.size());
  return text;
}

FirmwareChoice ChooseFirmwareFile(const std::string& folder, const std::string& model) {
  FirmwareChoice choice;
  // Any other model ends as kNone with no matches, before the folder is read.
  if (!IsPlainNamePart(model)) return choice;
  for (const zq::FolderFile& f : zq::ListRegularFiles(folder))
    if (FirmwareFileFits(f.name, model)) choice.matches.push_back(f.name);
  // A folder lists in no fixed order here: sorted, the last name is the same file on every run.
  std::sort(choice.matches.begin(), choice.matches.end());
  if (!choice.matches.empty()) {
    choice.kind = FirmwareChoice::kFound;
    choice.path = folder + "/" + choice.matches.back();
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
