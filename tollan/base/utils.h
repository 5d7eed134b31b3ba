// Small stateless helpers of the program: folders, checks of numbers, host names
// and addresses typed into dialogs, code-page conversions of device texts,
// hexadecimal coding and XML escaping. Safe on any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class TiXmlElement;

namespace tollan {

// Shell folder values the program asks for.
constexpr int kCsidlPersonal = 5;          // the user's documents
constexpr int kCsidlCommonDocuments = 46;  // the public documents

// Paths and system.
std::wstring GetAppDirectory();  // folder of the running program, no trailing separator
// The documents folder for kCsidlPersonal and kCsidlCommonDocuments; empty for anything else.
std::wstring GetSpecialFolderPath(int csidl);
// Creates every folder of a path with "\" separators ("C:\a\b"); failures are ignored.
int CreateDirectoryPath(const std::wstring& path);
bool IsTraditionalChineseSystem();

// Numbers and addresses.
// 1 to 63 decimal digits (nothing else) whose value lies in [min, max].
bool IsDecimalInRange(const std::wstring& text, int min, int max);
// The value of 1 to 63 decimal digits; 0 for anything else, including values above 4294967295.
uint32_t ParseUInt(const std::wstring& text);
std::wstring UIntToString(uint32_t value);
bool IsValidHostName(const std::wstring& text);
// A dotted quad of four decimal octets without leading zeros, neither 0.0.0.0 nor 255.255.255.255.
bool IsValidIPv4(const std::wstring& text);
// The address IsValidIPv4 accepts, in network byte order.
std::optional<uint32_t> ParseIPv4(const std::wstring& text);

// Text coding.
std::wstring BytesToHex(const char* text);  // "%02x" per byte; empty for nullptr
// Writes (length + 1) / 2 bytes to out; a character that is no hex digit counts as 0,
// and an odd last character is paired with 0.
int HexToBytes(const char* text, int length, unsigned char* out);
// Copies text into out (out_size bytes, always terminated) with & < > " ' as entities;
// stops before an entity or character that would not fit. Returns out.
char* EscapeXmlText(char* out, size_t out_size, const char* text);
std::string EscapeXmlText(const std::string& text);

std::string Big5ToGbk(const std::string& text);  // empty when a conversion fails
std::string GbkToUtf8(const std::string& text);  // empty when a conversion fails
// Throw std::runtime_error ("Invalid UTF-8 sequence." / "Error in conversion.") on failure.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToOem(const std::wstring& text);
std::string Utf8ToOem(const std::string& text);
// The length of text without a last character that its end cuts short (a lead
// byte followed by fewer continuation bytes than it announces).
size_t WholeUtf8Length(const std::string& text);

// The attribute's value, or nullptr when the element (or the attribute) is missing.
const char* GetXmlAttribute(const TiXmlElement* element, const char* name);

}  // namespace tollan
