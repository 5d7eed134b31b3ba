/*
 * Escapes text for XML, decodes hex-coded titles, accepts device types by keyword and masks
 * password values in text meant for the log. The functions do not depend on one another and keep
 * no state. Inputs are C strings, and all but the device type test accept null.
 */
#include "tollan/discovery_text.h"

#include <cctype>

#include "platform/codepage.h"

namespace tollan {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;  // anything else counts as 0
}

constexpr size_t kMaxOsdBytes = 255;

}  // namespace

std::string EscapeXml(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const char* p = text; *p != '\0'; ++p) {
    switch (*p) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += *p;
    }
  }
  return out;
}

std::string DecodeOsdTitle(const char* hex) {
  std::string bytes;
  if (hex == nullptr) return bytes;
  size_t len = strnlen(hex, kMaxOsdBytes * 2);
  for (size_t i = 0; i < len; i += 2) {
    // An odd last digit pairs with the terminating zero.
    int low = i + 1 < len ? HexDigit(hex[i + 1]) : 0;
    // "4a" gives 4 << 4 | 10 = 74, the letter J.
    bytes += static_cast<char>(HexDigit(hex[i]) << 4 | low);
  }
  // The bytes end at the first zero, as the C text they were.
  bytes.resize(strnlen(bytes.c_str(), bytes.size()));
  std::optional<std::string> oem = zq::ConvertCodePage(bytes, 65001, zq::AnsiCodePage());
  return oem ? *oem : std::string();
}

bool IsAcceptedDeviceType(const char* device_type) {
  // The match is by exact case and anywhere in the text, so "HDVS-1" passes and "dvs" does not.
  for (const char* word : {"NVS", "DVS", "DEC", "NVR"})
    if (std::strstr(device_type, word) != nullptr) return true;
  return false;
}

}  // namespace tollan

namespace tollan {
namespace {

bool IsSecretName(std::string name) {
  // Lower case first, so that Password and UserPWD are both caught; the inner cast keeps tolower
  // defined for bytes above 127.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name.find("pass") != std::string::npos || name.find("pwd") != std::string::npos;
}

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ':'; }

}  // namespace

std::string TextForLog(const char* text, size_t max_chars) {
  if (text == nullptr) return "(null)";
  std::string in(text, strnlen(text, max_chars));
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    char c = in[i];
    out += c;
    ++i;
    // Only an '=' can lead to a masked value: Pwd = "abc" comes out as Pwd = "***".
    if (c != '=') continue;
    // The attribute name ends before '=' (blanks allowed around it).
    size_t end = out.size() - 1;
    while (end > 0 && out[end - 1] == ' ') --end;
    size_t begin = end;
    while (begin > 0 && IsNameChar(out[begin - 1])) --begin;
    size_t q = i;
    while (q < in.size() && in[q] == ' ') ++q;
    if (q >= in.size() || (in[q] != '"' && in[q] != '\'') || !IsSecretName(out.substr(begin, end - begin)))
      continue;
    size_t close = in.find(in[q], q + 1);
    out.append(in, i, q - i);
    out += in[q];
    out += "***";
    if (close == std::string::npos) {
      // With no closing quote, as when max_chars cuts through the value, the whole rest is
      // dropped, so no part of the value is logged.
      i = in.size();
    } else {
      out += in[q];
      i = close + 1;
    }
  }
  // Looks one character further than was copied, to tell a text of exactly max_chars from a cut
  // one.
  if (strnlen(text, max_chars + 1) > max_chars) out += "...";
  return out;
}

}  // namespace tollan
