// The firmware file-name rule that the folder upgrade and the boot-loader
// server share, so that both pick the same file for a device type.
#pragma once
#include <string>

namespace tollan {

// A model or serial number that may enter a file name: 1 to 63 of letters, digits, "_", "-" and ".".
bool IsPlainNamePart(const std::string& model);
// "firmware_" + model followed by ".bin" or by "_" and more before ".bin"; a
// name holding "_AF" fits only a model that holds "_AF". A bare prefix rule
// would let firmware_X2 take firmware_X20.bin. Only the file's own name is
// looked at: a folder that happens to hold "_AF" says nothing of the firmware.
bool FirmwareFileFits(const std::string& file_name, const std::string& model);

}  // namespace tollan
