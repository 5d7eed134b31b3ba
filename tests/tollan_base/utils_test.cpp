// Table tests of the program's text, number, address and path helpers.
#include "tollan/base/utils.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/paths.h"
#include "platform/xml_text.h"

namespace tollan {
namespace {

// Runs the text, number, address, XML and path helpers against inputs at the edges of what they
// take. Bad input is reported in different ways, and the tests pin which: false from the validity
// checks, 0 from ParseUInt, an empty string from GbkToUtf8, an exception from the UTF-8 decoders.
// The path and locale tests work through environment variables, which belong to the whole process,
// so they must not run side by side in one.
TEST(UtilsDecimalTest, IsDecimalInRange) {
  // The length is limited as well as the value: 63 zeros pass and 64 fail, though both mean 0. A
  // sign is refused even where the range has room for it, as with -1 in -5 to 20.
  struct Case {
    std::wstring text;
    int min, max;
    bool ok;
  } cases[] = {
      {L"12", 0, 20, true},
      {L"00012", 0, 20, true},
      {L"0", 0, 20, true},
      {L"20", 0, 20, true},
      {L"21", 0, 20, false},
      {L"", 0, 20, false},
      {L"+1", 0, 20, false},
      {L"-1", -5, 20, false},
      {L" 1", 0, 20, false},
      {L"1.5", 0, 20, false},
      {std::wstring(63, L'0'), 0, 20, true},
      {std::wstring(64, L'0'), 0, 20, false},
      {L"2147483647", 0, 2147483647, true},
      {L"2147483648", 0, 2147483647, false},  // beyond a signed 32-bit value
      {L"4294967296", 0, 20, false},          // would wrap to 0
      {L"99999999999999999999", 0, 2147483647, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(IsDecimalInRange(c.text, c.min, c.max), c.ok);
  }
}

TEST(UtilsDecimalTest, ParseUIntAndBack) {
  // A result of 0 stands for zero and for refused text alike, so a caller cannot tell them apart
  // by the result. Text with a bad tail is refused whole: "12a" gives 0, not 12.
  struct Case {
    std::wstring text;
    uint32_t value;
  } cases[] = {
      {L"0", 0},   {L"007", 7}, {L"4294967295", 4294967295u}, {L"4294967296", 0}, {L"", 0},
      {L"12a", 0}, {L"-1", 0},  {std::wstring(64, L'1'), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseUInt(c.text), c.value);
  EXPECT_EQ(UIntToString(0), L"0");
  EXPECT_EQ(UIntToString(4294967295u), L"4294967295");
}

TEST(UtilsAddressTest, IsValidHostName) {
  // The last label decides many rows: cn and com pass, while one letter, four letters or a digit
  // in it fail. Dotted addresses therefore fail here too and need IsValidIPv4. The last row is 64
  // characters long and is refused, although DNS allows a label of 60.
  struct Case {
    std::wstring text;
    bool ok;
  } cases[] = {
      {L"example.com", true},
      {L"Mail.Example.ORG", true},
      {L"a-b.cn", true},
      {L"example.c0m", false},
      {L"example.c", false},
      {L"example.info", false},
      {L"-example.com", false},
      {L"example.com.", false},
      {L"localhost", false},
      {L"192.168.0.1", false},
      {L"ex ample.com", false},
      {L"ex_ample.com", false},
      {L"", false},
      {std::wstring(60, L'a') + L".com", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(IsValidHostName(c.text), c.ok);
  }
}

TEST(UtilsAddressTest, IsValidIPv4) {
  struct Case {
    std::wstring text;
    bool ok;
  } cases[] = {
      {L"192.168.0.1", true},
      {L"0.0.0.1", true},
      {L"255.255.255.0", true},
      {L"0.0.0.0", false},
      {L"255.255.255.255", false},
      {L"192.168.0.256", false},
      {L"192.168.0", false},
      {L"192.168.0.1.1", false},
      {L"192.168.00.1", false},
      {L"192.168.010.1", false},
      {L"192.168.01.1", false},  // octal elsewhere: refused
      {L"192..168.0.1", false},
      {L"192.168.0.1.", false},
      {L".192.168.0.1", false},
      {L"192.168.0.1 ", false},
      {L"+1.2.3.4", false},
      {L"1.2.3.0x4", false},
      {L"", false},
      {L"\x0661.2.3.4", false},  // a non-ASCII digit
  };
  for (const Case& c : cases) {
    // The trace narrows each wide character to one byte, so U+0661 shows as "a" in a failure
    // message.
    SCOPED_TRACE(testing::Message() << std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(IsValidIPv4(c.text), c.ok);
  }
  // The address checked is the address used.
  const unsigned char expected[] = {192, 168, 0, 10};
  // Compared as memory, not as a number: the first octet comes first, which is network byte order
  // on any machine.
  std::optional<uint32_t> address = ParseIPv4(L"192.168.0.10");
  ASSERT_TRUE(address);
  EXPECT_EQ(std::memcmp(&*address, expected, 4), 0);
}

TEST(UtilsCodingTest, HexBothWays) {
  // The byte 0xff is negative where char is signed, and must still give two digits.
  EXPECT_EQ(BytesToHex("\x41\x0a\xff"), L"410aff");
  EXPECT_EQ(BytesToHex(nullptr), L"");
  // The caller provides the room, one byte for each two digits rounded up: "41F" needs two bytes.
  struct Case {
    std::string text;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"410A", {0x41, 0x0A}},
      {"410a", {0x41, 0x0A}},
      {"41F", {0x41, 0xF0}},   // odd: low digit 0
      {"zz4g", {0x00, 0x40}},  // non-digits count as 0
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<unsigned char> out(c.bytes.size() + 1, 0xEE);  // one guard byte
    // The result is 0 for non-digits too, so it does not reveal bad text.
    EXPECT_EQ(HexToBytes(c.text.c_str(), static_cast<int>(c.text.size()), out.data()), 0);
    EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.end() - 1), c.bytes);
    EXPECT_EQ(out.back(), 0xEE);
  }
}

TEST(UtilsCodingTest, EscapeXmlText) {
  const std::string special = "a&b<c>d\"e'f";
  const std::string escaped = "a&amp;b&lt;c&gt;d&quot;e&apos;f";
  EXPECT_EQ(EscapeXmlText(special), escaped);
  char out[64];
  EXPECT_STREQ(EscapeXmlText(out, sizeof(out), special.c_str()), escaped.c_str());
  EXPECT_STREQ(EscapeXmlText(out, sizeof(out), nullptr), "");
  // Six bytes hold five characters: "ab" leaves three and the entity needs five. Writing stops
  // there, so the c that would still fit is not added.
  EXPECT_STREQ(EscapeXmlText(out, 6, "ab&c"), "ab");  // an entity that does not fit is left out
  char small[8];
  std::memset(small, 'x', sizeof(small));
  EscapeXmlText(small, 4, "abcdef");
  EXPECT_STREQ(small, "abc");
  EXPECT_EQ(small[4], 'x');  // nothing written beyond the given size
}

TEST(UtilsCodingTest, CodePageConversions) {
  const std::string gbk_zhong = "\xd6\xd0";   // U+4E2D in CP936
  const std::string big5_zhong = "\xa4\xa4";  // U+4E2D in CP950
  const std::string utf8_zhong = "\xe4\xb8\xad";
  EXPECT_EQ(Big5ToGbk(big5_zhong), gbk_zhong);
  EXPECT_EQ(GbkToUtf8(gbk_zhong), utf8_zhong);
  EXPECT_EQ(GbkToUtf8("\x81"), "");  // a lead byte alone
  // The literal is split because "a" is a hex digit and would otherwise join the escape before it.
  EXPECT_EQ(Utf8ToWide(utf8_zhong + "a"),
            L"\x4e2d"
            L"a");
  // One wide character, not a surrogate pair, because wchar_t has 32 bits here.
  EXPECT_EQ(Utf8ToWide("\xf0\x9f\x98\x80"), std::wstring(1, static_cast<wchar_t>(0x1F600)));
  EXPECT_EQ(Utf8ToWide(""), L"");
  EXPECT_EQ(Utf8ToWide(std::string(1113, 'a')).size(), 1113u);  // no length is special
  EXPECT_EQ(Utf8ToOem(utf8_zhong), gbk_zhong);
  EXPECT_EQ(WideToOem(L""), "");
}

TEST(UtilsCodingTest, MalformedUtf8IsRefused) {
  // The overlong rows would both decode to 0x2F, giving the slash a second spelling. The last row
  // has good letters around a cut sequence: one bad sequence refuses the whole text, with no
  // partial result.
  const char* cases[] = {
      "\x80",              // a continuation byte alone
      "\xe4\xb8",          // cut short
      "\xc0\xaf",          // overlong "/"
      "\xe0\x80\xaf",      // overlong
      "\xed\xa0\x80",      // a surrogate
      "\xf4\x90\x80\x80",  // beyond U+10FFFF
      "\xff",
      "ok\xe4\xb8z",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    // Caught by hand because the message is checked as well as the type.
    try {
      Utf8ToWide(text);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Invalid UTF-8 sequence.");
    }
    EXPECT_THROW(Utf8ToOem(text), std::runtime_error);
  }
}

TEST(UtilsXmlTest, GetXmlAttribute) {
  TiXmlDocument doc;
  ASSERT_TRUE(zq::ParseXmlText(&doc, "<DEV ip=\"10.0.0.2\" name=\"\"/>"));
  const TiXmlElement* dev = doc.RootElement();
  ASSERT_NE(dev, nullptr);
  // An empty attribute gives an empty string and a missing one gives null, so callers can tell
  // them apart but must check before reading. A null element gives null too.
  EXPECT_STREQ(GetXmlAttribute(dev, "ip"), "10.0.0.2");
  EXPECT_STREQ(GetXmlAttribute(dev, "name"), "");
  EXPECT_EQ(GetXmlAttribute(dev, "port"), nullptr);
  EXPECT_EQ(GetXmlAttribute(nullptr, "ip"), nullptr);
}

class UtilsPathTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and root_ can be
    // set only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "zqutilXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    setenv("ZQ_DRIVE_ROOT", root_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::string root_;
};

TEST_F(UtilsPathTest, CreateDirectoryPathMapsTheDrive) {
  EXPECT_EQ(CreateDirectoryPath(L"C:\\record\\2024-06-07\\cam1"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(root_ + "/c/record/2024-06-07/cam1"));
  EXPECT_EQ(CreateDirectoryPath(L"C:\\record\\2024-06-07\\cam1"), 0);  // existing: no error
  // A plain file now stands where the next call needs a folder. Since that call still returns 0,
  // the result never shows that a folder is missing.
  std::ofstream(root_ + "/c/file");
  EXPECT_EQ(CreateDirectoryPath(L"C:\\file\\below"), 0);  // cannot be made: ignored
  EXPECT_EQ(CreateDirectoryPath(L""), 0);
}

TEST_F(UtilsPathTest, ProgramAndSpecialFolders) {
  // The link names the running program, so the expected folder does not depend on the working
  // directory.
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(GetAppDirectory(), std::filesystem::path(exe).parent_path().wstring());
  const std::wstring documents = std::filesystem::path(zq::DocumentsFolder()).wstring();
  EXPECT_EQ(GetSpecialFolderPath(kCsidlPersonal), documents);
  EXPECT_EQ(GetSpecialFolderPath(kCsidlCommonDocuments), documents);
  EXPECT_EQ(GetSpecialFolderPath(0), L"");
  EXPECT_EQ(GetSpecialFolderPath(-1), L"");
}

TEST(UtilsSystemTest, TraditionalChineseFollowsTheLocale) {
  const char* saved_all = std::getenv("LC_ALL");
  // Copied before the first setenv, which may invalidate the pointer from getenv. Afterwards
  // saved_all only tells whether the variable was set, so an unset one is unset again, not left
  // empty.
  std::string saved = saved_all ? saved_all : "";
  setenv("LC_ALL", "zh_TW.UTF-8", 1);
  EXPECT_TRUE(IsTraditionalChineseSystem());
  setenv("LC_ALL", "zh_CN.UTF-8", 1);
  EXPECT_FALSE(IsTraditionalChineseSystem());
  if (saved_all)
    setenv("LC_ALL", saved.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

}  // namespace
}  // namespace tollan
