#include "tollan/discovery/discovery_text.h"

#include <cctype>
#include <exception>

#include "tollan/base/utils.h"

namespace tollan {
namespace {

constexpr size_t kMaxOsdBytes = 255;

}  // namespace

std::string EscapeXml(const char* text) { return text == nullptr ? std::string() : EscapeXmlText(std::string(text)); }

std::string DecodeOsdTitle(const char* hex) {
  if (hex == nullptr) return std::string();
  int len = static_cast<int>(strnlen(hex, kMaxOsdBytes * 2));
  unsigned char bytes[kMaxOsdBytes + 1] = {};
  HexToBytes(hex, len, bytes);
  try {
    // The bytes end at the first zero, as the C text they were. The 255-byte
    // bound may cut a character: the title ends before it instead of going blank.
    std::string text(reinterpret_cast<const char*>(bytes));
    text.resize(WholeUtf8Length(text));
    return Utf8ToOem(text);
  } catch (const std::exception&) {
    return std::string();  // a title that does not convert is left empty; the reply stays
  }
}

bool IsAcceptedDeviceType(const char* device_type) {
  for (const char* word : {"NVS", "DVS", "DEC", "NVR"})
    if (std::strstr(device_type, word) != nullptr) return true;
  return false;
}

}  // namespace tollan

namespace tollan {
namespace {

bool IsSecretName(std::string name) {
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
      i = in.size();
    } else {
      out += in[q];
      i = close + 1;
    }
  }
  if (strnlen(text, max_chars + 1) > max_chars) out += "...";
  return out;
}

}  // namespace tollan
