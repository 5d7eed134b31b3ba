/*
 * Judges a file name against a model by matching the start "firmware_" plus model and the end
 * ".bin", then looking at what lies between them.
 */
#include "tollan/base/firmware_names.h"

#include <algorithm>

namespace tollan {
namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

bool IsPlainNamePart(const std::string& model) {
  // The tests are plain ASCII ranges, so the locale changes nothing and accented letters fail.
  if (model.empty() || model.size() > 63) return false;
  return std::all_of(model.begin(), model.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
  });
}

FirmwareNameFit FirmwareFileFit(const std::string& name, const std::string& model) {
  const std::string prefix = "firmware_" + model;
  // The length test keeps ".bin" from being counted twice: for model "X.bin", the name
  // "firmware_X.bin" is all prefix and has no ending of its own.
  if (name.compare(0, prefix.size(), prefix) != 0 || !EndsWith(name, ".bin") || name.size() < prefix.size() + 4)
    return FirmwareNameFit::kNotFirmware;
  const std::string rest = name.substr(prefix.size());  // "" + ".bin", or "_..." + ".bin"
  if (rest != ".bin" && (rest.size() <= 4 || rest[0] != '_')) return FirmwareNameFit::kOtherModel;
  if (model.find("_AF") == std::string::npos && name.find("_AF") != std::string::npos)
    return FirmwareNameFit::kAutoFocusOnly;
  return FirmwareNameFit::kFits;
}

}  // namespace tollan
