// Golden bodies of the batch commands whose text the main window builds.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "tollan/device_work/batch_bodies.h"
#include "tollan/discovery/discovery_text.h"

namespace tollan {
namespace {

// The braces zero the whole record first, so each field not copied here reads as zero or empty
// text.
IpcSearchStruct Entry(const char* type, const char* ip, const char* serial) {
  IpcSearchStruct e{};
  CopyText(e.DeviceType, type);
  CopyText(e.LANConfig.IPAddress, ip);
  CopyText(e.SerialNumber, serial);
  return e;
}

// The parts come in a fixed order: title, model, address, serial, with brackets around the model
// and serial. The model loses its prefix, so REZ-IRARU-X1 appears as X1. A part switched off
// leaves no brackets or separator behind.
TEST(BatchBodies, DeviceTitleAppendsModelAddressAndSerial) {
  IpcSearchStruct e = Entry("REZ-IRARU-X1", "10.0.0.5", "S1");
  struct Case {
    bool model, ip, serial;
    const wchar_t* want;
  } cases[] = {
      {true, true, true, L"Cam[X1]10.0.0.5[S1]"},
      {false, true, false, L"Cam10.0.0.5"},
      {true, false, false, L"Cam[X1]"},
      {false, false, true, L"Cam[S1]"},
      {false, false, false, L"Cam"},
  };
  for (const Case& c : cases) EXPECT_EQ(DeviceTitle(L"Cam", c.model, c.ip, c.serial, e), c.want);
}

// Bodies are compared byte for byte, so a change in the tabs or runs of blanks fails too. Overlay
// titles are written as lower-case hex of their bytes: Ab is 41 62 in both encodings, while the
// Chinese character is two bytes in Title and three in TitleUtf8.
TEST(BatchBodies, Golden) {
  OverlaySettings overlay;
  overlay.enable = 1;
  // In the golden text this value gives PosX 1, PosY 0 for the time and PosX 0, PosY 1 for the
  // title.
  overlay.position = 0x1001;
  overlay.transparency = 3;
  overlay.style = 2;
  overlay.week = 1;
  overlay.font_size = 0;
  // The server and password hold characters that XML must escape. Built for ordinal 2, the user
  // 100,x becomes 102,x.
  PlatformSettings platform{1, L"srv&co", 10001, L"100,x", L"p<w>", 1, 1};
  struct Case {
    const char* name;
    std::string body;
    std::string want;
  } cases[] = {
      {"overlay ascii", BuildOverlayBody(overlay, L"Ab"),
       "<Overlay\tEnable=\"1\" Transparency=\"3\" Style=\"2\" Fontsize=\"0\" Week=\"1\" > \t\t\t\t\t\t\t "
       "<TimeOverlay PosX=\"1\" PosY=\"0\"\tFormat=\"yyyy-mm-dd hh:mm:ss\" /> \t\t\t\t\t\t\t <TitleOverlay "
       "PosX=\"0\" PosY=\"1\"\tTitle=\"4162\" TitleUtf8=\"4162\"/> </Overlay>"},
      // Chinese: GBK bytes for Title, UTF-8 straight from the wide text for TitleUtf8.
      {"overlay chinese", BuildOverlayBody(OverlaySettings{}, L"中"),
       "<Overlay\tEnable=\"1\" Transparency=\"0\" Style=\"0\" Fontsize=\"0\" Week=\"1\" > \t\t\t\t\t\t\t "
       "<TimeOverlay PosX=\"0\" PosY=\"0\"\tFormat=\"yyyy-mm-dd hh:mm:ss\" /> \t\t\t\t\t\t\t <TitleOverlay "
       "PosX=\"0\" PosY=\"0\"\tTitle=\"d6d0\" TitleUtf8=\"e4b8ad\"/> </Overlay>"},
      {"overlay empty title", BuildOverlayBody(OverlaySettings{}, L""),
       "<Overlay\tEnable=\"1\" Transparency=\"0\" Style=\"0\" Fontsize=\"0\" Week=\"1\" > \t\t\t\t\t\t\t "
       "<TimeOverlay PosX=\"0\" PosY=\"0\"\tFormat=\"yyyy-mm-dd hh:mm:ss\" /> \t\t\t\t\t\t\t <TitleOverlay "
       "PosX=\"0\" PosY=\"0\"\tTitle=\"\" TitleUtf8=\"\"/> </Overlay>"},
      {"user config", BuildUserConfigBody(L"n3w\"<&"),
       "<UserConfig><Account Username=\"admin\" Password=\"n3w&quot;&lt;&amp;\" Group=\"Administrator\" "
       "Status=\"Enable\" /></UserConfig>"},
      {"misc en", BuildMiscConfigBody(LanguageCodeOfCommand(32794)), "<MiscConfig Language=\"en_us\" />"},
      {"misc cn", BuildMiscConfigBody(LanguageCodeOfCommand(32795)), "<MiscConfig Language=\"zh_cn\" />"},
      {"misc tw 96", BuildMiscConfigBody(LanguageCodeOfCommand(32796)), "<MiscConfig Language=\"zh_tw\" />"},
      {"misc tw 97", BuildMiscConfigBody(LanguageCodeOfCommand(32797)), "<MiscConfig Language=\"zh_tw\" />"},
      {"platform 2nd", BuildPlatformBody(platform, 2),
       "<PlatformConfig>\t <MarvexConfig Enable=\"1\" Server=\"srv&amp;co\" Port=\"10001\" Username=\"102,x\" "
       "Password=\"p&lt;w&gt;\" PlayTone=\"1\"/> </PlatformConfig>\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.body, c.want) << c.name;
}

// With numbering on, the ordinal is added to the leading number and the text from the comma on is
// kept. Anything between the number and the comma is dropped: "  007x,y" at ordinal 2 gives 9,y.
// Text without leading digits counts as 0, so abc becomes 0, 1, 2. With numbering off the name
// passes through unchanged.
TEST(BatchBodies, PlatformUserNumbering) {
  struct Case {
    const wchar_t* user;
    bool inc;
    const wchar_t* want[3];
  } cases[] = {
      {L"100,x", true, {L"100,x", L"101,x", L"102,x"}},
      {L"abc", true, {L"0", L"1", L"2"}},
      {L"7", true, {L"7", L"8", L"9"}},
      {L"100,x", false, {L"100,x", L"100,x", L"100,x"}},
      {L"abc", false, {L"abc", L"abc", L"abc"}},
      // numbers longer than any integer type: exact, never wrapped or saturated
      {L"9223372036854775807,x", true, {L"9223372036854775807,x", L"9223372036854775808,x", L"9223372036854775809,x"}},
      {L"9999999999999999999", true, {L"9999999999999999999", L"10000000000000000000", L"10000000000000000001"}},
      {L"123456789012345678901234567890123456789,a",
       true,
       {L"123456789012345678901234567890123456789,a", L"123456789012345678901234567890123456790,a",
        L"123456789012345678901234567890123456791,a"}},
      {L"2147483647", true, {L"2147483647", L"2147483648", L"2147483649"}},
      // read as a decimal reader reads: blanks, a sign, leading zeros, digits up to the first other character
      {L"  007x,y", true, {L"7,y", L"8,y", L"9,y"}},
      {L"-1,x", true, {L"-1,x", L"0,x", L"1,x"}},
      {L"-9223372036854775809", true, {L"-9223372036854775809", L"-9223372036854775808", L"-9223372036854775807"}},
      {L"+0,x", true, {L"0,x", L"1,x", L"2,x"}},
      {L"-0", true, {L"0", L"1", L"2"}},
      {L"-,x", true, {L"0,x", L"1,x", L"2,x"}},
      {L"", true, {L"0", L"1", L"2"}},
  };
  for (const Case& c : cases)
    for (int ordinal = 0; ordinal < 3; ++ordinal)
      EXPECT_EQ(PlatformUserName(c.user, c.inc, ordinal), c.want[ordinal]) << c.user << " " << ordinal;
  // The largest ordinals, and ones that cross zero.
  EXPECT_EQ(PlatformUserName(L"9223372036854775807", true, 2147483647), L"9223372039002259454");
  // A negative ordinal subtracts: 5 - 7 = -2.
  EXPECT_EQ(PlatformUserName(L"5", true, -7), L"-2");
  // The smallest int has no positive counterpart, so code that negated the ordinal as an int would
  // overflow here. The exact sum is -5 - 2147483648 = -2147483653.
  EXPECT_EQ(PlatformUserName(L"-5", true, std::numeric_limits<int>::min()), L"-2147483653");
  EXPECT_EQ(PlatformUserName(L"1000", true, -1000), L"0");
}

// BlockCount packs the grid as columns * 65536 + rows, so 22 by 18 gives 1441792 + 18 = 1441810,
// and BlockConfig holds one digit per cell, 22 * 18 = 396. A 30 by 30 grid is cut to the same 22
// by 18. With no columns the count is just the 3 rows and the cell text is empty.
TEST(BatchBodies, MotionDetectGrid) {
  struct Case {
    int columns, rows, block_count;
    size_t ones;
  } cases[] = {{22, 18, 1441810, 396}, {30, 30, 1441810, 396}, {4, 3, 4 * 65536 + 3, 12}, {0, 3, 3, 0}};
  for (const Case& c : cases) {
    std::string body = BuildMotionDetectBody(1, c.columns, c.rows, 80, 20);
    std::string count = "BlockCount=\"" + std::to_string(c.block_count) + "\"";
    EXPECT_NE(body.find(count), std::string::npos) << body.substr(0, 80);
    // Searching with the attribute name and both quotes makes the length exact: a longer or
    // shorter run of ones would not match.
    EXPECT_NE(body.find("BlockConfig=\"" + std::string(c.ones, '1') + "\""), std::string::npos);
  }
  std::string body = BuildMotionDetectBody(1, 4, 3, 80, 20);
  EXPECT_TRUE(body.starts_with(
            "<MotionDetectAlarm \t\t\tEnable=\"1\" \t\t\tBlockCount=\"262147\" \t\t\tBlockConfig=\"111111111111\" "
            "\t\t\tSensitivity=\"80\" \t\t\tAlarmThreshold=\"20\" \t\t\tDayNightSwitch=\"0\" "));
  // The closing blank belongs to the body, so trimming it would change what is sent.
  EXPECT_EQ(body.back(), ' ');
  EXPECT_TRUE(body.ends_with("</AlarmAction> \t\t</MotionDetectAlarm> "));
  // Hours, minutes and seconds are padded to two places with blanks, not zeros.
  EXPECT_NE(body.find("NightStartTime=\" 0: 0: 0\""), std::string::npos);
  EXPECT_NE(body.find("<PTZPosition \t\t\t\t\t\t\tPositionIndex=\"3\" \t\t\t\t\t\t/>"), std::string::npos);
}

}  // namespace
}  // namespace tollan
