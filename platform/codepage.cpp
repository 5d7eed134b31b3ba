/*
 * Converts text between Windows code pages and wide strings through one iconv loop, whose error
 * mode decides whether a bad sequence fails the call, ends it or is replaced. Code page numbers
 * are turned into iconv names first. Wide text enters and leaves the loop as the raw bytes of its
 * wchar_t units, so lengths there count bytes, not characters. Each conversion opens and closes
 * its own iconv descriptor, so no shift state carries over between calls.
 */
#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zq {
namespace {

constexpr unsigned kDefaultAnsi = 936;
const char* const kWide = "WCHAR_T";

enum class OnError { kFail, kStop, kReplace };

// Converts with iconv. On a byte sequence that cannot be converted: kFail gives
// nullopt, kStop keeps what converted before it, kReplace writes `replacement`
// and skips `skip` input bytes.
std::optional<std::string> Iconv(const char* to, const char* from, const char* in, size_t in_left, OnError mode,
                                 const std::string& replacement = {}, size_t skip = 1) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  char buf[4096];
  char* src = const_cast<char*>(in);
  bool ok = true;
  while (in_left > 0) {
    char* dst = buf;
    size_t dst_left = sizeof(buf);
    size_t r = iconv(cd, &src, &in_left, &dst, &dst_left);
    // Appended before the result is examined: what converted ahead of a bad sequence must survive
    // for kStop and kReplace.
    out.append(buf, static_cast<size_t>(dst - buf));
    // E2BIG only means buf is full. iconv has already advanced src and in_left, so the next round
    // goes on from there with an empty buffer.
    if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // EILSEQ (invalid or unconvertible) or EINVAL (cut short at the end).
    if (mode == OnError::kFail) ok = false;
    if (mode != OnError::kReplace) break;
    out += replacement;
    // Clamped so that a tail shorter than skip cannot wrap in_left: with skip 4 and 2 bytes left,
    // 2 are dropped and the loop ends.
    size_t n = in_left < skip ? in_left : skip;
    src += n;
    in_left -= n;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // resets the shift state
  }
  if (ok) {  // emits any shift sequence still pending
    char* dst = buf;
    size_t dst_left = sizeof(buf);
    iconv(cd, nullptr, nullptr, &dst, &dst_left);
    out.append(buf, static_cast<size_t>(dst - buf));
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  return out;
}

std::wstring ToWide(const std::string& bytes) {
  // The division rounds down, so trailing bytes that do not fill a wchar_t are dropped.
  std::wstring w(bytes.size() / sizeof(wchar_t), L'\0');
  std::memcpy(w.data(), bytes.data(), w.size() * sizeof(wchar_t));
  return w;
}

const char* WideBytes(const wchar_t* text) { return reinterpret_cast<const char*>(text); }
const char* WideBytes(const std::wstring& text) { return WideBytes(text.data()); }

}  // namespace

// The recursion for 0 and 1 ends after one step because AnsiCodePage never returns a value below
// 2.
std::string CodePageName(unsigned codepage) {
  switch (codepage) {
    case 0:  // CP_ACP
    case 1:  // CP_OEMCP
      return CodePageName(AnsiCodePage());
    case 65001:
      return "UTF-8";
    case 1200:
      return "UTF-16LE";
    case 1201:
      return "UTF-16BE";
    case 20127:
      return "ASCII";
    case 54936:
      return "GB18030";
    default:
      return "CP" + std::to_string(codepage);
  }
}

// "950" and "cp950" both give 950; "950x", "1" and "70000" fall back to 936. The environment is
// read on each call.
unsigned AnsiCodePage() {
  const char* v = std::getenv("ZQ_ANSI_CODEPAGE");
  if (!v || !*v) return kDefaultAnsi;
  if ((v[0] == 'C' || v[0] == 'c') && (v[1] == 'P' || v[1] == 'p')) v += 2;
  char* end = nullptr;
  errno = 0;
  unsigned long cp = std::strtoul(v, &end, 10);
  if (errno != 0 || end == v || *end != '\0' || cp < 2 || cp > 65535) return kDefaultAnsi;
  return static_cast<unsigned>(cp);
}

std::optional<std::string> ConvertCodePage(const std::string& text, unsigned from_cp, unsigned to_cp) {
  return Iconv(CodePageName(to_cp).c_str(), CodePageName(from_cp).c_str(), text.data(), text.size(), OnError::kFail);
}

std::optional<std::wstring> MultiByteToWide(const std::string& text, unsigned codepage) {
  auto r = Iconv(kWide, CodePageName(codepage).c_str(), text.data(), text.size(), OnError::kFail);
  if (!r) return std::nullopt;
  return ToWide(*r);
}

std::optional<std::string> WideToMultiByte(const std::wstring& text, unsigned codepage) {
  return Iconv(CodePageName(codepage).c_str(), kWide, WideBytes(text), text.size() * sizeof(wchar_t), OnError::kFail);
}

std::wstring AnsiToWide(const std::string& text) {
  // kStop never fails on bad input, so r is empty only when iconv_open refuses the conversion.
  auto r = Iconv(kWide, CodePageName(AnsiCodePage()).c_str(), text.data(), text.size(), OnError::kStop);
  return r ? ToWide(*r) : std::wstring();
}

std::string WideToAnsi(const std::wstring& text) { return WideToMultiByteLenient(text, AnsiCodePage()); }

std::string WideToMultiByteLenient(const std::wstring& text, unsigned codepage) {
  auto r = Iconv(CodePageName(codepage).c_str(), kWide, WideBytes(text), text.size() * sizeof(wchar_t),
                 OnError::kReplace, "?", sizeof(wchar_t));
  return r.value_or(std::string());
}

std::wstring Utf8ToWideLenient(const std::string& text) {
  // The replacement is appended unconverted, hence the raw bytes of a wchar_t. Input is skipped
  // one byte at a time, so "A\xFF\xFE" gives A and two U+FFFD.
  auto r = Iconv(kWide, "UTF-8", text.data(), text.size(), OnError::kReplace,
                 std::string(WideBytes(L"\uFFFD"), sizeof(wchar_t)));
  return r ? ToWide(*r) : std::wstring();
}

std::string WideToUtf8(const std::wstring& text) {
  auto r = Iconv("UTF-8", kWide, WideBytes(text), text.size() * sizeof(wchar_t), OnError::kReplace, "\xEF\xBF\xBD",
                 sizeof(wchar_t));
  return r.value_or(std::string());
}

size_t Utf16UnitCount(const std::wstring& text) {
  size_t n = 0;
  // U+4E2D counts 1 and U+1F600, above 0xFFFF, counts 2.
  for (wchar_t c : text) n += static_cast<uint32_t>(c) > 0xFFFF ? 2 : 1;
  return n;
}

}  // namespace zq
