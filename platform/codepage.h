// Code-page conversions over iconv. The "ANSI" and "OEM" code page is CP936
// (GBK) unless $ZQ_ANSI_CODEPAGE names another (e.g. "950", "65001").
#pragma once
#include <optional>
#include <string>

namespace zq {

// iconv name of a Windows code page number: 936 -> "CP936", 950 -> "CP950", 65001 -> "UTF-8".
std::string CodePageName(unsigned codepage);
unsigned AnsiCodePage();

// Converts bytes between two code pages; nullopt when any byte cannot be converted.
std::optional<std::string> ConvertCodePage(const std::string& text, unsigned from_cp, unsigned to_cp);

// Wide texts are std::wstring (UTF-32 on Linux).
std::optional<std::wstring> MultiByteToWide(const std::string& text, unsigned codepage);
std::optional<std::string> WideToMultiByte(const std::wstring& text, unsigned codepage);

std::wstring AnsiToWide(const std::string& text);   // invalid input gives what converts before it
std::string WideToAnsi(const std::wstring& text);   // unconvertible characters become "?"
std::string WideToMultiByteLenient(const std::wstring& text, unsigned codepage);  // the same for any code page
std::wstring Utf8ToWideLenient(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

// Number of UTF-16 code units the text needs (surrogate pairs count 2).
size_t Utf16UnitCount(const std::wstring& text);

}  // namespace zq
