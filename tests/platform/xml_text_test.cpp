#include "platform/xml_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "temp_dir.h"

namespace {

// Texts that end inside a UTF-8 sequence or an entity sent TinyXML past the end of
// its buffer (seen by AddressSanitizer): each is read without that and judged as it is.
TEST(XmlText, TextsEndingInAUtf8LeadByteOrEntityStayInBounds) {
  struct Case {
    std::string text;
    bool parses;
  } cases[] = {
      {"<Registry/>", true},
      {"<a>" + std::string(40, '(') + "\xe2", false},
      {"<\xe2", false},
      {"<a \xf0", false},
      {"<a b=\"\xe2", false},
      {"<\xc3", false},
      {"<a>x\xf4", false},
      {"<a>&#x", false},
      {"<a>&#x4", false},
      {"<a>&qu", false},
      {"<a b=\"&am", false},
      {"<a>\xe2&", false},
      {"<a>&amp;</a>", true},
  };
  for (const Case& c : cases) {
    for (TiXmlEncoding enc : {TIXML_ENCODING_UTF8, TIXML_DEFAULT_ENCODING}) {
      TiXmlDocument doc;
      EXPECT_EQ(zq::ParseXmlText(&doc, c.text, enc), c.parses) << c.text;
      // The same bytes as a buffer with no zero after them (a datagram).
      const std::vector<char> bytes(c.text.begin(), c.text.end());
      EXPECT_EQ(zq::ParseXmlText(&doc, std::string_view(bytes.data(), bytes.size()), enc), c.parses) << c.text;
    }
  }
}

TEST(XmlText, FilesLikeLoadFileButNeverAFolder) {
  TempDir dir;
  const std::string path = dir.path() + "/a.xml";
  std::ofstream(path, std::ios::binary) << "<a>\r\n<b v=\"1\r2\"/>\r</a>";
  TiXmlDocument doc;
  ASSERT_TRUE(zq::LoadXmlFile(&doc, path));
  TiXmlDocument want;
  want.LoadFile(path.c_str());
  TiXmlPrinter got_text, want_text;
  doc.Accept(&got_text);
  want.Accept(&want_text);
  EXPECT_EQ(got_text.Str(), want_text.Str());
  EXPECT_FALSE(zq::LoadXmlFile(&doc, dir.path()));
  EXPECT_FALSE(zq::LoadXmlFile(&doc, dir.path() + "/absent.xml"));
}

}  // namespace
