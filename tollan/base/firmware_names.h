// The firmware file-name rule that the folder upgrade and the boot-loader
// server share, so that both pick the same file for a device type.
#pragma once
#include <string>

namespace tollan {

// A model or serial number that may enter a file name: 1 to 63 of letters, digits, "_", "-" and ".".
bool IsPlainNamePart(const std::string& model);

// How a file name stands to a model. kFits: "firmware_" + model followed by
// ".bin" or by "_" and more before ".bin". A name that starts "firmware_" +
// model and ends ".bin" but does not fit says why: kOtherModel when the model
// goes on past its end (a bare prefix rule would let firmware_X2 take
// firmware_X20.bin), kAutoFocusOnly when the name holds "_AF" and the model
// does not. Any other name is kNotFirmware. Only the file's own name is looked
// at: a folder that happens to hold "_AF" says nothing of the firmware.
enum class FirmwareNameFit { kFits, kNotFirmware, kOtherModel, kAutoFocusOnly };
FirmwareNameFit FirmwareFileFit(const std::string& file_name, const std::string& model);
inline bool FirmwareFileFits(const std::string& file_name, const std::string& model) {
  return FirmwareFileFit(file_name, model) == FirmwareNameFit::kFits;
}

}  // namespace tollan
