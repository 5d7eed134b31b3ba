/*
 * Checks and converts text for the rest of the program, keeping no state between calls. Number
 * checks share one digit parser, both XML escapers share one entity table, and the wide and OEM
 * conversions go through one strict UTF-8 decoder. Failure is reported in different ways: the
 * parsers return 0, false or nullopt, the code-page helpers an empty string, while Utf8ToWide,
 * WideToOem and Utf8ToOem throw.
 */
#include "tollan/base/utils.h"

#include <tinyxml.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/codepage.h"
#include "platform/net.h"
#include "platform/paths.h"

namespace tollan {
namespace {

// Shared by the digit parser and the host name check.
constexpr size_t kMaxChars = 63;

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The value of 1 to 63 decimal digits, or nullopt for any other text or a value above limit.
std::optional<uint64_t> DecimalValue(const std::wstring& text, uint64_t limit) {
  // Length counts leading zeros too, so "007" is 7 but 64 zeros are refused.
  if (text.empty() || text.size() > kMaxChars) return std::nullopt;
  uint64_t value = 0;
  for (wchar_t c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - L'0');
    // Checked after each digit, so value is at most limit before the next multiplication. With the
    // 32-bit limits used here, ten times that plus 9 fits easily in 64 bits.
    if (value > limit) return std::nullopt;
  }
  return value;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // A wrong character looks the same as the digit 0, so callers cannot detect bad input.
  return 0;
}

const char* XmlEntity(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&apos;";
    default:
      return nullptr;
  }
}

// Decodes one UTF-8 sequence at text[*pos]; false for malformed, overlong,
// surrogate or out-of-range sequences.
bool DecodeUtf8(const std::string& text, size_t* pos, char32_t* out) {
  // The cast to unsigned matters: with a signed char, bytes from 0x80 up would be negative and the
  // lead tests would misread them.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(*pos);
  size_t extra;
  char32_t cp, min;
  if (lead < 0x80) {
    *out = lead;
    ++*pos;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    // min is the smallest code point that needs this length. The bytes C0 80 decode to 0, below
    // 0x80, and are refused as overlong.
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    return false;
  }
  // The last continuation byte must lie inside the text. On every failure *pos stays where it was.
  if (*pos + extra >= text.size()) return false;
  for (size_t i = 1; i <= extra; ++i) {
    unsigned char b = byte(*pos + i);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  *out = cp;
  *pos += extra + 1;
  return true;
}

}  // namespace

std::wstring GetAppDirectory() { return zq::Utf8ToWideLenient(zq::ProgramFolder()); }

std::wstring GetSpecialFolderPath(int csidl) {
  if (csidl != kCsidlPersonal && csidl != kCsidlCommonDocuments) return {};
  return zq::Utf8ToWideLenient(zq::DocumentsFolder());
}

int CreateDirectoryPath(const std::wstring& path) {
  if (!path.empty()) zq::CreateFolders(zq::MapWindowsPath(zq::WideToUtf8(path)));
  return 0;
}

bool IsTraditionalChineseSystem() {
  // A non-empty LC_ALL hides LANG, as in POSIX. Only the first five characters count, so
  // "zh_TW.UTF-8" matches.
  const char* locale = std::getenv("LC_ALL");
  if (!locale || !*locale) locale = std::getenv("LANG");
  return locale && std::strncmp(locale, "zh_TW", 5) == 0;
}

bool IsDecimalInRange(const std::wstring& text, int min, int max) {
  std::optional<uint64_t> value = DecimalValue(text, INT32_MAX);
  if (!value) return false;
  // Compared as signed 64-bit, so a negative min works as a plain lower bound; the text itself can
  // hold no sign.
  int64_t v = static_cast<int64_t>(*value);
  return v >= min && v <= max;
}

uint32_t ParseUInt(const std::wstring& text) {
  return static_cast<uint32_t>(DecimalValue(text, UINT32_MAX).value_or(0));
}

std::wstring UIntToString(uint32_t value) { return std::to_wstring(value); }

// Wants at least one dot and a last part of two or three characters without digits. "cam1.net"
// passes; a dotted quad fails because its last part holds digits.
bool IsValidHostName(const std::wstring& text) {
  if (text.empty() || text.size() > kMaxChars) return false;
  std::wstring name;
  for (wchar_t c : text) name += (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
  for (wchar_t c : name)
    if (!((c >= L'a' && c <= L'z') || IsDigit(c) || c == L'-' || c == L'.')) return false;
  if (name.front() == L'-' || name.back() == L'-' || name.back() == L'.') return false;
  size_t dot = name.rfind(L'.');
  if (dot == std::wstring::npos) return false;
  std::wstring last = name.substr(dot + 1);
  if (last.size() < 2 || last.size() > 3) return false;
  for (wchar_t c : last)
    if (IsDigit(c)) return false;
  return true;
}

std::optional<uint32_t> ParseIPv4(const std::wstring& text) {
  if (text.size() >= 100) return std::nullopt;
  std::string narrow;
  for (wchar_t c : text) {
    // Without this test the cast below would cut U+0131 to 0x31 and read it as the digit 1. It
    // also stops embedded zero characters.
    if (c <= 0 || c > 0x7F) return std::nullopt;
    narrow += static_cast<char>(c);
  }
  // Four decimal octets without leading zeros (other readers take those as octal).
  std::optional<uint32_t> address = zq::net::ParseIp(narrow);
  // Both refused values read the same in either byte order, so no conversion is needed first.
  if (!address || *address == 0 || *address == 0xFFFFFFFFu) return std::nullopt;
  return address;
}

bool IsValidIPv4(const std::wstring& text) { return ParseIPv4(text).has_value(); }

std::wstring BytesToHex(const char* text) {
  static const wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring hex;
  for (const char* p = text; p && *p; ++p) {
    // Unsigned, so that the shift gives an index from 0 to 15 for bytes above 0x7F as well.
    unsigned char b = static_cast<unsigned char>(*p);
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

int HexToBytes(const char* text, int length, unsigned char* out) {
  if (!text || !out) return 0;
  // Reads length characters without looking for a terminator. "7f3" with length 3 writes 7f and
  // 30.
  for (int i = 0; i < length; i += 2) {
    int high = HexDigit(text[i]);
    int low = i + 1 < length ? HexDigit(text[i + 1]) : 0;
    out[i / 2] = static_cast<unsigned char>(high << 4 | low);
  }
  return 0;
}

char* EscapeXmlText(char* out, size_t out_size, const char* text) {
  if (!out || out_size == 0) return out;
  size_t used = 0;
  for (const char* p = text; p && *p; ++p) {
    const char* entity = XmlEntity(*p);
    size_t length = entity ? std::strlen(entity) : 1;
    // The >= keeps one byte for the terminator: "&amp;" needs out_size 6, and with 5 nothing is
    // written but the end mark.
    if (used + length >= out_size) break;
    std::memcpy(out + used, entity ? entity : p, length);
    used += length;
  }
  out[used] = '\0';
  return out;
}

std::string EscapeXmlText(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    const char* entity = XmlEntity(c);
    if (entity)
      escaped += entity;
    else
      escaped += c;
  }
  return escaped;
}

std::string Big5ToGbk(const std::string& text) { return zq::ConvertCodePage(text, 950, 936).value_or(""); }

std::string GbkToUtf8(const std::string& text) { return zq::ConvertCodePage(text, 936, 65001).value_or(""); }

std::wstring Utf8ToWide(const std::string& text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t cp;
    if (!DecodeUtf8(text, &pos, &cp)) throw std::runtime_error("Invalid UTF-8 sequence.");
    // Stores one wchar_t per code point, which needs a 32-bit wchar_t, as on Linux, for values
    // above FFFF.
    wide += static_cast<wchar_t>(cp);
  }
  return wide;
}

std::string WideToOem(const std::wstring& text) {
  std::string oem = zq::WideToAnsi(text);
  // An empty result from non-empty text is taken as the sign of a failed conversion.
  if (oem.empty() && !text.empty()) throw std::runtime_error("Error in conversion.");
  return oem;
}

std::string Utf8ToOem(const std::string& text) { return WideToOem(Utf8ToWide(text)); }

// Walks back over at most four bytes to the last lead byte. For "a" E4 B8, the lead E4 is found at
// back 2 but wants 3, so the length is 1; with a third byte AD the whole length stays.
size_t WholeUtf8Length(const std::string& text) {
  const size_t size = text.size();
  for (size_t back = 1; back <= 4 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(text[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: its lead is further back
    const size_t wanted = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return back < wanted ? size - back : size;
  }
  return size;
}

const char* GetXmlAttribute(const TiXmlElement* element, const char* name) {
  if (!element || !name) return nullptr;
  // TinyXML owns the returned text, so it is valid only while the element lives and the attribute
  // is unchanged.
  return element->Attribute(name);
}

}  // namespace tollan
