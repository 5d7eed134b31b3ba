// Devices' replies (code 3) read into search-table entries: a table of fixtures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/tollan_discovery/captured_log.h"
#include "tollan/discovery/discovery_messages.h"
#include "tollan/discovery/discovery_text.h"

namespace tollan {
namespace {

// The parts of a reply; each test changes some of them.
struct Reply {
  // Text() puts this between the XML declaration and the root element. It is empty in a plain
  // reply; an element set here becomes the document's first one, and the readers then refuse the
  // text.
  std::string before_root;
  // Used for the opening and the closing tag alike, so a renamed body is still well-formed XML and
  // tests a missing MESSAGE_BODY, not broken markup.
  std::string body_name = "MESSAGE_BODY";
  std::string header = "<MESSAGE_HEADER Msg_type=\"SYSTEM_SEARCHIPC_MESSAGE\" Msg_code=\"3\" Msg_flag=\"0\" />";
  // The serial ab12 comes back in the log texts that kCases expects ("sn=ab12"), so the two have
  // to change together.
  std::string serial =
      "<IPC_SERIALNUMBER SerialNumber=\"ab12\" PLATFORMID=\"PF1\" VERSION=\"V2.1.0\" P2PID=\"P2P-77\" "
      "runtime=\"3700\" P2PSTATUS=\"1\" />";
  // A type is accepted when it holds NVS, DVS, DEC or NVR in capitals, anywhere in the text; here
  // NVS does it.
  std::string device_type = "<DEVICE_TYPE DeviceType=\"REZ-IRARU-NVS-200_V3\" />";
  std::string lan =
      "<LANConfig MacAddress=\"00:11:22:33:44:55\" DHCP=\"0\" ALLNET=\"1\" IPAddress=\"10.0.0.5\" "
      "Netmask=\"255.255.255.0\" Gateway=\"10.0.0.1\" DNS1=\"10.0.0.1\" DNS2=\"8.8.4.4\" />";
  // enable_hik is 1 on purpose: the full-reply test expects 0 in the entry, which shows that the
  // attribute was passed over and not merely absent.
  std::string stream =
      "<MediaStreamConfig><StreamAccess Auth=\"1\" VideoPort=\"554\" RTPOverRTSP=\"1\" PTZPort=\"8091\" "
      "WEBPort=\"8080\" enable_hik=\"1\" /></MediaStreamConfig>";
  // The second account is there to show that its name does not reach the entry. The first one's
  // password is the text that the log test looks for.
  std::string user =
      "<UserConfig><Account Username=\"admin\" Password=\"s3cret-pw\" Group=\"Admin\" Status=\"1\" />"
      "<Account Username=\"second\" /></UserConfig>";

  // The five body fragments are joined as they stand, with no escaping. Emptying one removes that
  // element from the reply, and a half-written one makes the whole document malformed; the cases
  // below use both.
  std::string Text() const {
    return "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n" + before_root + "<XML_MARVEX>\n" + header +
           "\n<" + body_name + ">\n" + serial + device_type + lan + stream + user + "\n</" + body_name +
           ">\n</XML_MARVEX>";
  }
};

bool Read(const Reply& reply, IpcSearchStruct* entry) {
  // Kept in a local so that the pointer stays valid during the call; the length passed on leaves
  // out the closing zero byte.
  std::string text = reply.Text();
  return ReadSearchReply(text.c_str(), static_cast<int>(text.size()), entry);
}

// Baseline for the fixture table: the unchanged reply is accepted, so a refusal there comes from
// the change that the case makes.
TEST(SearchReply, FullReplyFillsTheEntry) {
  IpcSearchStruct e;
  ASSERT_TRUE(Read(Reply{}, &e));
  EXPECT_STREQ(e.SerialNumber, "ab12");
  EXPECT_STREQ(e.PLATFORMID, "PF1");
  EXPECT_STREQ(e.VERSION, "V2.1.0");
  EXPECT_STREQ(e.P2PID, "P2P-77");
  // The reply has a single P2PID attribute, and both fields are filled from it.
  EXPECT_STREQ(e.P2PIDCopy, "P2P-77");
  EXPECT_EQ(e.Runtime, 3700);
  EXPECT_EQ(e.P2PSTATUS, 1);
  EXPECT_STREQ(e.DeviceType, "REZ-IRARU-NVS-200_V3");
  EXPECT_STREQ(e.LANConfig.MacAddress, "00:11:22:33:44:55");
  EXPECT_STREQ(e.LANConfig.IPAddress, "10.0.0.5");
  EXPECT_STREQ(e.LANConfig.DNS2, "8.8.4.4");
  EXPECT_EQ(e.LANConfig.DHCP, 0);
  EXPECT_EQ(e.LANConfig.ALLNET, 1);
  EXPECT_EQ(e.StreamAccess.WEBPort, 8080);
  EXPECT_EQ(e.StreamAccess.PTZPort, 8091);
  EXPECT_EQ(e.StreamAccess.enable_hik, 0);  // the discovery reader takes only five stream fields
  EXPECT_STREQ(e.UserConfig.Account[0].Username, "admin");
  EXPECT_STREQ(e.UserConfig.Account[0].Password, "s3cret-pw");
  EXPECT_STREQ(e.UserConfig.Account[0].Group, "Admin");
  EXPECT_STREQ(e.UserConfig.Account[1].Username, "");
  // A reply does not say which adapter heard it; that text is handed separately to the table's
  // merge, so reading alone leaves it empty.
  EXPECT_STREQ(e.Adapter, "");
}

// One row of the fixture table: a change to the baseline reply and what reading the result must
// give. A case with neither check nor log tests the return value alone.
struct Case {
  const char* name;
  // Applied to a Reply made new for the case, so cases do not affect one another and their order
  // is free.
  std::function<void(Reply&)> change;
  bool accepted;
  // Run for cases marked accepted, and may be null. What a refused reply leaves in the entry is
  // not examined.
  std::function<void(const IpcSearchStruct&)> check;
  const char* log;  // a text the log must hold, or null
};

const Case kCases[] = {
    {"wrong first element", [](Reply& r) { r.before_root = "<Other />\n"; }, false, nullptr, nullptr},
    {"malformed XML", [](Reply& r) { r.lan = "<LANConfig IPAddress=\"1.2.3.4\" "; }, false, nullptr, nullptr},
    {"no body", [](Reply& r) { r.body_name = "OTHER_BODY"; }, false, nullptr, "serial number not found"},
    {"no P2PSTATUS and no runtime",
     [](Reply& r) { r.serial = "<IPC_SERIALNUMBER SerialNumber=\"S1\" />"; }, true,
     [](const IpcSearchStruct& e) {
       // -1 stands for an absent P2PSTATUS and differs from a status of 0. A missing runtime has
       // no such mark: it reads as 0.
       EXPECT_EQ(e.P2PSTATUS, -1);
       EXPECT_EQ(e.Runtime, 0);
       EXPECT_STREQ(e.VERSION, "");
     },
     nullptr},
    {"no serial element keeps an empty serial",
     [](Reply& r) { r.serial = ""; }, true, [](const IpcSearchStruct& e) { EXPECT_STREQ(e.SerialNumber, ""); },
     nullptr},
    {"last DEVICE_TYPE wins",
     [](Reply& r) { r.device_type = "<DEVICE_TYPE DeviceType=\"DVS-1\" /><DEVICE_TYPE DeviceType=\"DEC-2\" />"; },
     true, [](const IpcSearchStruct& e) { EXPECT_STREQ(e.DeviceType, "DEC-2"); }, nullptr},
    {"last DEVICE_TYPE wins as a whole: its missing OSD stays empty",
     [](Reply& r) { r.device_type = "<DEVICE_TYPE DeviceType=\"DVS-1\" OSD=\"4a\" /><DEVICE_TYPE DeviceType=\"DEC-2\" />"; },
     true, [](const IpcSearchStruct& e) { EXPECT_STREQ(e.OSDTitle, ""); }, nullptr},
    {"a last DEVICE_TYPE without a type does not keep an earlier type",
     [](Reply& r) { r.device_type = "<DEVICE_TYPE DeviceType=\"NVS-1\" /><DEVICE_TYPE OSD=\"4a\" />"; }, false,
     nullptr, "Found one device not NVS or DVS, type=, sn=ab12"},
    {"NVR inside other letters",
     [](Reply& r) { r.device_type = "<DEVICE_TYPE DeviceType=\"xxNVRyy\" />"; }, true,
     [](const IpcSearchStruct& e) { EXPECT_STREQ(e.DeviceType, "xxNVRyy"); }, nullptr},
    {"type without NVS DVS DEC NVR",
     [](Reply& r) { r.device_type = "<DEVICE_TYPE DeviceType=\"IPC-100\" />"; }, false, nullptr,
     "Found one device not NVS or DVS, type=IPC-100, sn=ab12"},
    {"lower-case type is not a word", [](Reply& r) { r.device_type = "<DEVICE_TYPE DeviceType=\"nvr\" />"; },
     false, nullptr, nullptr},
    {"OSD of one three-byte UTF-8 character",
     [](Reply& r) { r.device_type = "<DEVICE_TYPE DeviceType=\"NVS\" OSD=\"E4B8AD\" />"; }, true,
     [](const IpcSearchStruct& e) { EXPECT_STREQ(e.OSDTitle, "\xD6\xD0"); },  // GBK
     nullptr},
    {"OSD of 600 hex digits gives 255 bytes",
     [](Reply& r) { r.device_type = "<DEVICE_TYPE DeviceType=\"NVS\" OSD=\"" + std::string(600, '4') + "\" />"; },
     true, [](const IpcSearchStruct& e) { EXPECT_EQ(std::string(e.OSDTitle), std::string(255, 'D')); }, nullptr},
    {"OSD whose 255-byte bound cuts a two-byte character ends before it",
     [](Reply& r) {
       // 128 characters of two UTF-8 bytes make 256 bytes, one more than the bound of 255, so the
       // cut falls inside the last character.
       std::string hex;
       for (int i = 0; i < 128; ++i) hex += "D094";  // U+0414
       r.device_type = "<DEVICE_TYPE DeviceType=\"NVS\" OSD=\"" + hex + "\" />";
     },
     true, [](const IpcSearchStruct& e) {
       // 255 bytes hold 127 whole characters (254 bytes) and half of another. The half is dropped;
       // converting it would fail or leave a stray byte at the end.
       std::string gbk;
       for (int i = 0; i < 127; ++i) gbk += "\xA7\xA5";
       EXPECT_EQ(std::string(e.OSDTitle), gbk);
     }, nullptr},
    {"OSD whose bound cuts a three-byte character ends before it",
     [](Reply& r) {
       // The single byte 41 shifts the cut: 1 + 85 * 3 = 256 bytes. Without it, 85 * 3 = 255 would
       // fit exactly and nothing would be split.
       std::string hex = "41";
       for (int i = 0; i < 85; ++i) hex += "E4B8AD";  // U+4E2D
       r.device_type = "<DEVICE_TYPE DeviceType=\"NVS\" OSD=\"" + hex + "\" />";
     },
     true, [](const IpcSearchStruct& e) {
       // Of the 255 bytes kept, 1 + 84 * 3 = 253 form whole characters and two are left over. All
       // 85 would need just 171 bytes in GBK, so this case shows that the bound applies to the
       // UTF-8 text before conversion, not to the converted title.
       std::string gbk = "A";
       for (int i = 0; i < 84; ++i) gbk += "\xD6\xD0";
       EXPECT_EQ(std::string(e.OSDTitle), gbk);
     }, nullptr},
    {"OSD with odd length and stray characters",
     [](Reply& r) { r.device_type = "<DEVICE_TYPE DeviceType=\"NVS\" OSD=\"4a4zz4\" />"; }, true,
     // 4a -> 'J', 4z -> 0x40 '@', z4 -> 0x04, the odd end pairs nothing more
     [](const IpcSearchStruct& e) { EXPECT_STREQ(e.OSDTitle, "J@\x04"); }, nullptr},
    {"OSD that is not UTF-8 leaves the title empty",
     [](Reply& r) { r.device_type = "<DEVICE_TYPE DeviceType=\"NVS\" OSD=\"FFFE41\" />"; }, true,
     [](const IpcSearchStruct& e) { EXPECT_STREQ(e.OSDTitle, ""); }, nullptr},
    {"no LANConfig", [](Reply& r) { r.lan = ""; }, false, nullptr, "lan config not found."},
    {"no MediaStreamConfig", [](Reply& r) { r.stream = ""; }, false, nullptr, "stream config not found."},
    {"no UserConfig", [](Reply& r) { r.user = ""; }, false, nullptr, "user config not found."},
    {"empty blocks are enough",
     [](Reply& r) {
       // The three blocks have to be present, as the cases above show, but their attributes are
       // optional and missing numbers read as 0.
       r.lan = "<LANConfig/>";
       r.stream = "<MediaStreamConfig/>";
       r.user = "<UserConfig/>";
     },
     true, [](const IpcSearchStruct& e) { EXPECT_EQ(e.StreamAccess.WEBPort, 0); }, nullptr},
    {"long texts are cut to their fields",
     [](Reply& r) {
       // Both texts are far longer than their fields: 100 letters are cut to 31 and 300 to 127.
       // The reply is still accepted.
       r.serial = "<IPC_SERIALNUMBER SerialNumber=\"" + std::string(100, 'S') + "\" VERSION=\"" + std::string(300, 'V') +
                  "\" />";
       r.user = "<UserConfig><Account Username=\"" + std::string(90, 'u') + "\" /></UserConfig>";
     },
     true,
     [](const IpcSearchStruct& e) {
       // std::string reads up to the first zero byte, so the exact lengths also show that the cut
       // texts are terminated.
       EXPECT_EQ(std::string(e.SerialNumber), std::string(31, 'S'));
       EXPECT_EQ(std::string(e.VERSION), std::string(127, 'V'));
       EXPECT_EQ(std::string(e.UserConfig.Account[0].Username), std::string(39, 'u'));
     },
     nullptr},
    {"entities are decoded",
     [](Reply& r) { r.serial = "<IPC_SERIALNUMBER SerialNumber=\"A&amp;B&lt;\" />"; }, true,
     [](const IpcSearchStruct& e) { EXPECT_STREQ(e.SerialNumber, "A&B<"); }, nullptr},
    {"numbers out of range are clamped",
     [](Reply& r) { r.serial = "<IPC_SERIALNUMBER SerialNumber=\"S\" runtime=\"99999999999999\" P2PSTATUS=\"x\" />"; },
     true,
     [](const IpcSearchStruct& e) {
       // 99999999999999 does not fit in 32 bits and becomes the largest int, 2^31 - 1, instead of
       // wrapping round.
       EXPECT_EQ(e.Runtime, 2147483647);
       // The attribute is present but has no digits, which gives 0; the -1 is kept for a missing
       // attribute.
       EXPECT_EQ(e.P2PSTATUS, 0);
     },
     nullptr},
    {"first of several blocks counts",
     [](Reply& r) { r.lan += "<LANConfig IPAddress=\"9.9.9.9\" />"; }, true,
     [](const IpcSearchStruct& e) { EXPECT_STREQ(e.LANConfig.IPAddress, "10.0.0.5"); }, nullptr},
};

TEST(SearchReply, FixtureTable) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The captured log is shared, so a line left by an earlier case could otherwise satisfy this
    // one.
    testlog::Clear();
    Reply reply;
    c.change(reply);
    IpcSearchStruct e;
    // EXPECT rather than ASSERT, so one failing case does not keep the rest of the table from
    // running.
    EXPECT_EQ(Read(reply, &e), c.accepted);
    // Goes by the expected result, not the returned one: if a good reply is refused, its check
    // still runs and shows which fields are wrong.
    if (c.accepted && c.check) c.check(e);
    if (c.log != nullptr) {
      EXPECT_TRUE(testlog::Contains(c.log));
    }
  }
}

// Both calls just return false. MergeSearchReply, in contrast, answers 0 to a null text of length
// 0.
TEST(SearchReply, NullOrNegativeLengthIsIgnored) {
  IpcSearchStruct e;
  EXPECT_FALSE(ReadSearchReply(nullptr, 10, &e));
  EXPECT_FALSE(ReadSearchReply("x", -1, &e));
}

TEST(SearchReply, PasswordsNeverReachTheLog) {
  testlog::Clear();
  Reply reply;
  reply.lan = "";  // the reply is dropped, and the whole text is logged by some readers
  reply.before_root = "";
  std::string text = reply.Text();
  // 13 is the length of the closing root tag. The rest of the reply, password included, stays in
  // the text.
  text.replace(text.find("</XML_MARVEX>"), 13, "");  // missing marker: the text goes to the log
  IpcSearchStruct e;
  EXPECT_FALSE(ReadSearchReply(text.c_str(), static_cast<int>(text.size()), &e));
  EXPECT_TRUE(testlog::Contains("</XML_MARVEX> not found"));
  // Shows that the text really was logged with its value masked; without this, the next check
  // would also pass if nothing had been logged.
  EXPECT_TRUE(testlog::Contains("Password=\"***\""));
  EXPECT_FALSE(testlog::Contains("s3cret-pw"));
}

TEST(SearchReply, TextForLogHidesEverySecretAttribute) {
  // Names match in any letter case, with spaces around the equals sign and with either kind of
  // quote. The mask has a fixed length, so it does not give away how long the value was, and user
  // is left readable.
  EXPECT_EQ(TextForLog("<A Password=\"x\" pwd = 'y' user=\"u\" NewPassWord=\"z\"/>"),
            "<A Password=\"***\" pwd = '***' user=\"u\" NewPassWord=\"***\"/>");
  // With no closing quote, everything after the opening one counts as the value, so a text cut off
  // inside a password does not show its start.
  EXPECT_EQ(TextForLog("<A Password=\"unterminated"), "<A Password=\"***");
  // The second argument limits the text: 10 characters are kept and three dots mark the cut.
  EXPECT_EQ(TextForLog(std::string(5000, 'x').c_str(), 10), std::string(10, 'x') + "...");
}

TEST(SearchReply, HeaderReader) {
  struct HeaderCase {
    const char* header;
    // 0 is success, -3 a missing or empty type, -4 a missing code and -5 a missing flag. A missing
    // header element also gives -3, since the type is looked for first.
    int result;
  } cases[] = {
      {"<MESSAGE_HEADER Msg_type=\"T\" Msg_code=\"3\" Msg_flag=\"0\" />", 0},
      {"<MESSAGE_HEADER Msg_code=\"3\" Msg_flag=\"0\" />", -3},
      {"<MESSAGE_HEADER Msg_type=\"\" Msg_code=\"3\" Msg_flag=\"0\" />", -3},
      {"<MESSAGE_HEADER Msg_type=\"T\" Msg_flag=\"0\" />", -4},
      {"<MESSAGE_HEADER Msg_type=\"T\" Msg_code=\"3\" />", -5},
      {"<OTHER_HEADER />", -3},
  };
  for (const HeaderCase& c : cases) {
    Reply reply;
    reply.header = c.header;
    char type[kHeaderFieldCapacity], code[kHeaderFieldCapacity], flag[kHeaderFieldCapacity];
    EXPECT_EQ(ParseMessageHeader(reply.Text().c_str(), type, code, flag), c.result) << c.header;
    // The three buffers are compared after a success alone; nothing is expected of them after an
    // error.
    if (c.result == 0) {
      EXPECT_STREQ(type, "T");
      EXPECT_STREQ(code, "3");
      EXPECT_STREQ(flag, "0");
    }
  }
  char type[kHeaderFieldCapacity], code[kHeaderFieldCapacity], flag[kHeaderFieldCapacity];
  // The root is never closed, so the text does not parse. It gives the same -1 as the next
  // document, which parses up to a wrong first element.
  EXPECT_EQ(ParseMessageHeader("<XML_MARVEX>", type, code, flag), -1);
  Reply other_root;
  other_root.before_root = "<A/>";
  EXPECT_EQ(ParseMessageHeader(other_root.Text().c_str(), type, code, flag), -1);
  Reply long_type;
  // 400 letters have to stay longer than kHeaderFieldCapacity, or the cut checked below would not
  // happen.
  long_type.header = "<MESSAGE_HEADER Msg_type=\"" + std::string(400, 't') + "\" Msg_code=\"3\" Msg_flag=\"0\" />";
  EXPECT_EQ(ParseMessageHeader(long_type.Text().c_str(), type, code, flag), 0);
  // A type that is too long is cut and still counts as success; the last place of the buffer holds
  // the closing zero.
  EXPECT_EQ(std::strlen(type), kHeaderFieldCapacity - 1);
}

// These readers fill a struct that the caller owns and leave fields without an attribute as they
// were, so the caller has to initialise it first. ReadSearchReply gives defaults instead.
TEST(SearchReply, BlockReadersWriteOnlyWhatIsPresent) {
  Reply reply;
  reply.lan = "<LANConfig IPAddress=\"1.2.3.4\" />";
  LanConfigStruct lan{};
  CopyText(lan.Gateway, "keep");
  EXPECT_EQ(ParseLanConfig(&lan, reply.Text().c_str()), 0);
  EXPECT_STREQ(lan.IPAddress, "1.2.3.4");
  EXPECT_STREQ(lan.Gateway, "keep");
  StreamAccessStruct stream{};
  EXPECT_EQ(ParseStreamConfig(&stream, reply.Text().c_str()), 0);
  EXPECT_EQ(stream.WEBPort, 8080);
  UserConfigStruct user{};
  EXPECT_EQ(ParseUserConfig(&user, reply.Text().c_str()), 0);
  EXPECT_STREQ(user.Account[0].Password, "s3cret-pw");
  // Dropping the whole block is an error, -1, while a missing attribute inside a block is not.
  reply.user = "";
  EXPECT_EQ(ParseUserConfig(&user, reply.Text().c_str()), -1);
  IpcSearchStruct e{};
  // 7 differs from 0 and from the -1 that ReadSearchReply gives for a missing status, so writing
  // either of them would show.
  e.P2PSTATUS = 7;
  reply.serial = "<IPC_SERIALNUMBER SerialNumber=\"Z\" />";
  EXPECT_EQ(ParseDeviceIdentity(reply.Text().c_str(), &e), 0);
  EXPECT_EQ(e.P2PSTATUS, 7);  // untouched when absent
}

}  // namespace
}  // namespace tollan
