// The encoder against an independent reader: every symbol it makes is read back
// by zxing-cpp to the same bytes, at the level and size the rules give.
#include "tollan/dialogs/qr_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/codepage.h"
#include "tests/tollan_dialogs/qr_decode.h"
#include "tollan/dialogs/qr_tables.h"

namespace tollan {
namespace {

using qrtest::DecodeGrey;
using qrtest::RenderModules;

// Indexed by the encoder's level argument, the same 0 to 3 that selects data[level] in
// qr::kVersions, so the order must not change.
constexpr const char* kLevelName[] = {"L", "M", "Q", "H"};

std::string Gbk(const wchar_t* text) { return *zq::WideToMultiByte(text, 936); }
std::string Utf8(const wchar_t* text) { return zq::WideToUtf8(text); }

// What one encode and read-back gave. After a refused Encode only the defaults are left: mask
// stays -1 and read.ok stays false.
struct Made {
  bool ok = false;
  int size = 0;
  int version = 0;
  int mask = -1;
  qrtest::Decoded read;
};

// Version 0 and mask -1 leave the choice to the encoder. The text goes in with its explicit
// length, so a zero byte inside it is encoded instead of ending it.
Made EncodeAndRead(const std::string& text, int level = 0, int version = 0, bool extend = true, int mask = -1) {
  auto enc = std::make_unique<CQREncoder>();
  Made m;
  m.ok = enc->Encode(level, version, extend, mask, text.data(), static_cast<int>(text.size()));
  if (!m.ok) return m;
  m.size = enc->m_symbolSize;
  m.version = enc->Version();
  m.mask = enc->MaskingNo();
  int side = 0;
  // Three pixels per module: a version 1 symbol of 21 modules becomes (21 + 8) * 3 = 87 pixels a
  // side, quiet zone included.
  auto grey = RenderModules(enc->m_modules, enc->m_symbolSize, 3, &side);
  m.read = DecodeGrey(grey.data(), side, side);
  return m;
}

struct Case {
  const char* name;
  std::string text;
  int level;
  int size;  // expected modules per side, 0: any
};

TEST(QrEncoder, ReaderGetsBackEveryKindOfText) {
  // The two twenty-letter rows show why size depends on mode. Version 1-L holds 152 bits:
  // upper-case takes 4 + 9 + 110 = 123 and fits in 21 modules, lower-case as bytes takes 4 + 8 +
  // 160 = 172 and needs 25. The kanji row ends on the last pairs of both Shift-JIS ranges, 9FFC
  // and EBBF; the row of pairs outside them starts one past each.
  const Case cases[] = {
      {"numeric", "01234567890123456789", 0, 21},
      {"one digit", "7", 0, 21},
      {"alphanumeric", "HELLO WORLD $%*+-./:", 0, 21},
      {"twenty upper-case", "ABCDEFGHIJKLMNOPQRST", 0, 21},
      {"twenty lower-case", "abcdefghijklmnopqrst", 0, 25},
      {"byte", "p2p://id=ab-12?x#y", 0, 0},
      {"utf-8 text", Utf8(L"设备标签：摄像机 P2P"), 0, 0},
      {"gb2312 text", Gbk(L"中文标签设备型号"), 0, 0},
      {"kanji", "\x93\xfa\x96\x7b\x8c\xea\x82\xa0\x9f\xfc\xeb\xbf", 0, 0},
      {"kanji lead byte at the end", "ABC\x93", 0, 0},
      {"pair outside kanji ranges", "\x9f\xfd\xeb\xc0\xa0\x40\x81\x3f", 0, 0},
      {"mixed segments", "ZQ0123456789AB/CD:xyz\x93\xfa 42 end", 0, 0},
      {"digits inside lower-case", "ab1cd2", 0, 21},
      {"numeric and alphanumeric beside bytes", "abc123DEF456ghi", 0, 0},
      {"long mixed", std::string(300, '9') + "ABC" + std::string(200, 'x') + "12AB", 0, 0},
      {"control and high bytes", std::string("\x01\x02\xff\xfe\x7f\x00z", 7), 0, 0},
      {"level M", "DEVICE-P2P-0123456789", 1, 0},
      {"level Q", "DEVICE-P2P-0123456789", 2, 0},
      {"level H", "DEVICE-P2P-0123456789", 3, 0},
      {"large at H", std::string(1200, 'q'), 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Made m = EncodeAndRead(c.text, c.level);
    ASSERT_TRUE(m.ok);
    ASSERT_TRUE(m.read.ok);
    // Raw bytes are compared, not decoded text, so the GBK, UTF-8 and Shift-JIS rows do not depend
    // on the reader guessing a character set.
    EXPECT_EQ(m.read.bytes, c.text);
    EXPECT_EQ(m.read.level, kLevelName[c.level]);
    EXPECT_FALSE(m.read.mirrored);
    EXPECT_EQ(m.size, m.version * 4 + 17);
    if (c.size != 0) {
      EXPECT_EQ(m.size, c.size);
    }
  }
}

// Text of exactly the byte capacity of every version and level: it takes that
// version, and one byte more moves up (or is refused at version 40).
TEST(QrEncoder, ByteCapacityOfEveryVersionAndLevel) {
  for (int level = 0; level < 4; ++level) {
    for (int v = 1; v <= 40; ++v) {
      SCOPED_TRACE(testing::Message() << "version " << v << " level " << kLevelName[level]);
      // Byte mode spends 4 bits on the mode and 8 on the count, or 16 from version 10 up. For
      // version 1-L that gives (19 * 8 - 12) / 8 = 17 bytes.
      int header = 4 + (v < 10 ? 8 : 16);
      int fits = (qr::kVersions[v].data[level] * 8 - header) / 8;
      std::string text(fits, 'x');
      // Lower-case letters only, so the text stays one byte segment; digits or capitals could form
      // segments of their own and shift the capacity being measured.
      for (int i = 0; i < fits; ++i) text[i] = static_cast<char>('a' + (i * 7) % 26);
      Made m = EncodeAndRead(text, level);
      ASSERT_TRUE(m.ok);
      EXPECT_EQ(m.version, v);
      ASSERT_TRUE(m.read.ok);
      EXPECT_EQ(m.read.bytes, text);

      auto enc = std::make_unique<CQREncoder>();
      std::string more = text + "y";
      bool ok = enc->Encode(level, 0, true, -1, more.data(), static_cast<int>(more.size()));
      if (v == 40) {
        EXPECT_FALSE(ok);
      } else {
        ASSERT_TRUE(ok);
        EXPECT_EQ(enc->Version(), v + 1);
      }
    }
  }
}

TEST(QrEncoder, NumericAndAlphanumericCapacityEdges) {
  struct Edge {
    std::string text;
    int version;
  };
  // At version 1-L, 41 digits take 4 + 10 + 137 = 151 of 152 bits and 42 take 154; 25 letters take
  // 4 + 9 + 138 = 151 and 26 take 156. The two longest rows fill version 40-L.
  const Edge edges[] = {
      {std::string(41, '8'), 1}, {std::string(42, '8'), 2},    {std::string(25, 'Z'), 1},
      {std::string(26, 'Z'), 2}, {std::string(7089, '1'), 40}, {std::string(4296, 'A'), 40},
  };
  for (const Edge& e : edges) {
    SCOPED_TRACE(e.text.substr(0, 3) + " x " + std::to_string(e.text.size()));
    Made m = EncodeAndRead(e.text);
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.version, e.version);
    ASSERT_TRUE(m.read.ok);
    EXPECT_EQ(m.read.bytes, e.text);
  }
  auto enc = std::make_unique<CQREncoder>();
  // Length 0 makes the encoder measure the text up to its terminator, so this is a refusal of 7090
  // digits, one above the limit, not of an empty text.
  EXPECT_FALSE(enc->Encode(0, 0, true, -1, std::string(7090, '1').c_str(), 0));
  EXPECT_FALSE(enc->Encode(0, 0, true, -1, std::string(4297, 'A').c_str(), 0));
}

TEST(QrEncoder, RequestedVersion) {
  const std::string text(18, 'v');  // one byte more than version 1-L holds
  // A requested version is a minimum: version 2 would hold this text, yet 5 is kept. The extend
  // flag matters only when the text does not fit, as in the two calls with version 1.
  Made larger = EncodeAndRead(text, 0, 5, false);
  ASSERT_TRUE(larger.ok);
  EXPECT_EQ(larger.version, 5);
  EXPECT_EQ(larger.read.bytes, text);
  Made extended = EncodeAndRead(text, 0, 1, true);
  ASSERT_TRUE(extended.ok);
  EXPECT_EQ(extended.version, 2);
  EXPECT_FALSE(EncodeAndRead(text, 0, 1, false).ok);
  Made group3 = EncodeAndRead("SMALL", 0, 30, false);  // the search starts in the 27-40 group
  ASSERT_TRUE(group3.ok);
  EXPECT_EQ(group3.version, 30);
  EXPECT_EQ(group3.read.bytes, "SMALL");
}

TEST(QrEncoder, MaskIsChosenTheSameWayEveryTimeAndGivenMasksAreKept) {
  const std::string text = "ZQ-P2P-ABCDEF-0123456789";
  Made first = EncodeAndRead(text);
  Made second = EncodeAndRead(text);
  ASSERT_TRUE(first.ok && second.ok);
  EXPECT_EQ(first.mask, second.mask);
  auto a = std::make_unique<CQREncoder>(), b = std::make_unique<CQREncoder>();
  ASSERT_TRUE(a->Encode(0, 0, true, -1, text.c_str(), 0));
  ASSERT_TRUE(b->Encode(0, 0, true, -1, text.c_str(), 0));
  // The whole array is compared, including modules outside the symbol, so two separate encoders
  // must leave those in the same state too.
  EXPECT_EQ(0, std::memcmp(a->m_modules, b->m_modules, sizeof(a->m_modules)));
  for (int mask = 0; mask < 8; ++mask) {
    SCOPED_TRACE(mask);
    Made m = EncodeAndRead(text, 1, 0, true, mask);
    ASSERT_TRUE(m.ok);
    // The read-back below also checks the mask number written in the symbol, since the reader uses
    // it to undo the mask.
    EXPECT_EQ(m.mask, mask);
    ASSERT_TRUE(m.read.ok);
    EXPECT_EQ(m.read.bytes, text);
  }
}

TEST(QrEncoder, SegmentsJoinWhereThatIsShorter) {
  struct Expect {
    const char* text;
    std::vector<std::pair<CQREncoder::Mode, int>> segments;
  };
  using M = CQREncoder;
  // Each extra segment costs a header. "ab1cd2" as one byte segment takes 12 + 48 = 60 bits, split
  // at its digits 92, so it is joined. Sixteen digits before "ABC" stay apart: 68 + 30 = 98 bits
  // against 118 as one alphanumeric segment. Lengths count bytes, so two kanji give 4.
  const Expect table[] = {
      {"ab1cd2", {{M::kByte, 6}}},
      {"ABCDEFGHIJKLMNOPQRST", {{M::kAlphanumeric, 20}}},
      {"A1B2C3", {{M::kAlphanumeric, 6}}},
      {"0123456789012345ABC", {{M::kNumeric, 16}, {M::kAlphanumeric, 3}}},
      {"\x93\xfa\x96\x7b", {{M::kKanji, 4}}},
  };
  for (const Expect& e : table) {
    SCOPED_TRACE(e.text);
    auto enc = std::make_unique<CQREncoder>();
    ASSERT_TRUE(enc->Encode(0, 0, true, -1, e.text, 0));
    std::vector<std::pair<CQREncoder::Mode, int>> got;
    for (int i = 0; i < enc->SegmentCount(); ++i) got.emplace_back(enc->SegmentMode(i), enc->SegmentLength(i));
    EXPECT_EQ(got, e.segments);
  }
}

TEST(QrEncoder, BadInputIsRefusedAndLeavesNoSymbol) {
  auto enc = std::make_unique<CQREncoder>();
  EXPECT_FALSE(enc->Encode(0, 0, true, -1, "", 0));
  EXPECT_EQ(enc->m_symbolSize, 0);
  EXPECT_FALSE(enc->Encode(0, 0, true, -1, nullptr, 0));
  ASSERT_TRUE(enc->Encode(0, 0, true, -1, "OK", 0));
  // Version 40-L holds 2953 bytes, so 3000 are refused. The same encoder has just made a symbol,
  // which shows that a failed call clears the earlier result.
  EXPECT_FALSE(enc->Encode(0, 0, true, -1, std::string(3000, 'x').c_str(), 0));
  EXPECT_EQ(enc->m_symbolSize, 0);
  // More class changes than the run table holds: refused before any segmentation.
  std::string alternating;
  for (int i = 0; i < 3000; ++i) alternating += (i % 2) ? "a" : "1";
  EXPECT_FALSE(enc->Encode(0, 0, true, -1, alternating.c_str(), 0));
  EXPECT_EQ(enc->m_symbolSize, 0);
  // "X" encodes with valid arguments, so each refusal here comes from the one value just past its
  // range: level 4, version 41, mask 8.
  EXPECT_FALSE(enc->Encode(4, 0, true, -1, "X", 0));
  EXPECT_FALSE(enc->Encode(0, 41, true, -1, "X", 0));
  EXPECT_FALSE(enc->Encode(0, 0, true, 8, "X", 0));
}

}  // namespace
}  // namespace tollan
