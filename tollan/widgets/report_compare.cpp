// Typed comparison of two cell texts for CReportCtrl sorting.
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cwctype>
#include <locale.h>
#include <optional>
#include <string>

#include "tollan/widgets/report_ctrl.h"

namespace tollan {

namespace {

// strtoul(text, &end, 16) as a 32-bit C library does it, and whether it consumed the whole text.
std::optional<uint32_t> WholeHex(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && std::iswspace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  auto hex_value = [](wchar_t c) -> int {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
  };
  if (i + 1 < text.size() && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X') && i + 2 < text.size() &&
      hex_value(text[i + 2]) >= 0) {
    i += 2;
  }
  size_t digits_start = i;
  uint64_t value = 0;
  bool overflow = false;
  for (; i < text.size() && hex_value(text[i]) >= 0; ++i) {
    value = value * 16 + static_cast<uint64_t>(hex_value(text[i]));
    if (value > 0xFFFFFFFFull) overflow = true, value = 0xFFFFFFFFull;
  }
  if (i == digits_start || i != text.size()) return std::nullopt;
  if (overflow) return 0xFFFFFFFFu;
  uint32_t result = static_cast<uint32_t>(value);
  return negative ? static_cast<uint32_t>(0u - result) : result;
}

// Only plain ASCII texts are numbers, dates or addresses.
std::optional<std::string> Ascii(const std::wstring& text, size_t limit) {
  if (text.size() > limit) return std::nullopt;
  std::string out;
  for (wchar_t c : text) {
    if (c <= 0 || c > 0x7E) return std::nullopt;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

locale_t CLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

// A decimal floating-point number, optionally followed by one "%" that ends the text.
std::optional<double> WholeDecimal(const std::wstring& text) {
  std::optional<std::string> ascii = Ascii(text, 255);
  if (!ascii || ascii->empty()) return std::nullopt;
  // The runtime this mirrors reads neither hexadecimal floats nor inf/nan.
  if (ascii->find_first_of("xXpPiInN") != std::string::npos) return std::nullopt;
  const char* begin = ascii->c_str();
  char* end = nullptr;
  double value = strtod_l(begin, &end, CLocale());
  if (end == begin) return std::nullopt;
  if (*end == '%') ++end;
  if (*end != '\0') return std::nullopt;
  return value;
}

// Dates as a user would type them: Y-M-D or Y/M/D (optionally with H:M[:S]),
// M/D/Y, or a time H:M[:S] alone. Returns seconds on a common scale.
std::optional<double> ParseDate(const std::wstring& text) {
  std::optional<std::string> ascii = Ascii(text, 255);
  if (!ascii) return std::nullopt;
  const char* s = ascii->c_str();
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, n = 0;
  bool has_date = false;
  auto rest_is_time = [&](const char* p) {
    while (*p == ' ') ++p;
    if (*p == '\0') return true;
    int used = 0;
    if (std::sscanf(p, "%2d:%2d:%2d%n", &h, &mi, &sec, &used) == 3 && p[used] == '\0') return true;
    used = 0;
    sec = 0;
    return std::sscanf(p, "%2d:%2d%n", &h, &mi, &used) == 2 && p[used] == '\0';
  };
  if ((std::sscanf(s, "%4d-%2d-%2d%n", &y, &mo, &d, &n) == 3 || std::sscanf(s, "%4d/%2d/%2d%n", &y, &mo, &d, &n) == 3) &&
      n >= 8 && s[4] != '\0' && (s[4] == '-' || s[4] == '/')) {
    has_date = rest_is_time(s + n);
    if (!has_date) return std::nullopt;
  } else if (std::sscanf(s, "%2d/%2d/%4d%n", &mo, &d, &y, &n) == 3 && n >= 8) {
    has_date = rest_is_time(s + n);
    if (!has_date) return std::nullopt;
  } else {
    y = 1899, mo = 12, d = 30;
    if (!rest_is_time(s) || *s == '\0') return std::nullopt;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || y < 100 || h > 23 || mi > 59 || sec > 59 || h < 0 || mi < 0 ||
      sec < 0) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = sec;
  time_t t = timegm(&tm);
  if (tm.tm_mday != d) return std::nullopt;  // 31 April and the like
  return static_cast<double>(t);
}

// "%u.%u.%u.%u" on the narrow text; the four numbers packed into 32 bits.
std::optional<uint32_t> ScanIPv4(const std::wstring& text) {
  std::optional<std::string> ascii = Ascii(text, 255);
  if (!ascii) return std::nullopt;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (std::sscanf(ascii->c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return std::nullopt;
  return static_cast<uint32_t>(a << 24 | b << 16 | c << 8 | d);
}

template <class T>
int Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

int CReportCtrl::CompareTexts(const std::wstring& a, const std::wstring& b) {
  if (!a.empty() && !b.empty()) {
    auto ha = WholeHex(a), hb = WholeHex(b);
    if (ha && hb) return Order(*ha, *hb);
  }
  if (auto da = WholeDecimal(a), db = WholeDecimal(b); da && db) return Order(*da, *db);
  if (auto ta = ParseDate(a), tb = ParseDate(b); ta && tb) return Order(*ta, *tb);
  if (auto ia = ScanIPv4(a), ib = ScanIPv4(b); ia && ib) return Order(*ia, *ib);
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace tollan
