#include "platform/xml_text.h"

#include "platform/paths.h"

namespace zq {

namespace {
// The farthest TinyXML steps past a zero is a 4-byte sequence's lead as the last
// byte (3 bytes on); an entity compares at most 6 bytes and stops at the first zero.
constexpr size_t kZeroPadding = 8;
}  // namespace

bool ParseXmlText(TiXmlDocument* doc, std::string_view text, TiXmlEncoding encoding) {
  std::string padded;
  padded.reserve(text.size() + kZeroPadding);
  padded.append(text);
  padded.append(kZeroPadding, '\0');
  doc->Clear();
  doc->Parse(padded.c_str(), nullptr, encoding);
  return !doc->Error();
}

bool LoadXmlFile(TiXmlDocument* doc, const std::string& path, TiXmlEncoding encoding) {
  std::string raw;
  if (!ReadWholeFile(path, &raw)) {
    doc->Clear();
    return false;
  }
  std::string text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\r') {
      text += raw[i];
    } else {
      text += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    }
  }
  return ParseXmlText(doc, std::move(text), encoding);
}

}  // namespace zq
