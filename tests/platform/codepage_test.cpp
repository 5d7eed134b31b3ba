/*
 * Checks the conversions between code pages, wide strings and UTF-8 against fixed byte strings.
 * The strict conversions must refuse bad input, while the lenient ones must still give a text. The
 * ANSI code page comes from the ZQ_ANSI_CODEPAGE variable, which is shared by the whole process,
 * so the tests that depend on it set or unset it first and clear it after changing it.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const std::string kGbk = "\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4";   // 中文测试 in CP936
const std::string kBig5 = "\xA4\xA4\xA4\xE5\xB4\xFA\xB8\xD5";  // 中文測試 in CP950
// The text of kGbk as UTF-8: three bytes a character, 12 in all, against 8 in CP936.
const std::string kUtf8Simplified = "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95";

TEST(CodePage, Names) {
  unsetenv("ZQ_ANSI_CODEPAGE");
  EXPECT_EQ(zq::CodePageName(936), "CP936");
  EXPECT_EQ(zq::CodePageName(950), "CP950");
  EXPECT_EQ(zq::CodePageName(65001), "UTF-8");
  EXPECT_EQ(zq::CodePageName(0), "CP936");  // the ANSI code page
}

TEST(CodePage, AnsiCodePageFromEnvironment) {
  struct Case {
    const char* env;
    unsigned cp;
  } cases[] = {{nullptr, 936}, {"950", 950}, {"CP950", 950}, {"65001", 65001},    {"", 936},
               {"abc", 936},   {"95x", 936}, {"0", 936},     {"99999999999", 936}};
  // A value must be a number as a whole, with or without "CP" before it: "95x" is not read as 95
  // but falls back to 936, as do 0 and a number too large. The variable changes between calls, so
  // a value remembered from the first call would fail here.
  for (const Case& c : cases) {
    if (c.env)
      setenv("ZQ_ANSI_CODEPAGE", c.env, 1);
    else
      unsetenv("ZQ_ANSI_CODEPAGE");
    EXPECT_EQ(zq::AnsiCodePage(), c.cp) << (c.env ? c.env : "(unset)");
  }
  unsetenv("ZQ_ANSI_CODEPAGE");
}

TEST(CodePage, ConversionTable) {
  struct Case {
    std::string text;
    unsigned cp;
    std::wstring wide;
  } cases[] = {
      {kGbk, 936, L"中文测试"},
      {kBig5, 950, L"中文測試"},
      {kUtf8Simplified, 65001, L"中文测试"},
      {"plain ASCII", 936, L"plain ASCII"},
      {"\x80", 936, L"€"},
      {"", 936, L""},
  };
  // Each row is checked both ways, so its bytes must be the very ones the wide text converts back
  // to.
  for (const Case& c : cases) {
    EXPECT_EQ(zq::MultiByteToWide(c.text, c.cp), c.wide) << c.cp;
    EXPECT_EQ(zq::WideToMultiByte(c.wide, c.cp), c.text) << c.cp;
  }
  EXPECT_EQ(zq::ConvertCodePage(kGbk, 936, 65001), kUtf8Simplified);
  EXPECT_EQ(zq::ConvertCodePage(kUtf8Simplified, 65001, 936), kGbk);
}

TEST(CodePage, InvalidInputIsRefused) {
  EXPECT_FALSE(zq::MultiByteToWide("ab\xD6", 936));          // lead byte cut short
  EXPECT_FALSE(zq::MultiByteToWide("\xFF\xFF", 936));        // no such GBK sequence
  // These two bytes would decode to "/", which has a one-byte form.
  EXPECT_FALSE(zq::MultiByteToWide("\xC0\xAF", 65001));      // over-long UTF-8
  EXPECT_FALSE(zq::MultiByteToWide("\xED\xA0\x80", 65001));  // encoded surrogate
  EXPECT_FALSE(zq::WideToMultiByte(L"中文測試", 1252));      // not in the target code page
  // Half of a surrogate pair stands for no character, so it has no UTF-8 form.
  EXPECT_FALSE(zq::WideToMultiByte(std::wstring(1, static_cast<wchar_t>(0xD800)), 65001));
  EXPECT_FALSE(zq::ConvertCodePage(kGbk, 65001, 936));  // GBK bytes are not UTF-8
  EXPECT_FALSE(zq::MultiByteToWide("x", 12345));        // unknown code page
}

TEST(CodePage, LenientForms) {
  unsetenv("ZQ_ANSI_CODEPAGE");
  EXPECT_EQ(zq::AnsiToWide(kGbk + "\xFF\xFF" + kGbk), L"中文测试");  // stops at the bad bytes
  // The emoji has no place in CP936 and becomes one "?", while the text after it is kept.
  EXPECT_EQ(zq::WideToAnsi(L"a中\U0001F600b"), "a\xD6\xD0?b");
  // Each bad byte gets its own U+FFFD: one for FF, two for the cut-short E4 B8. The literal is
  // split because "\xFFb" would be read as one escape.
  EXPECT_EQ(zq::Utf8ToWideLenient("a\xFF"
                                  "b\xE4\xB8"),
            L"a\uFFFDb\uFFFD\uFFFD");
  EXPECT_EQ(zq::WideToUtf8(L"x\U0001F600"), "x\xF0\x9F\x98\x80");
  setenv("ZQ_ANSI_CODEPAGE", "950", 1);
  EXPECT_EQ(zq::AnsiToWide(kBig5), L"中文測試");
  unsetenv("ZQ_ANSI_CODEPAGE");
}

TEST(CodePage, Utf16UnitCount) {
  EXPECT_EQ(zq::Utf16UnitCount(L""), 0u);
  EXPECT_EQ(zq::Utf16UnitCount(L"abc"), 3u);
  EXPECT_EQ(zq::Utf16UnitCount(L"中文"), 2u);
  EXPECT_EQ(zq::Utf16UnitCount(L"\U0001F600"), 2u);
  // A character above U+FFFF takes two UTF-16 units: 1 + 2 + 1 = 4.
  EXPECT_EQ(zq::Utf16UnitCount(L"a\U00020000b"), 4u);
}

}  // namespace
