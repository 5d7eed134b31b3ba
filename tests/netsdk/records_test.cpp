// The SDK's configuration records and their XML form.
#include <gtest/gtest.h>

#include <cstring>

#include "outside/netsdk/ZqNetSdkDll.h"

namespace {

// Parses a device answer, checks it by byte offset and by name, then changes fields and sends the
// record through XML and back.
TEST(NetSdkRecords, VideoCaptureRoundTripKeepsTheFieldsCallersWrite) {
  ZQ_NETSDK_VIDEO_CAPTURE rec{};
  const char* device_answer =
      "<Video>\n\t<Capture Brightness=\"120\" TVSystem=\"0\" HFlip=\"1\" VFlip=\"0\" IrcutMode=\"2\" "
      "IrcutNightStartTime=\"19:30:05\" WB_RGB=\"8421504\" shutter_speed_day=\"050\" />\n</Video>\n";
  ASSERT_EQ(ZQ_NETSDK_IPC_Media_getVideoCaptureByXml(&rec, device_answer), 0);
  // Offsets are checked as well as names because callers write the record by offset: a moved field
  // would still compile but break them.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&rec);
  EXPECT_EQ(bytes[16], 0);  // TV system
  int32_t v;
  // Copied out rather than read through a cast pointer, which avoids alignment and aliasing
  // trouble.
  std::memcpy(&v, bytes + 24, 4);
  EXPECT_EQ(v, 1);  // horizontal flip
  std::memcpy(&v, bytes + 124, 4);
  EXPECT_EQ(v, 2);  // day/night mode
  EXPECT_EQ(rec.nNightStart[0], 19);
  EXPECT_EQ(rec.nNightStart[1], 30);
  EXPECT_EQ(rec.nNightStart[2], 5);
  // The leading zero does not make the number octal: "050" is 50, not 40.
  EXPECT_EQ(rec.sShutterSpeedDay, 50);
  EXPECT_EQ(rec.nContrast, 0);  // absent: untouched

  // What callers do: change fields by offset, turn it into XML, read it back.
  rec.byTVSystem = 1;
  rec.nVFlip = 1;
  rec.nIrcutMode = 3;
  char* xml = ZQ_NETSDK_IPC_XMLGET_VideoCaptureConfig(&rec);
  ASSERT_NE(xml, nullptr);
  // 33 characters reach up to the last digit of 120, so this covers the nesting, the first
  // attribute and its value.
  EXPECT_EQ(std::strncmp(xml, "<Video>\n\t<Capture Brightness=\"120\"", 33), 0) << xml;
  ZQ_NETSDK_VIDEO_CAPTURE back{};
  ASSERT_EQ(ZQ_NETSDK_IPC_Media_getVideoCaptureByXml(&back, xml), 0);
  // Compares whole records, so a field without a check of its own must survive both conversions
  // too.
  EXPECT_EQ(std::memcmp(&back, &rec, sizeof rec), 0);
  // The text belongs to the caller until it is handed back here, so this comes after its last use.
  EXPECT_EQ(ZQ_NETSDK_IPC_XMLGET_SAFE_FREE(xml), 0);
}

TEST(NetSdkRecords, AudioCaptureAndLanRoundTrip) {
  ZQ_NETSDK_AUDIO_CAPTURE audio{};
  ASSERT_EQ(ZQ_NETSDK_IPC_Media_getAudioCaptureByXml(
                &audio, "<Capture Volume=\"50\" VolumePlay=\"100\" amplify=\"0\" ra_answer=\"1\" />\n"),
            0);
  int16_t s;
  // Volume and play volume are neighbouring 16-bit fields, at offsets 12 and 14.
  std::memcpy(&s, reinterpret_cast<const char*>(&audio) + 12, 2);
  EXPECT_EQ(s, 50);
  std::memcpy(&s, reinterpret_cast<const char*>(&audio) + 14, 2);
  EXPECT_EQ(s, 100);
  EXPECT_EQ(audio.nAnswerByKey, 1);
  // A value that was not in the parsed text shows that the XML is built from the record.
  audio.sVolume = 77;
  char* text = ZQ_NETSDK_IPC_XMLGET_AudioCaptureConfig(&audio);
  ZQ_NETSDK_AUDIO_CAPTURE audio2{};
  ASSERT_EQ(ZQ_NETSDK_IPC_Media_getAudioCaptureByXml(&audio2, text), 0);
  EXPECT_EQ(std::memcmp(&audio, &audio2, sizeof audio), 0);
  ZQ_NETSDK_IPC_XMLGET_SAFE_FREE(text);

  ZQ_NETSDK_LAN_CONFIG lan{};
  ASSERT_EQ(ZQ_NETSDK_IPC_Network_getLANCfgByXml(
                &lan, "<LANConfig MacAddress=\"00:11:22:33:44:55\" DHCP=\"0\" ALLNET=\"-1\" "
                      "IPAddress=\"10.0.0.9\" Netmask=\"255.0.0.0\" Gateway=\"10.0.0.1\" DNS1=\"\" DNS2=\"\" />"),
            0);
  int16_t allnet;
  // Read as a signed 16-bit number, so "-1" must come back as -1 and not as 65535.
  std::memcpy(&allnet, reinterpret_cast<const char*>(&lan) + 20, 2);
  EXPECT_EQ(allnet, -1);
  EXPECT_STREQ(lan.IPAddress, "10.0.0.9");
  lan.ALLNET = 1;
  text = ZQ_NETSDK_IPC_XMLGET_NetworkLANConfig(&lan);
  ZQ_NETSDK_LAN_CONFIG lan2{};
  ASSERT_EQ(ZQ_NETSDK_IPC_Network_getLANCfgByXml(&lan2, text), 0);
  EXPECT_EQ(std::memcmp(&lan, &lan2, sizeof lan), 0);
  ZQ_NETSDK_IPC_XMLGET_SAFE_FREE(text);
}

TEST(NetSdkRecords, BadTextLeavesTheRecordAlone) {
  struct Case {
    const char* xml;
  } cases[] = {{""}, {"<Video>"}, {"<Other A=\"1\" />"}, {"not xml at all"}};
  // Empty text, an unclosed element, a foreign element and plain words each give -1, and the 9 set
  // beforehand shows that a failed parse does not clear the record.
  for (const Case& c : cases) {
    ZQ_NETSDK_VIDEO_CAPTURE rec{};
    rec.nBrightness = 9;
    EXPECT_EQ(ZQ_NETSDK_IPC_Media_getVideoCaptureByXml(&rec, c.xml), -1) << c.xml;
    EXPECT_EQ(rec.nBrightness, 9);
  }
  ZQ_NETSDK_LAN_CONFIG lan{};
  std::string long_ip = "<LANConfig IPAddress=\"" + std::string(500, '1') + "\" />";
  // An overlong value is not an error: the 500 digits are cut to the field's size less one,
  // leaving room for the terminator.
  ASSERT_EQ(ZQ_NETSDK_IPC_Network_getLANCfgByXml(&lan, long_ip.c_str()), 0);
  EXPECT_EQ(std::strlen(lan.IPAddress), sizeof lan.IPAddress - 1);
  EXPECT_EQ(ZQ_NETSDK_IPC_Media_getVideoCaptureByXml(nullptr, "<Capture/>"), ZQ_NETSDK_ERR_ARGUMENT);
  // Without a record there is no text, so nothing has to be freed.
  EXPECT_EQ(ZQ_NETSDK_IPC_XMLGET_VideoCaptureConfig(nullptr), nullptr);
}

}  // namespace
