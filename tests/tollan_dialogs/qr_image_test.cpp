// The QR image, its clipboard bitmap and the label's geometry.
#include "tollan/dialogs/qr_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/codepage.h"
#include "tests/tollan_dialogs/label_device.h"
#include "tests/tollan_dialogs/qr_decode.h"
#include "tollan/dialogs/label_layout.h"
#include "tollan/discovery/device_records.h"

namespace tollan {
namespace {

using qrtest::Le32;

TEST(QrImage, OnePixelPerModuleWithAQuietZoneAndNoImageWithoutText) {
  CQrImage image;
  image.Build(L"ABCDEFGHIJKLMNOPQRST");
  ASSERT_TRUE(image.Ok());
  EXPECT_EQ(image.Side(), 21 + 8);
  for (int i = 0; i < image.Side(); ++i) {
    EXPECT_FALSE(image.IsDark(i, 0) || image.IsDark(0, i) || image.IsDark(i, 3) || image.IsDark(3, i));
  }
  EXPECT_TRUE(image.IsDark(4, 4));  // the finder's corner
  // Neither an empty text nor one too long for any symbol leaves the previous code behind.
  for (const std::string& text : {std::string(), std::string(3000, 'x')}) {
    image.Build(L"ABCDEFGHIJKLMNOPQRST");
    image.BuildAnsi(text);
    EXPECT_FALSE(image.Ok()) << text.size();
    EXPECT_EQ(image.Side(), 0) << text.size();
    EXPECT_TRUE(image.ToDib(8).empty()) << text.size();
  }
}

TEST(QrImage, ClipboardBitmapBytes) {
  CQrImage image;
  image.Build(L"ZQP2P-0123-ABCD");
  ASSERT_TRUE(image.Ok());
  const int d = image.Side() * 8;  // 29 * 8 = 232 pixels: rows of 29 bytes padded to 32
  std::vector<uint8_t> dib = image.ToDib(8);
  const int stride = 32;
  ASSERT_EQ(d, 232);
  ASSERT_EQ(dib.size(), 48u + stride * d);
  EXPECT_EQ(Le32(&dib[0]), 40u);
  EXPECT_EQ(Le32(&dib[4]), static_cast<uint32_t>(d));
  EXPECT_EQ(Le32(&dib[8]), static_cast<uint32_t>(d));  // positive: bottom-up
  EXPECT_EQ(dib[12] | dib[13] << 8, 1);                // planes
  EXPECT_EQ(dib[14] | dib[15] << 8, 1);                // bits per pixel
  EXPECT_EQ(Le32(&dib[16]), 0u);
  EXPECT_EQ(Le32(&dib[20]), static_cast<uint32_t>(stride * d));
  EXPECT_EQ(Le32(&dib[24]), 3780u);
  EXPECT_EQ(Le32(&dib[28]), 3780u);
  EXPECT_EQ(Le32(&dib[32]), 0u);
  EXPECT_EQ(Le32(&dib[36]), 0u);
  const uint8_t palette[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
  EXPECT_EQ(0, std::memcmp(&dib[40], palette, 8));
  for (int row = 0; row < d; ++row) {
    for (int pad = 29; pad < stride; ++pad) ASSERT_EQ(dib[48 + row * stride + pad], 0) << row;
  }
  // The first stored row is the image's bottom row: the quiet zone, all white.
  for (int i = 0; i < 29; ++i) EXPECT_EQ(dib[48 + i], 0xFF);
  // Stored row d-1 - 32 is image row 32 = module row 0: the top-left finder starts at pixel 32.
  const uint8_t* top_module_row = &dib[48 + (d - 1 - 32) * stride];
  EXPECT_EQ(top_module_row[3], 0xFF);  // pixels 24..31: quiet zone
  EXPECT_EQ(top_module_row[4], 0x00);  // pixels 32..39: dark finder edge

  int w = 0, h = 0;
  std::vector<uint8_t> grey = qrtest::ReadDib1(dib, &w, &h);
  qrtest::Decoded read = qrtest::DecodeGrey(grey.data(), w, h);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.bytes, "ZQP2P-0123-ABCD");
  EXPECT_FALSE(read.mirrored);
  EXPECT_TRUE(CQrImage().ToDib(8).empty());
}

DeviceRowStruct Device() { return qrtest::LabelDevice(); }

TEST(LabelLayout, ModelText) {
  const std::pair<std::wstring, std::wstring> table[] = {
      {L"REZ-IRARU-IPC360_A1", L"IPC360"}, {L"IPC200", L"IPC200"}, {L"REZ-IRARU-", L""}, {L"A_REZ-IRARU-B", L"A"},
      {L"REZ-IRARU-REZ-IRARU-X_", L"X"},   {L"_lead", L""},
  };
  for (const auto& [type, model] : table) EXPECT_EQ(LabelModelText(type), model) << type;
}

TEST(LabelLayout, NothingTickedGivesTheCodeAtTheRightEdge) {
  LabelPlan plan = PlanLabel({}, Device(), 120, 80, 1, 5, 9);
  EXPECT_TRUE(plan.lines.empty());
  EXPECT_EQ(plan.qr, (LabelRect{52, 12, 120, 80}));  // label height minus 12
  plan = PlanLabel({}, Device(), 40, 80, 1, 5, 9);
  EXPECT_EQ(plan.qr, (LabelRect{0, 12, 40, 52}));  // the width, when smaller
  plan = PlanLabel({}, Device(), 4960, 7016, 6, 30, 50);
  EXPECT_EQ(plan.qr, (LabelRect{0, 72, 4960, 72 + 4960}));
}

TEST(LabelLayout, LinesInOrderAndTheCodeRightOfTheLongerAddressLine) {
  LabelChoices c;
  c.show_model = c.show_mac = c.show_serial = c.show_ip = c.show_account = true;
  c.user = L"operator";
  LabelPlan plan = PlanLabel(c, Device(), 400, 300, 1, 5, 9);
  ASSERT_EQ(plan.lines.size(), 5u);
  EXPECT_EQ(plan.lines[0].text, L"MODEL:IPC360");
  EXPECT_EQ(plan.lines[1].text, L"MAC: 00:11:22:33:44:55");
  EXPECT_EQ(plan.lines[2].text, L"SN: SN20240607");
  EXPECT_EQ(plan.lines[3].text, L"192.168.1.64");
  EXPECT_EQ(plan.lines[4].text, L"operator  NULL");
  EXPECT_EQ(plan.lines[0].rect, (LabelRect{12, 12, 12 + 5 * 12, 21}));
  EXPECT_EQ(plan.lines[1].rect.top, 21 + 2);
  EXPECT_EQ(plan.qr_top, plan.lines[3].rect.top);
  EXPECT_EQ(plan.right_limit, 12 + 5 * 14);  // the account line is the longer one
  EXPECT_EQ(plan.qr.left, 400 - (300 - plan.qr_top));

  c.model = L"CUSTOM";
  c.ip = L"10.0.0.9";
  c.user = L"u";
  c.password = L"typed";
  plan = PlanLabel(c, Device(), 400, 300, 1, 5, 9);
  EXPECT_EQ(plan.lines[0].text, L"MODEL:CUSTOM");
  EXPECT_EQ(plan.lines[3].text, L"10.0.0.9");
  EXPECT_EQ(plan.lines[4].text, L"u  typed");
  EXPECT_EQ(plan.right_limit, 12 + 5 * 8);
}

// The account line: what was typed, else the device's own account (the
// installer ticks the box to tell the device's owner how to log in).
TEST(LabelLayout, AccountLineIsTheTypedOneElseTheDevicesOwn) {
  DeviceRowStruct no_password = Device();
  no_password.Entry.UserConfig.Account[0].Password[0] = '\0';
  DeviceRowStruct chinese = Device();
  std::strcpy(chinese.Entry.UserConfig.Account[0].Username, zq::WideToAnsi(L"管理员").c_str());
  const struct {
    const char* name;
    DeviceRowStruct device;
    std::wstring user, password, line;
  } cases[] = {
      {"nothing typed", Device(), L"", L"", L"admin  stored-secret"},
      {"a password typed alone", Device(), L"", L"typed", L"admin  stored-secret"},
      {"the device has no password", no_password, L"", L"", L"admin  "},
      {"a Chinese user name", chinese, L"", L"", L"管理员  stored-secret"},
      {"a user typed", Device(), L"installer", L"", L"installer  NULL"},
      {"a user and password typed", Device(), L"installer", L"pw", L"installer  pw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LabelChoices choices;
    choices.show_account = true;
    choices.user = c.user;
    choices.password = c.password;
    LabelPlan plan = PlanLabel(choices, c.device, 400, 300, 1, 5, 9);
    ASSERT_EQ(plan.lines.size(), 1u);
    EXPECT_EQ(plan.lines[0].text, c.line);
    EXPECT_EQ(plan.right_limit, 12 + 5 * static_cast<int>(c.line.size()));
  }
  LabelChoices unticked;
  unticked.user = L"installer";
  EXPECT_TRUE(PlanLabel(unticked, Device(), 400, 300, 1, 5, 9).lines.empty());
}

TEST(LabelLayout, NoRoomLeavesNoCode) {
  LabelChoices c;
  c.show_ip = true;
  c.ip = std::wstring(50, L'9');
  LabelPlan plan = PlanLabel(c, Device(), 120, 80, 1, 5, 9);  // the line reaches past the label
  EXPECT_LE(plan.qr.right, plan.qr.left);
  EXPECT_EQ(PlacePicture(10, 30, 80, 40, 20), (LabelRect{10, 30, 110, 80}));
  EXPECT_EQ(PlacePicture(10, 90, 80, 40, 20), (LabelRect{10, 90, 10, 90}));
}

// A line is cut to the longest prefix that fits its box, the same prefix that
// dropping one character at a time found, with a handful of measures however
// long the text (16,000 characters in the model box took seconds a repaint).
TEST(LabelLayout, LineCutIsTheLongestPrefixThatFits) {
  // Character widths as a proportional font gives them, wide ones among narrow.
  auto widths_of = [](size_t length) {
    std::vector<int> widths(length);
    for (size_t i = 0; i < length; ++i) widths[i] = 3 + static_cast<int>((i * 7) % 5) + (i % 11 == 0 ? 6 : 0);
    return widths;
  };
  struct Case {
    size_t length;
    int width;
  };
  const Case cases[] = {{0, 0},   {0, 50},   {1, 0},     {1, 2},     {1, 100},     {5, 3},     {5, 29},       {12, 40},
                        {12, 41}, {40, 173}, {40, 1000}, {999, 512}, {16000, 300}, {16000, 0}, {16000, 80000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.length << " characters into " << c.width);
    const std::vector<int> widths = widths_of(c.length);
    std::vector<int> prefix(c.length + 1, 0);
    for (size_t i = 0; i < c.length; ++i) prefix[i + 1] = prefix[i] + widths[i];
    int measures = 0;
    const size_t got = LongestFittingPrefix(c.length, c.width, [&](size_t n) {
      ++measures;
      return prefix.at(n);
    });
    size_t dropped = c.length;  // one character at a time, as the label was cut before
    while (dropped > 0 && prefix[dropped] > c.width) --dropped;
    EXPECT_EQ(got, dropped);
    EXPECT_LE(measures, 2 + static_cast<int>(std::log2(static_cast<double>(c.length) + 1)));
  }
}

}  // namespace
}  // namespace tollan
