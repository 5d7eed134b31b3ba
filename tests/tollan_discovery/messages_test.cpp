// The bytes Tollan puts on the wire: every discovery message and body.
#include <gtest/gtest.h>

#include <cstring>

#include "tollan/discovery/discovery_messages.h"
#include "tollan/discovery/discovery_text.h"

namespace tollan {
namespace {

// Stops just after the opening quote of Msg_code, so that Message can append the code and the
// closing quote.
const char kHead[] =
    "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_MARVEX>\n<MESSAGE_HEADER\n"
    "Msg_type=\"SYSTEM_SEARCHIPC_MESSAGE\"\nMsg_code=\"";

// The body goes in exactly as given, with no line break added, so a caller with a body must supply
// the newline that stands before the closing MESSAGE_BODY tag.
std::string Message(const char* code, const std::string& body_lines) {
  return std::string(kHead) + code + "\"\nMsg_flag=\"0\"\n/>\n<MESSAGE_BODY>\n" + body_lines +
         "</MESSAGE_BODY>\n</XML_MARVEX>";
}

// ALLNET is set to a nonzero value so that a builder that began to write it would no longer match
// the expected text. The empty DNS2 shows that an empty value still gets its attribute.
LanConfigStruct SampleLan() {
  LanConfigStruct lan{};
  CopyText(lan.MacAddress, "00:11:22:33:44:55");
  lan.DHCP = 1;
  lan.ALLNET = 1;  // never sent
  CopyText(lan.IPAddress, "192.168.0.123");
  CopyText(lan.Netmask, "255.255.255.0");
  CopyText(lan.Gateway, "192.168.0.1");
  CopyText(lan.DNS1, "8.8.8.8");
  CopyText(lan.DNS2, "");
  return lan;
}

// A null body leaves the element empty, without even a blank line between its tags.
TEST(DiscoveryMessages, SearchRequestHasNoBody) {
  EXPECT_EQ(BuildSearchMessage(kSearchCodeSearch, nullptr), Message("1", ""));
}

// The serial element ends in its own \r\n and the envelope adds a plain \n after any body, hence
// the extra newline in the expected messages.
TEST(DiscoveryMessages, RestoreAndRebootCarryTheSerialElement) {
  const std::string serial = "<IPC_SERIALNUMBER\r\nSerialNumber=\"SN0001\"\r\n/>\r\n";
  EXPECT_EQ(BuildSerialBody("SN0001"), serial);
  EXPECT_EQ(BuildSearchMessage(kSearchCodeRestore, serial.c_str()), Message("5", serial + "\n"));
  EXPECT_EQ(BuildSearchMessage(kSearchCodeReboot, serial.c_str()), Message("7", serial + "\n"));
}

// The comparison is of exact bytes, so attribute order and the \r\n after each attribute count as
// much as the values.
TEST(DiscoveryMessages, NetworkSettingsBody) {
  const std::string expected =
      "<IPC_SERIALNUMBER\r\nSerialNumber=\"SN0001\"\r\n/>\r\n"
      "<LANConfig\r\n"
      "MacAddress=\"00:11:22:33:44:55\"\r\n"
      "DHCP=\"1\"\r\n"
      "IPAddress=\"192.168.0.123\"\r\n"
      "Netmask=\"255.255.255.0\"\r\n"
      "Gateway=\"192.168.0.1\"\r\n"
      "DNS1=\"8.8.8.8\"\r\n"
      "DNS2=\"\"\r\n"
      "/>\r\n";
  std::string body = BuildLanConfigBody("SN0001", SampleLan());
  EXPECT_EQ(body, expected);
  EXPECT_EQ(BuildSearchMessage(kSearchCodeSet, body.c_str()), Message("2", expected + "\n"));
}

// This body is laid out differently from the LAN one: its attributes share a line, separated by
// spaces, and nothing follows the closing YX_CONFIG tag.
TEST(DiscoveryMessages, ExtensionSettingsBody) {
  ExtensionConfigStruct ext{};
  CopyText(ext.DEVICETYPE, "1");
  CopyText(ext.EXTNUMBER, "101");
  CopyText(ext.MAINNUMBER, "100");
  CopyText(ext.EXTNAME, "Gate");
  CopyText(ext.ADDRESSBOXIP, "10.0.0.9");
  CopyText(ext.NOTES, "");
  CopyText(ext.MANAGECENTER, "10.0.0.1");
  EXPECT_EQ(BuildExtensionBody("SN9", ext),
            "<IPC_SERIALNUMBER SerialNumber=\"SN9\" />\r\n"
            "<YX_CONFIG>\n<SYSTEM DEVICETYPE=\"1\" EXTNUMBER=\"101\" MAINNUMBER=\"100\" EXTNAME=\"Gate\" "
            "ADDRESSBOXIP=\"10.0.0.9\" NOTES=\"\" MANAGECENTER=\"10.0.0.1\" />\n</YX_CONFIG>");
}

// Covers all five characters that XML escapes: both quotes, both angle brackets and the ampersand.
TEST(DiscoveryMessages, ValuesAreEscapedForXml) {
  EXPECT_EQ(BuildSerialBody("a\"/><X y='1'>&"),
            "<IPC_SERIALNUMBER\r\nSerialNumber=\"a&quot;/&gt;&lt;X y=&apos;1&apos;&gt;&amp;\"\r\n/>\r\n");
  ExtensionConfigStruct ext{};
  // Unescaped, the first quote would end NOTES and the rest would be read as a separate attribute
  // named evil.
  CopyText(ext.NOTES, "\" evil=\"1");
  EXPECT_NE(BuildExtensionBody("S", ext).find("NOTES=\"&quot; evil=&quot;1\""), std::string::npos);
}

// The capacities include the terminating zero, so the longest text is one character shorter. An
// overlong message loses its end, closing tags included, while its head stays whole.
TEST(DiscoveryMessages, TextsAreCutToTheirBuffers) {
  std::string long_serial(2000, 'S');
  EXPECT_EQ(BuildSerialBody(long_serial.c_str()).size(), kSearchBodyCapacity - 1);
  std::string long_body(20000, 'B');
  std::string message = BuildSearchMessage(kSearchCodeSet, long_body.c_str());
  EXPECT_EQ(message.size(), kSearchMessageCapacity - 1);
  EXPECT_EQ(message.compare(0, std::strlen(kHead), kHead), 0);
}

StreamAccessStruct SampleStream() {
  StreamAccessStruct s{};
  s.enable_rtsp = 1;
  s.Auth = 0;
  s.RTPOverRTSP = 1;
  s.VideoPort = 554;
  s.enable_comm = 1;
  s.PTZPort = 8091;
  s.enable_onvif = 1;
  s.enable_web = 1;
  s.OnvifAuth = 0;
  s.WEBPort = 80;
  s.enable_hik = 0;
  s.hik_port = -1;  // a 16-bit field written sign-extended
  s.hik_auth = 1;
  s.enable_rtmp = 1;
  CopyText(s.rtmp_server, "rtmp.example");
  s.rtmp_port = 1935;
  s.streamno = 1;
  CopyText(s.rtmp_appname, "live");
  // Holds an ampersand and quotes so that the same sample tests escaping when written and
  // unescaping when read back.
  CopyText(s.rtmp_streamid, "cam&1?k=\"v\"");
  s.rtmp_type = 2;
  s.Multicast0_enable = 1;
  s.Multicast0_port = 60000;
  // Larger than a signed 32-bit number can hold: printed as signed it would come out as -268435455
  // and fail the comparison.
  s.Multicast0_IP = 4026531841u;
  s.Multicast1_enable = 0;
  s.Multicast1_port = 0;
  s.Multicast1_IP = 0;
  return s;
}

TEST(DiscoveryMessages, StreamConfigBody) {
  EXPECT_EQ(BuildStreamConfigBody(SampleStream()),
            "<MediaStreamConfig>\r\n"
            "<StreamAccess Auth=\"0\" VideoPort=\"554\" RTPOverRTSP=\"1\" enable_rtsp=\"1\" \r\n"
            "enable_onvif=\"1\" enable_web=\"1\" OnvifAuth=\"0\" WEBPort=\"80\" \r\n"
            "enable_comm=\"1\" PTZPort=\"8091\" \r\n"
            "enable_hik=\"0\" hik_port=\"-1\" hik_auth=\"1\" \r\n"
            "enable_rtmp=\"1\" rtmp_port=\"1935\" streamno=\"1\" rtmp_type=\"2\" rtmp_server=\"rtmp.example\" "
            "rtmp_appname=\"live\" rtmp_streamid=\"cam&amp;1?k=&quot;v&quot;\" \r\n"
            "Multicast0_enable=\"1\" Multicast0_port=\"60000\" Multicast0_IP=\"4026531841\" "
            "Multicast1_enable=\"0\" Multicast1_port=\"0\" Multicast1_IP=\"0\" />\r\n"
            "</MediaStreamConfig>\r\n");
}

// The output struct starts uninitialised and is compared as raw bytes, so the reader must set all
// of it, including the unused tail of each text array. Bytes left over after a text's end would
// fail the test even if the strings were equal.
TEST(DiscoveryMessages, StreamConfigReadsBackWhatWasWritten) {
  StreamAccessStruct in = SampleStream();
  StreamAccessStruct out;
  ASSERT_EQ(ParseMediaStreamConfig(&out, BuildStreamConfigBody(in).c_str()), 0);
  EXPECT_EQ(std::memcmp(&in, &out, sizeof(in)), 0);
}

// One struct goes through every call here, so each result also shows what the reader does with
// values left from the call before. Only VideoPort is given in the first text; the other fields
// checked must come from the reader's defaults.
TEST(DiscoveryMessages, StreamConfigReaderDefaultsAndRefusals) {
  StreamAccessStruct s;
  ASSERT_EQ(ParseMediaStreamConfig(&s, "<MediaStreamConfig>\r\n<StreamAccess VideoPort=\"8554\" />\r\n"
                                       "</MediaStreamConfig>"),
            0);
  EXPECT_EQ(s.VideoPort, 8554);
  EXPECT_EQ(s.PTZPort, 8091);
  EXPECT_EQ(s.WEBPort, 80);
  EXPECT_EQ(s.hik_port, 8000);
  EXPECT_EQ(s.rtmp_port, 1935);
  EXPECT_EQ(s.enable_rtmp, 0);
  // The default for Auth is 1, so a text that leaves the attribute out does not read as 0.
  EXPECT_EQ(s.Auth, 1);

  const char* refused[] = {
      nullptr,
      "<StreamAccess />",                                                 // no markers
      "<Other/><MediaStreamConfig>\n</MediaStreamConfig>",                // another first element
      "<MediaStreamConfig>\n</MediaStreamConfig>",                        // no StreamAccess
      "<MediaStreamConfig><StreamAccess Auth=\"1\"</MediaStreamConfig>",  // malformed
  };
  for (const char* text : refused) EXPECT_EQ(ParseMediaStreamConfig(&s, text), -1) << (text ? text : "null");
  // The first text had set 8554, so finding 554 shows that the defaults are written even when the
  // text is then refused; a caller cannot count on its earlier values surviving a failed read.
  EXPECT_EQ(s.VideoPort, 554);  // the defaults stay after a refusal
}

}  // namespace
}  // namespace tollan
