// Which firmware file of a folder belongs to a device, and what a dropped path
// fills in. Pure apart from reading the folder; safe on any thread.
#pragma once
#include <string>
#include <vector>

#include "tollan/base/firmware_names.h"

namespace tollan {

// The device type with every "REZ-IRARU-" removed.
std::string FirmwareModelName(const std::string& device_type);

struct FirmwareChoice {
  enum Kind { kFound, kNone } kind = kNone;
  std::string path;                  // kFound: folder + "/" + file name
  std::vector<std::string> matches;  // file names that matched, sorted
};

// The firmware files of a model in a folder: "firmware_" + model followed by ".bin"
// or by "_" and more before ".bin". A file whose name holds "_AF" fits only a model
// that holds "_AF". Of several, the last by name is chosen.
FirmwareChoice ChooseFirmwareFile(const std::string& folder, const std::string& model);

// Where a dropped path goes: a folder to the firmware folder, "*.bin" to the
// firmware file, "*.xml" to the configuration file (endings compared as written).
enum class DroppedPath { kIgnored, kFirmwareFolder, kFirmwareFile, kConfigFile };
DroppedPath ClassifyDroppedPath(const std::string& path, bool is_folder);

}  // namespace tollan
