/*
 * Turns settings records into the XML texts of the protocol and reads such texts back into
 * records. A builder joins literal XML with field values and cuts the result to its capacity; a
 * finished body is then wrapped by BuildSearchMessage. Most readers go through ReplyDocument,
 * which looks for the root tags, parses and finds the body, after which small helpers copy the
 * attributes that are present. ReadSearchReply fills a whole entry from one parse, while the
 * single-block parsers parse the text again on each call. ParseMediaStreamConfig stands apart: it
 * takes a bare MediaStreamConfig text without the XML_MARVEX wrapper. No state is kept between
 * calls.
 */
#include "tollan/discovery/discovery_messages.h"

#include <tinyxml.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/xml_text.h"
#include "tollan/base/debug_log.h"
#include "tollan/discovery/discovery_text.h"

namespace tollan {
namespace {

constexpr char kRootName[] = "XML_MARVEX";
constexpr char kRootOpen[] = "<XML_MARVEX>";
constexpr char kRootClose[] = "</XML_MARVEX>";

// The capacity counts a terminating zero, so 1024 leaves at most 1023 bytes, and what goes is
// taken from the end. The capacity must be at least 1: with 0 the subtraction wraps around and
// nothing would be cut.
std::string Cut(std::string text, size_t capacity) {
  if (text.size() > capacity - 1) text.resize(capacity - 1);
  return text;
}

// The C library's atoi without its undefined overflow: clamps to int.
int AtoI(const char* text) {
  // Text without leading digits gives 0 and trailing text is ignored, so "12abc" gives 12. With a
  // 64-bit long, "3000000000" arrives here whole and is then clamped to 2147483647.
  long v = std::strtol(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// A plain substring test, so the root tag must be spelled exactly, without attributes or inner
// blanks. It checks neither the order of the tags nor their place; Load settles that by parsing.
bool HasMarkers(const char* text, bool log) {
  if (std::strstr(text, kRootOpen) == nullptr) {
    if (log) DebugLog("Invalid message, <XML_MARVEX> not found:\n%s\n", TextForLog(text).c_str());
    return false;
  }
  if (std::strstr(text, kRootClose) == nullptr) {
    if (log) DebugLog("Invalid message, </XML_MARVEX> not found:\n%s\n", TextForLog(text).c_str());
    return false;
  }
  return true;
}

// A parsed reply: the document and its first MESSAGE_BODY (null when absent).
struct ReplyDocument {
  // Owns the parsed tree. The root and body pointers, and any attribute text taken from them, are
  // valid only while this object lives, so values must be copied out before it goes.
  TiXmlDocument doc;
  const TiXmlElement* root = nullptr;
  const TiXmlElement* body = nullptr;

  // False when the text is not an XML_MARVEX document.
  bool Load(const char* text, bool log_markers) {
    // The null test has to come first because strstr needs a real string. log_markers governs only
    // the missing-tag messages; a parse error or a wrong root is reported through the result
    // alone.
    if (text == nullptr || !HasMarkers(text, log_markers)) return false;
    zq::ParseXmlText(&doc, text, TIXML_ENCODING_LEGACY);
    if (doc.Error()) return false;
    root = doc.FirstChildElement();
    // The tags may have been found deeper inside some other document, so the first element itself
    // must carry the name.
    if (root == nullptr || std::strcmp(root->Value(), kRootName) != 0) return false;
    // A missing body still counts as loaded, because ParseMessageHeader needs only the root.
    // Callers that use the body must test it for null.
    body = root->FirstChildElement("MESSAGE_BODY");
    return true;
  }
};

// Attributes missing from IPC_SERIALNUMBER leave their fields as the caller set them.
// ReadSearchReply relies on this for its P2PSTATUS default.
void ReadIdentity(const TiXmlElement* body, IpcSearchStruct* entry) {
  if (const TiXmlElement* sn = body->FirstChildElement("IPC_SERIALNUMBER")) {
    if (const char* v = sn->Attribute("SerialNumber")) CopyText(entry->SerialNumber, v);
    if (const char* v = sn->Attribute("PLATFORMID")) CopyText(entry->PLATFORMID, v);
    if (const char* v = sn->Attribute("VERSION")) CopyText(entry->VERSION, v);
    if (const char* v = sn->Attribute("P2PID")) CopyText(entry->P2PID, v);
    if (const char* v = sn->Attribute("runtime")) entry->Runtime = AtoI(v);
    if (const char* v = sn->Attribute("P2PSTATUS")) entry->P2PSTATUS = AtoI(v);
  }
  // Of several DEVICE_TYPE elements the last one wins as a whole: what it lacks stays empty.
  const TiXmlElement* last = nullptr;
  for (const TiXmlElement* dt = body->FirstChildElement("DEVICE_TYPE"); dt != nullptr;
       dt = dt->NextSiblingElement("DEVICE_TYPE"))
    last = dt;
  if (last != nullptr) {
    const char* type = last->Attribute("DeviceType");
    const char* osd = last->Attribute("OSD");
    CopyText(entry->DeviceType, type ? type : "");
    // The decoded title is a temporary that lives until the end of this statement, long enough for
    // CopyText to copy it.
    CopyText(entry->OSDTitle, osd ? DecodeOsdTitle(osd).c_str() : "");
  }
}

// Writes only what the element carries. The two flags pass through int and are then narrowed to 16
// bits.
void ReadLan(const TiXmlElement* e, LanConfigStruct* lan) {
  if (const char* v = e->Attribute("MacAddress")) CopyText(lan->MacAddress, v);
  if (const char* v = e->Attribute("IPAddress")) CopyText(lan->IPAddress, v);
  if (const char* v = e->Attribute("Netmask")) CopyText(lan->Netmask, v);
  if (const char* v = e->Attribute("Gateway")) CopyText(lan->Gateway, v);
  if (const char* v = e->Attribute("DNS1")) CopyText(lan->DNS1, v);
  if (const char* v = e->Attribute("DNS2")) CopyText(lan->DNS2, v);
  if (const char* v = e->Attribute("DHCP")) lan->DHCP = static_cast<int16_t>(AtoI(v));
  if (const char* v = e->Attribute("ALLNET")) lan->ALLNET = static_cast<int16_t>(AtoI(v));
}

// The overload follows from the type of the field, so a call need not know its width. The 16-bit
// form narrows after AtoI has clamped to int: "70000" ends up as 4464, not as the largest 16-bit
// value.
void ReadInt(const TiXmlElement* e, const char* name, int32_t* field) {
  if (const char* v = e->Attribute(name)) *field = AtoI(v);
}
void ReadInt(const TiXmlElement* e, const char* name, int16_t* field) {
  if (const char* v = e->Attribute(name)) *field = static_cast<int16_t>(AtoI(v));
}
// Kept apart from ReadInt for values above 2147483647: "4000000000" fits a 32-bit unsigned field,
// whereas AtoI would clamp it.
void ReadUnsigned(const TiXmlElement* e, const char* name, uint16_t* field) {
  if (const char* v = e->Attribute(name)) *field = static_cast<uint16_t>(std::strtoul(v, nullptr, 10));
}
void ReadUnsigned(const TiXmlElement* e, const char* name, uint32_t* field) {
  if (const char* v = e->Attribute(name)) *field = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
}

// The five attributes shared by search replies and the full stream configuration; both reading
// paths call this, so a change here affects both.
void ReadStreamBasics(const TiXmlElement* e, StreamAccessStruct* s) {
  ReadInt(e, "Auth", &s->Auth);
  ReadInt(e, "VideoPort", &s->VideoPort);
  ReadInt(e, "RTPOverRTSP", &s->RTPOverRTSP);
  ReadInt(e, "PTZPort", &s->PTZPort);
  ReadInt(e, "WEBPort", &s->WEBPort);
}

// Fills only slot 0; the other slots of the record stay as they were.
void ReadAccount(const TiXmlElement* e, UserConfigStruct* user) {
  auto& slot = user->Account[0];
  if (const char* v = e->Attribute("Username")) CopyText(slot.Username, v);
  if (const char* v = e->Attribute("Password")) CopyText(slot.Password, v);
  if (const char* v = e->Attribute("Group")) CopyText(slot.Group, v);
  if (const char* v = e->Attribute("Status")) CopyText(slot.Status, v);
}

// The element of that name inside the first MESSAGE_BODY of the text.
template <typename Fn>
int WithBodyChild(const char* text, const char* name, Fn fn) {
  // The parsed document lives in this frame, so fn must copy what it needs and keep no pointer to
  // the element. It runs at most once, and not at all when -1 is returned, which leaves the
  // caller's record untouched.
  ReplyDocument reply;
  if (!reply.Load(text, false) || reply.body == nullptr) return -1;
  const TiXmlElement* e = reply.body->FirstChildElement(name);
  if (e == nullptr) return -1;
  fn(e);
  return 0;
}

const TiXmlElement* StreamAccessOf(const TiXmlElement* media) {
  return media == nullptr ? nullptr : media->FirstChildElement("StreamAccess");
}

// The value is written as given, so text must be escaped by the caller. The trailing blank
// separates it from the next attribute: Auth and 1 give Auth="1" and a space.
void AppendAttr(std::string& out, const char* name, const std::string& value) {
  out += name;
  out += "=\"";
  out += value;
  out += "\" ";
}
// long long holds both signed and unsigned 32-bit fields without changing their value.
void AppendAttr(std::string& out, const char* name, long long value) { AppendAttr(out, name, std::to_string(value)); }

}  // namespace

std::string BuildSearchMessage(int code, const char* body) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_MARVEX>\n<MESSAGE_HEADER\n"
      "Msg_type=\"SYSTEM_SEARCHIPC_MESSAGE\"\nMsg_code=\"" +
      std::to_string(code) + "\"\nMsg_flag=\"0\"\n/>\n<MESSAGE_BODY>\n";
  // The body goes in unescaped because it is XML already; its values must have been escaped when
  // it was built. With null the MESSAGE_BODY element is still written, only empty.
  if (body != nullptr) {
    text += body;
    text += "\n";
  }
  text += "</MESSAGE_BODY>\n</XML_MARVEX>";
  return Cut(std::move(text), kSearchMessageCapacity);
}

std::string BuildSerialBody(const char* serial) {
  // A null serial becomes an empty attribute, since EscapeXml turns null into "".
  return Cut("<IPC_SERIALNUMBER\r\nSerialNumber=\"" + EscapeXml(serial) + "\"\r\n/>\r\n", kSearchBodyCapacity);
}

// The serial element and the settings form one body, so the limit applies once, to both together.
// Escaping can lengthen a value, so the length is known only at the end.
std::string BuildLanConfigBody(const char* serial, const LanConfigStruct& lan) {
  std::string text = "<IPC_SERIALNUMBER\r\nSerialNumber=\"" + EscapeXml(serial) + "\"\r\n/>\r\n";
  text += "<LANConfig\r\n";
  text += "MacAddress=\"" + EscapeField(lan.MacAddress) + "\"\r\n";
  text += "DHCP=\"" + std::to_string(lan.DHCP) + "\"\r\n";
  text += "IPAddress=\"" + EscapeField(lan.IPAddress) + "\"\r\n";
  text += "Netmask=\"" + EscapeField(lan.Netmask) + "\"\r\n";
  text += "Gateway=\"" + EscapeField(lan.Gateway) + "\"\r\n";
  text += "DNS1=\"" + EscapeField(lan.DNS1) + "\"\r\n";
  text += "DNS2=\"" + EscapeField(lan.DNS2) + "\"\r\n";
  text += "/>\r\n";
  return Cut(std::move(text), kSearchBodyCapacity);
}

std::string BuildExtensionBody(const char* serial, const ExtensionConfigStruct& ext) {
  std::string text = "<IPC_SERIALNUMBER SerialNumber=\"" + EscapeXml(serial) + "\" />\r\n";
  text += "<YX_CONFIG>\n<SYSTEM DEVICETYPE=\"" + EscapeField(ext.DEVICETYPE) + "\" EXTNUMBER=\"" +
          EscapeField(ext.EXTNUMBER) + "\" MAINNUMBER=\"" + EscapeField(ext.MAINNUMBER) + "\" EXTNAME=\"" +
          EscapeField(ext.EXTNAME) + "\" ADDRESSBOXIP=\"" + EscapeField(ext.ADDRESSBOXIP) + "\" NOTES=\"" +
          EscapeField(ext.NOTES) + "\" MANAGECENTER=\"" + EscapeField(ext.MANAGECENTER) + "\" />\n</YX_CONFIG>";
  return Cut(std::move(text), kSearchBodyCapacity);
}

// Writes the same attribute names that ParseMediaStreamConfig reads; a name changed here must
// change there too, or the reader silently keeps its default.
std::string BuildStreamConfigBody(const StreamAccessStruct& s) {
  std::string t = "<MediaStreamConfig>\r\n<StreamAccess ";
  AppendAttr(t, "Auth", s.Auth);
  AppendAttr(t, "VideoPort", s.VideoPort);
  AppendAttr(t, "RTPOverRTSP", s.RTPOverRTSP);
  AppendAttr(t, "enable_rtsp", s.enable_rtsp);
  t += "\r\n";
  AppendAttr(t, "enable_onvif", s.enable_onvif);
  AppendAttr(t, "enable_web", s.enable_web);
  AppendAttr(t, "OnvifAuth", s.OnvifAuth);
  AppendAttr(t, "WEBPort", s.WEBPort);
  t += "\r\n";
  AppendAttr(t, "enable_comm", s.enable_comm);
  AppendAttr(t, "PTZPort", s.PTZPort);
  t += "\r\n";
  AppendAttr(t, "enable_hik", s.enable_hik);
  AppendAttr(t, "hik_port", s.hik_port);
  AppendAttr(t, "hik_auth", s.hik_auth);
  t += "\r\n";
  AppendAttr(t, "enable_rtmp", s.enable_rtmp);
  AppendAttr(t, "rtmp_port", s.rtmp_port);
  AppendAttr(t, "streamno", s.streamno);
  AppendAttr(t, "rtmp_type", s.rtmp_type);
  // The three rtmp texts are the only character fields here and so the only values that need
  // escaping.
  AppendAttr(t, "rtmp_server", EscapeField(s.rtmp_server));
  AppendAttr(t, "rtmp_appname", EscapeField(s.rtmp_appname));
  AppendAttr(t, "rtmp_streamid", EscapeField(s.rtmp_streamid));
  t += "\r\n";
  AppendAttr(t, "Multicast0_enable", s.Multicast0_enable);
  AppendAttr(t, "Multicast0_port", s.Multicast0_port);
  // Written as a plain decimal number, not in dotted form, which is what ReadUnsigned expects when
  // reading it back.
  AppendAttr(t, "Multicast0_IP", s.Multicast0_IP);
  AppendAttr(t, "Multicast1_enable", s.Multicast1_enable);
  AppendAttr(t, "Multicast1_port", s.Multicast1_port);
  AppendAttr(t, "Multicast1_IP", s.Multicast1_IP);
  t += "/>\r\n</MediaStreamConfig>\r\n";
  return Cut(std::move(t), kSearchBodyCapacity);
}

int ParseMessageHeader(const char* text, char* type, char* code, char* flag) {
  // Cleared before anything can fail, so the caller finds terminated, empty strings after any
  // error.
  type[0] = code[0] = flag[0] = '\0';
  ReplyDocument reply;
  if (!reply.Load(text, true)) return -1;
  const TiXmlElement* header = reply.root->FirstChildElement("MESSAGE_HEADER");
  if (header == nullptr) return -3;
  const char* t = header->Attribute("Msg_type");
  // An attribute that is present but empty counts as missing, here and for the code and flag
  // below.
  if (t == nullptr || *t == '\0') return -3;
  const char* c = header->Attribute("Msg_code");
  if (c == nullptr || *c == '\0') return -4;
  const char* f = header->Attribute("Msg_flag");
  if (f == nullptr || *f == '\0') return -5;
  // Copied only once all three are known to be there: a message lacking just its flag returns -5
  // with type and code still empty.
  CopyText(type, kHeaderFieldCapacity, t);
  CopyText(code, kHeaderFieldCapacity, c);
  CopyText(flag, kHeaderFieldCapacity, f);
  return 0;
}

// The entry is not cleared first, and a body without any identity element still gives 0, so the
// caller should start from known values.
int ParseDeviceIdentity(const char* text, IpcSearchStruct* entry) {
  ReplyDocument reply;
  if (!reply.Load(text, true) || reply.body == nullptr) return -1;
  ReadIdentity(reply.body, entry);
  return 0;
}

int ParseLanConfig(LanConfigStruct* lan, const char* text) {
  return WithBodyChild(text, "LANConfig", [lan](const TiXmlElement* e) { ReadLan(e, lan); });
}

// Gives 0 even when MediaStreamConfig holds no StreamAccess, with the record unchanged. Only the
// five basic attributes are read.
int ParseStreamConfig(StreamAccessStruct* stream, const char* text) {
  return WithBodyChild(text, "MediaStreamConfig", [stream](const TiXmlElement* e) {
    if (const TiXmlElement* access = StreamAccessOf(e)) ReadStreamBasics(access, stream);
  });
}

// As with the stream block, a UserConfig without an Account gives 0 and changes nothing. Only the
// first Account is used.
int ParseUserConfig(UserConfigStruct* user, const char* text) {
  return WithBodyChild(text, "UserConfig", [user](const TiXmlElement* e) {
    if (const TiXmlElement* account = e->FirstChildElement("Account")) ReadAccount(account, user);
  });
}

// length is only checked for being negative; the parsing relies on the terminating zero of text.
// When false is returned after the clearing below, the entry may be partly filled and should not
// be used.
bool ReadSearchReply(const char* text, int length, IpcSearchStruct* entry) {
  if (text == nullptr || length < 0) return false;
  std::memset(entry, 0, sizeof(*entry));
  // Tells an absent status from a reported 0, as ReadIdentity leaves the field alone when the
  // attribute is missing.
  entry->P2PSTATUS = -1;
  ReplyDocument reply;
  if (!reply.Load(text, true) || reply.body == nullptr) {
    DebugLog("serial number not found\n, msg=%s", TextForLog(text).c_str());
    return false;
  }
  ReadIdentity(reply.body, entry);
  // Must follow ReadIdentity, which supplies the type. A reply without a DEVICE_TYPE has an empty
  // type here and is dropped, while any type containing one of the accepted words passes.
  if (!IsAcceptedDeviceType(entry->DeviceType)) {
    DebugLog("Found one device not NVS or DVS, type=%s, sn=%s\n", entry->DeviceType, entry->SerialNumber);
    return false;
  }
  // The three blocks from here on must exist as elements, but they may be empty: a missing
  // attribute, StreamAccess or Account leaves zeros and does not drop the reply.
  const TiXmlElement* lan = reply.body->FirstChildElement("LANConfig");
  if (lan == nullptr) {
    DebugLog("lan config not found.\n");
    return false;
  }
  ReadLan(lan, &entry->LANConfig);
  const TiXmlElement* media = reply.body->FirstChildElement("MediaStreamConfig");
  if (media == nullptr) {
    DebugLog("stream config not found.\n");
    return false;
  }
  if (const TiXmlElement* access = StreamAccessOf(media)) ReadStreamBasics(access, &entry->StreamAccess);
  const TiXmlElement* users = reply.body->FirstChildElement("UserConfig");
  if (users == nullptr) {
    DebugLog("user config not found.\n");
    return false;
  }
  if (const TiXmlElement* account = users->FirstChildElement("Account")) ReadAccount(account, &entry->UserConfig);
  CopyText(entry->P2PIDCopy, entry->P2PID);
  return true;
}

int ParseMediaStreamConfig(StreamAccessStruct* s, const char* text) {
  // Zeroes and defaults are set before the text is looked at, so even a null text returns -1 with
  // a usable default configuration. Fields not set below, such as streamno and the rtmp texts,
  // default to zero or empty.
  std::memset(s, 0, sizeof(*s));
  s->enable_rtsp = 1;
  s->Auth = 1;
  s->RTPOverRTSP = 1;
  s->VideoPort = 554;
  s->enable_comm = 1;
  s->PTZPort = 8091;
  s->enable_onvif = 1;
  s->enable_web = 1;
  s->OnvifAuth = 0;
  s->WEBPort = 80;
  s->enable_hik = 1;
  s->hik_port = 8000;
  s->hik_auth = 0;
  s->enable_rtmp = 0;
  s->rtmp_port = 1935;
  // Both tags must appear literally, so a self-closing MediaStreamConfig element is refused.
  if (text == nullptr || std::strstr(text, "<MediaStreamConfig>") == nullptr ||
      std::strstr(text, "</MediaStreamConfig>") == nullptr)
    return -1;
  TiXmlDocument doc;
  zq::ParseXmlText(&doc, text, TIXML_ENCODING_LEGACY);
  const TiXmlElement* root = doc.Error() ? nullptr : doc.FirstChildElement();
  // A whole XML_MARVEX message passes the tag test above but is refused here, because its
  // outermost element has another name.
  if (root == nullptr || std::strcmp(root->Value(), "MediaStreamConfig") != 0) return -1;
  const TiXmlElement* e = root->FirstChildElement("StreamAccess");
  if (e == nullptr) return -1;
  // Present attributes override the defaults one by one: a StreamAccess with only VideoPort="8554"
  // changes that port and leaves Auth at 1.
  ReadStreamBasics(e, s);
  ReadInt(e, "enable_rtsp", &s->enable_rtsp);
  ReadInt(e, "enable_onvif", &s->enable_onvif);
  ReadInt(e, "enable_web", &s->enable_web);
  ReadInt(e, "OnvifAuth", &s->OnvifAuth);
  ReadInt(e, "enable_comm", &s->enable_comm);
  ReadInt(e, "enable_hik", &s->enable_hik);
  ReadInt(e, "hik_port", &s->hik_port);
  ReadInt(e, "hik_auth", &s->hik_auth);
  ReadInt(e, "enable_rtmp", &s->enable_rtmp);
  ReadInt(e, "rtmp_port", &s->rtmp_port);
  ReadInt(e, "streamno", &s->streamno);
  ReadInt(e, "rtmp_type", &s->rtmp_type);
  if (const char* v = e->Attribute("rtmp_server")) CopyText(s->rtmp_server, v);
  if (const char* v = e->Attribute("rtmp_appname")) CopyText(s->rtmp_appname, v);
  if (const char* v = e->Attribute("rtmp_streamid")) CopyText(s->rtmp_streamid, v);
  ReadInt(e, "Multicast0_enable", &s->Multicast0_enable);
  ReadUnsigned(e, "Multicast0_port", &s->Multicast0_port);
  ReadUnsigned(e, "Multicast0_IP", &s->Multicast0_IP);
  ReadInt(e, "Multicast1_enable", &s->Multicast1_enable);
  ReadUnsigned(e, "Multicast1_port", &s->Multicast1_port);
  ReadUnsigned(e, "Multicast1_IP", &s->Multicast1_IP);
  return 0;
}

}  // namespace tollan
