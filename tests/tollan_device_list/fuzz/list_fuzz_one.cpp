/*
 * Copies the raw bytes, embedded zeros included, into a string for the device list parser.
 */
#include "fuzz/list_fuzz_one.h"

#include <string>

#include "tollan/device_list/device_list_file.h"

namespace export_fuzz {

void FuzzOne(const uint8_t* data, size_t size) {
  tollan::ParseDeviceListXml(std::string(reinterpret_cast<const char*>(data), size));
}

}  // namespace export_fuzz
