#include "tollan/device_list/device_list_file.h"

#include <strings.h>
#include <tinyxml.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/xml_text.h"
#include "tollan/discovery/discovery_text.h"

namespace tollan {
namespace {

// The encoding the file declares ("gb2312", Windows code page 936).
constexpr unsigned kListCodePage = 936;
// The list is two levels deep; anything far deeper is not a list, and would
// only drive the recursive parser towards the end of its stack.
constexpr int kMaxNesting = 16;

// One attribute of an `ipcamera` element, in the file's order.
enum class Kind {
  kText,      // a text field, written and read back
  kTextOut,   // a text field, written only
  kSwitch16,  // a 16-bit field holding 0 or 1
  kPort32,    // a 32-bit field holding a TCP port
  kBlank,     // written empty (the password)
  kVersion,   // the version column's text, written only
};
struct Attribute {
  const char* name;
  Kind kind;
  size_t offset;  // of the field in IpcSearchStruct
  size_t size;
};
#define ZQ_ENTRY_FIELD(member) offsetof(IpcSearchStruct, member), sizeof(static_cast<IpcSearchStruct*>(nullptr)->member)
const Attribute kAttributes[] = {
    {"SN", Kind::kText, ZQ_ENTRY_FIELD(SerialNumber)},
    {"P2PID", Kind::kText, ZQ_ENTRY_FIELD(P2PID)},
    {"MAC", Kind::kText, ZQ_ENTRY_FIELD(LANConfig.MacAddress)},
    {"TYPE", Kind::kText, ZQ_ENTRY_FIELD(DeviceType)},
    {"IPADDR", Kind::kText, ZQ_ENTRY_FIELD(LANConfig.IPAddress)},
    {"NETMASK", Kind::kText, ZQ_ENTRY_FIELD(LANConfig.Netmask)},
    {"GATEWAY", Kind::kText, ZQ_ENTRY_FIELD(LANConfig.Gateway)},
    {"DHCP", Kind::kSwitch16, ZQ_ENTRY_FIELD(LANConfig.DHCP)},
    {"DNS1", Kind::kText, ZQ_ENTRY_FIELD(LANConfig.DNS1)},
    {"DNS2", Kind::kText, ZQ_ENTRY_FIELD(LANConfig.DNS2)},
    {"COMPORT", Kind::kPort32, ZQ_ENTRY_FIELD(StreamAccess.PTZPort)},
    {"HTTPPORT", Kind::kPort32, ZQ_ENTRY_FIELD(StreamAccess.WEBPort)},
    {"RTSPPORT", Kind::kPort32, ZQ_ENTRY_FIELD(StreamAccess.VideoPort)},
    {"user", Kind::kTextOut, ZQ_ENTRY_FIELD(UserConfig.Account[0].Username)},
    {"password", Kind::kBlank, 0, 0},
    {"TITLE", Kind::kText, ZQ_ENTRY_FIELD(OSDTitle)},
    {"VERSION", Kind::kVersion, 0, 0},
};
#undef ZQ_ENTRY_FIELD

std::string ToListCodePage(const std::wstring& text) { return zq::WideToMultiByteLenient(text, kListCodePage); }

std::string ToListCodePage(const std::string& ansi) {
  if (zq::AnsiCodePage() == kListCodePage) return ansi;
  return ToListCodePage(zq::AnsiToWide(ansi));
}

constexpr unsigned kUtf8CodePage = 65001;

// A text of the file (in its code page) in the ANSI code page of the records.
std::string FromFileCodePage(const std::string& text, unsigned codepage) {
  if (zq::AnsiCodePage() == codepage) return text;
  auto wide = zq::MultiByteToWide(text, codepage);
  return wide ? zq::WideToAnsi(*wide) : std::string("?");
}

std::string ExportValue(const Attribute& a, const ExportedDevice& device) {
  const char* field = reinterpret_cast<const char*>(&device.entry) + a.offset;
  switch (a.kind) {
    case Kind::kText:
    case Kind::kTextOut:
      return ToListCodePage(std::string(field, strnlen(field, a.size)));
    case Kind::kSwitch16: {
      int16_t v;
      std::memcpy(&v, field, sizeof(v));
      return std::to_string(v);
    }
    case Kind::kPort32: {
      int32_t v;
      std::memcpy(&v, field, sizeof(v));
      return std::to_string(v);
    }
    case Kind::kBlank:
      return "";
    case Kind::kVersion:
      return ToListCodePage(device.version);
  }
  return "";
}

// The value of the leading decimal digits (none: 0); nullopt when it passes max.
std::optional<uint32_t> LeadingDecimal(const char* text, uint32_t max) {
  uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10u + static_cast<uint32_t>(*text - '0');
    if (value > max) return std::nullopt;
  }
  return value;
}

// A number beyond the field's range (a port above 65535, a switch other than
// 0 or 1) reads as the field's default, 0, as a missing attribute does: a
// wrapped port would log in somewhere else.
constexpr uint32_t kMaxPort = 65535;

void ImportValue(const Attribute& a, const char* value, unsigned codepage, IpcSearchStruct* entry) {
  char* field = reinterpret_cast<char*>(entry) + a.offset;
  switch (a.kind) {
    case Kind::kText:
      CopyText(field, a.size, FromFileCodePage(value, codepage).c_str());
      break;
    case Kind::kSwitch16: {
      auto v = static_cast<int16_t>(LeadingDecimal(value, 1).value_or(0));
      std::memcpy(field, &v, sizeof(v));
      break;
    }
    case Kind::kPort32: {
      auto v = static_cast<int32_t>(LeadingDecimal(value, kMaxPort).value_or(0));
      std::memcpy(field, &v, sizeof(v));
      break;
    }
    default:
      break;  // not read back
  }
}

constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

// A UTF-16 byte order mark or a zero byte: the file is in an encoding of wider units.
const char* ForeignByteEncoding(const std::string& bytes) {
  if (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0) return "UTF-16";
  if (bytes.find('\0') != std::string::npos) return "UTF-16 / UTF-32";
  return nullptr;
}

// The code page of the file's texts: the list's own (the declaration the export
// writes, or none, which is read as the list's as any reader of the file does),
// or UTF-8 (declared, or marked); 0 for any other.
unsigned FileCodePage(const char* declared, bool utf8_mark) {
  if (declared == nullptr || *declared == '\0') return utf8_mark ? kUtf8CodePage : kListCodePage;
  if (strcasecmp(declared, "utf-8") == 0) return kUtf8CodePage;
  if (utf8_mark) return 0;
  return strcasecmp(declared, "gb2312") == 0 || strcasecmp(declared, "gbk") == 0 ? kListCodePage : 0;
}

// Whether no element lies deeper than max_depth, judged the way the parser reads
// tags: comments, processing instructions, CDATA and quoted values skipped.
// A file cut short passes: the parser reports it.
bool NestingWithin(const std::string& xml, int max_depth) {
  struct Skip {
    const char* open;
    const char* close;
  };
  static constexpr Skip kSkips[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"<!", ">"}};
  int depth = 0;
  size_t i = 0;
  while ((i = xml.find('<', i)) != std::string::npos) {
    bool skipped = false;
    for (const Skip& s : kSkips) {
      if (xml.compare(i, std::strlen(s.open), s.open) != 0) continue;
      size_t end = xml.find(s.close, i + std::strlen(s.open));
      if (end == std::string::npos) return true;
      i = end + std::strlen(s.close);
      skipped = true;
      break;
    }
    if (skipped) continue;
    bool closing = i + 1 < xml.size() && xml[i + 1] == '/';
    size_t j = i + 1;
    char quote = 0;
    bool after_equals = false;
    for (; j < xml.size(); ++j) {
      char c = xml[j];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if ((c == '"' || c == '\'') && after_equals) {
        quote = c;
      } else if (c == '>') {
        break;
      }
      if (c == '=')
        after_equals = true;
      else if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
        after_equals = false;
    }
    if (j >= xml.size()) return true;
    if (closing) {
      --depth;
    } else if (xml[j - 1] != '/' && ++depth > max_depth) {
      return false;
    }
    i = j + 1;
  }
  return true;
}

DeviceListImport Refusal(DeviceListError error, std::string detail) {
  DeviceListImport result;
  result.error = error;
  result.detail = std::move(detail);
  return result;
}

}  // namespace

std::string BuildDeviceListXml(const std::vector<ExportedDevice>& devices) {
  TiXmlDocument doc;
  doc.LinkEndChild(new TiXmlDeclaration("1.0", "gb2312", ""));
  auto* root = new TiXmlElement("root");
  doc.LinkEndChild(root);
  for (const ExportedDevice& device : devices) {
    auto* element = new TiXmlElement("ipcamera");
    for (const Attribute& a : kAttributes) element->SetAttribute(a.name, ExportValue(a, device).c_str());
    root->LinkEndChild(element);
  }
  TiXmlPrinter printer;
  doc.Accept(&printer);
  return printer.Str();
}

DeviceListImport ParseDeviceListXml(const std::string& file_bytes) {
  if (file_bytes.size() > kMaxDeviceListBytes) return Refusal(DeviceListError::kTooLarge, "");
  if (const char* foreign = ForeignByteEncoding(file_bytes)) return Refusal(DeviceListError::kEncoding, foreign);
  const bool utf8_mark = file_bytes.compare(0, 3, kUtf8Mark) == 0;
  const std::string bytes = utf8_mark ? file_bytes.substr(3) : file_bytes;
  if (!NestingWithin(bytes, kMaxNesting)) return Refusal(DeviceListError::kNotDeviceList, "");

  TiXmlDocument doc;
  zq::ParseXmlText(&doc, bytes, TIXML_ENCODING_LEGACY);
  if (doc.Error()) {
    DeviceListImport damaged = Refusal(DeviceListError::kDamaged, doc.ErrorDesc());
    damaged.line = doc.ErrorRow();
    damaged.column = doc.ErrorCol();
    return damaged;
  }
  const TiXmlDeclaration* declaration = nullptr;
  for (const TiXmlNode* node = doc.FirstChild(); node != nullptr && declaration == nullptr; node = node->NextSibling())
    declaration = node->ToDeclaration();
  const char* declared = declaration == nullptr ? nullptr : declaration->Encoding();
  const unsigned codepage = FileCodePage(declared, utf8_mark);
  if (codepage == 0) return Refusal(DeviceListError::kEncoding, declared);

  DeviceListImport result;
  const TiXmlElement* root = doc.FirstChildElement();
  for (const TiXmlElement* e = root ? root->FirstChildElement() : nullptr; e; e = e->NextSiblingElement()) {
    if (std::strcmp(e->Value(), "ipcamera") != 0) continue;
    if (result.entries.size() == static_cast<size_t>(kMaxImportedDevices)) {
      ++result.passed_over;
      continue;
    }
    IpcSearchStruct& entry = result.entries.emplace_back();
    std::memset(&entry, 0, sizeof(entry));
    for (const Attribute& a : kAttributes) {
      const char* value = e->Attribute(a.name);
      if (value != nullptr) ImportValue(a, value, codepage, &entry);
    }
  }
  if (result.entries.empty()) return Refusal(DeviceListError::kNotDeviceList, "");
  return result;
}

DeviceListImport ReadDeviceListFile(const std::string& path) {
  std::string bytes;
  if (!zq::ReadWholeFile(path, &bytes, kMaxDeviceListBytes)) {
    if (errno == EFBIG) return Refusal(DeviceListError::kTooLarge, "");
    return Refusal(DeviceListError::kUnreadable, std::strerror(errno));
  }
  return ParseDeviceListXml(bytes);
}

}  // namespace tollan
