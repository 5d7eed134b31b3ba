// Small text helpers of the discovery code: bounded copies into the records'
// fixed fields, XML escaping, the OSD title coding and the device-type rule.
#pragma once
#include <cstddef>
#include <cstring>
#include <string>

namespace tollan {

// Copies at most capacity - 1 bytes and always terminates.
inline void CopyText(char* dst, size_t capacity, const char* src) {
  if (capacity == 0) return;
  size_t n = src == nullptr ? 0 : strnlen(src, capacity - 1);
  if (n > 0) std::memcpy(dst, src, n);
  dst[n] = '\0';
}
template <size_t N>
void CopyText(char (&dst)[N], const char* src) {
  CopyText(dst, N, src);
}

// A fixed field's text, stopping at its terminating zero or its end.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// "&", "<", ">", '"' and "'" as entities; null gives "".
std::string EscapeXml(const char* text);
template <size_t N>
std::string EscapeField(const char (&field)[N]) {
  return EscapeXml(FieldText(field).c_str());
}

// The OSD attribute: hexadecimal UTF-8 bytes (at most 255) turned into the OEM
// code page. A text that does not convert gives "".
std::string DecodeOsdTitle(const char* hex);

// A device text for the log: the values of password attributes hidden (a log
// file is passed around; a password never goes into it), at most max_chars
// characters (a device's text must not flood the log).
std::string TextForLog(const char* text, size_t max_chars = 2048);

// Tollan lists only video servers, encoders, decoders and recorders.
bool IsAcceptedDeviceType(const char* device_type);

}  // namespace tollan
