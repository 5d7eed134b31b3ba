#include "platform/xml_text.h"

#include "platform/paths.h"

namespace zq {

bool ParseXmlText(TiXmlDocument* doc, std::string text, TiXmlEncoding encoding) {
  text.append(4, '\0');  // a 4-byte sequence's lead as the last byte still lands on a zero
  doc->Clear();
  doc->Parse(text.c_str(), nullptr, encoding);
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
