/*
 * Converts the SDK's video, audio and LAN settings records to and from XML attributes. Each record
 * has a table that ties an attribute name to a member's offset and kind; parsing and writing walk
 * the same table, so one row serves both directions. Parsing finds the element by name and
 * overwrites only the members whose attributes are present, which lets a caller fill the record
 * with defaults first. Writing builds a TinyXML tree from the whole table and prints it.
 */
#include "outside/netsdk/xml_records.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/xml_text.h"

namespace netsdk {
namespace {

// Each kind fixes how many bytes are copied to or from the record. kTime is three consecutive
// int32 values: hour, minute, second.
enum class Kind { kI32, kU32, kI16, kU8, kU16, kTime, kText };

// The kind must match the member's real type: nothing checks it, and a wider kind would overwrite
// the neighbouring member. Only kText uses size; the other kinds imply their width.
struct Field {
  const char* name;
  size_t offset;
  Kind kind;
  size_t size = 0;  // kText capacity
};

#define VC(f) offsetof(ZQ_NETSDK_VIDEO_CAPTURE, f)
// The names are matched exactly, including case, so their spelling is part of the format. Row
// order is also the order in which the attributes are written.
const Field kVideoFields[] = {
    {"Brightness", VC(nBrightness), Kind::kI32},
    {"Contrast", VC(nContrast), Kind::kI32},
    {"Saturation", VC(nSaturation), Kind::kI32},
    {"Sharpness", VC(nSharpness), Kind::kI32},
    {"BackLight", VC(nBackLight), Kind::kI32},
    {"TVSystem", VC(byTVSystem), Kind::kU8},
    {"HFlip", VC(nHFlip), Kind::kI32},
    {"VFlip", VC(nVFlip), Kind::kI32},
    {"rotate", VC(nRotate), Kind::kI32},
    {"bManualGain", VC(nManualGain), Kind::kI32},
    {"gainValue", VC(nGain), Kind::kI32},
    {"HLC", VC(nHLC), Kind::kI32},
    {"shutter_mode", VC(sShutterMode), Kind::kI16},
    {"shutter_mode_night", VC(sShutterModeNight), Kind::kI16},
    {"shutter_speed_day", VC(sShutterSpeedDay), Kind::kI16},
    {"shutter_speed_night", VC(sShutterSpeedNight), Kind::kI16},
    {"IrcutMode", VC(nIrcutMode), Kind::kI32},
    {"IrcutSensitivity", VC(byIrcutSensitivity), Kind::kU8},
    {"IrcutOpenLedDelay", VC(byIrcutOpenLedDelay), Kind::kU8},
    {"led_brightness_mode", VC(byLedBrightnessMode), Kind::kU8},
    {"led_brightness_value", VC(byLedBrightnessValue), Kind::kU8},
    {"IrcutNightStartTime", VC(nNightStart), Kind::kTime},
    {"IrcutNightEndTime", VC(nNightEnd), Kind::kTime},
    {"IrcutKeepColor", VC(nIrcutKeepColor), Kind::kI32},
    {"WDRMode", VC(nWDRMode), Kind::kI32},
    {"WDRValue", VC(nWDRValue), Kind::kI32},
    {"DfrogFlag", VC(nDefogFlag), Kind::kI32},
    {"DfrogValue", VC(nDefogValue), Kind::kI32},
    {"WDRStartTime", VC(nWDRStart), Kind::kTime},
    {"WDREndTime", VC(nWDREnd), Kind::kTime},
    {"WB_RGB", VC(dwWhiteBalance), Kind::kU32},
    {"TNF", VC(nTNF), Kind::kI32},
    {"SNF", VC(nSNF), Kind::kI32},
    {"isp_mode_color", VC(nIspModeColor), Kind::kI32},
    {"isp_mode_night", VC(nIspModeNight), Kind::kI32},
    {"led_mode", VC(nLedMode), Kind::kI32},
    {"ispadvmode", VC(nIspAdvMode), Kind::kI32},
    {"videoEncodeMode", VC(nVideoEncodeMode), Kind::kI32},
    {"ForceAntiFlicker", VC(byForceAntiFlicker), Kind::kU8},
    {"XCrop", VC(wXCrop), Kind::kU16},
    {"YCrop", VC(wYCrop), Kind::kU16},
};
#undef VC

#define AC(f) offsetof(ZQ_NETSDK_AUDIO_CAPTURE, f)
const Field kAudioFields[] = {
    {"Volume", AC(sVolume), Kind::kI16},         {"VolumePlay", AC(sVolumePlay), Kind::kI16},
    {"amplify", AC(nAmplify), Kind::kI32},       {"ra_answer", AC(nAnswerByKey), Kind::kI32},
    {"InputType", AC(nInputType), Kind::kI32},   {"SampleRate", AC(nSampleRate), Kind::kI32},
    {"BitWidth", AC(nBitWidth), Kind::kI32},
};
#undef AC

// Expands to three initialisers (offset, kind and capacity), so it suits text members only; the
// two 16-bit rows spell theirs out.
#define LC(f) offsetof(ZQ_NETSDK_LAN_CONFIG, f), Kind::kText, sizeof(ZQ_NETSDK_LAN_CONFIG::f)
const Field kLanFields[] = {
    {"MacAddress", LC(MacAddress)},
    {"DHCP", offsetof(ZQ_NETSDK_LAN_CONFIG, DHCP), Kind::kI16},
    {"ALLNET", offsetof(ZQ_NETSDK_LAN_CONFIG, ALLNET), Kind::kI16},
    {"IPAddress", LC(IPAddress)},
    {"Netmask", LC(Netmask)},
    {"Gateway", LC(Gateway)},
    {"DNS1", LC(DNS1)},
    {"DNS2", LC(DNS2)},
};
#undef LC

// Copying bytes avoids casting the record pointer to T, which would raise alignment and aliasing
// questions. Callers name T explicitly because its size decides how many bytes are written.
template <typename T>
void Store(void* rec, size_t offset, T v) {
  std::memcpy(static_cast<char*>(rec) + offset, &v, sizeof v);
}
template <typename T>
T Load(const void* rec, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const char*>(rec) + offset, sizeof v);
  return v;
}

// Numbers are read as decimal, and text without leading digits stores 0. The integer kinds always
// store something, while a time that does not parse leaves the member as it was.
void ReadField(const Field& f, const char* value, void* rec) {
  switch (f.kind) {
    case Kind::kI32:
      Store<int32_t>(rec, f.offset, static_cast<int32_t>(std::strtol(value, nullptr, 10)));
      break;
    case Kind::kU32:
      Store<uint32_t>(rec, f.offset, static_cast<uint32_t>(std::strtoul(value, nullptr, 10)));
      break;
    case Kind::kI16:
      Store<int16_t>(rec, f.offset, static_cast<int16_t>(std::strtol(value, nullptr, 10)));
      break;
    case Kind::kU16:
      Store<uint16_t>(rec, f.offset, static_cast<uint16_t>(std::strtoul(value, nullptr, 10)));
      break;
    case Kind::kU8:
      Store<uint8_t>(rec, f.offset, static_cast<uint8_t>(std::strtoul(value, nullptr, 10)));
      break;
    case Kind::kTime: {
      int h = 0, m = 0, s = 0;
      // One number is enough, and missing parts stay 0: "18" gives 18:00:00 and "7:30" gives
      // 7:30:00. With %d a leading zero does not mean octal, so "08" reads as 8.
      if (std::sscanf(value, "%d:%d:%d", &h, &m, &s) >= 1) {
        int32_t t[3] = {h, m, s};
        std::memcpy(static_cast<char*>(rec) + f.offset, t, sizeof t);
      }
      break;
    }
    case Kind::kText: {
      char* dst = static_cast<char*>(rec) + f.offset;
      // Clearing the whole member removes the old text and leaves the last byte as terminator,
      // since at most size - 1 characters are copied. A longer value is cut.
      std::memset(dst, 0, f.size);
      std::strncpy(dst, value, f.size - 1);
      break;
    }
  }
}

std::string WriteField(const Field& f, const void* rec) {
  char buf[64];
  switch (f.kind) {
    case Kind::kI32:
      return std::to_string(Load<int32_t>(rec, f.offset));
    case Kind::kU32:
      return std::to_string(Load<uint32_t>(rec, f.offset));
    case Kind::kI16:
      return std::to_string(Load<int16_t>(rec, f.offset));
    case Kind::kU16:
      return std::to_string(Load<uint16_t>(rec, f.offset));
    case Kind::kU8:
      return std::to_string(Load<uint8_t>(rec, f.offset));
    case Kind::kTime: {
      int32_t t[3];
      std::memcpy(t, static_cast<const char*>(rec) + f.offset, sizeof t);
      // Zero-padded to the form ReadField accepts: {7, 0, 0} becomes "07:00:00" and reads back as
      // the same three numbers.
      std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t[0], t[1], t[2]);
      return buf;
    }
    case Kind::kText: {
      const char* src = static_cast<const char*>(rec) + f.offset;
      // The length is bounded by the capacity, so a member filled to its last byte without a
      // terminator is not read past its end.
      return std::string(src, strnlen(src, f.size));
    }
  }
  return {};
}

// Searches depth first in document order: each element is tested before its descendants, and the
// first match wins. The starting node itself is not tested. This is why a record is found whether
// its element is the root or nested in a wrapper.
const TiXmlElement* FindElement(const TiXmlNode* node, const char* name) {
  for (const TiXmlElement* e = node->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (std::strcmp(e->Value(), name) == 0) return e;
    if (const TiXmlElement* inner = FindElement(e, name)) return inner;
  }
  return nullptr;
}

// Returns false with the record untouched when the XML has an error or the element is absent. True
// means the element was found, even if none of its attributes are in the table.
template <size_t N>
bool ParseRecord(const std::string& xml, const char* element, const Field (&fields)[N], void* rec) {
  TiXmlDocument doc;
  zq::ParseXmlText(&doc, xml, TIXML_ENCODING_LEGACY);
  if (doc.Error()) return false;
  const TiXmlElement* e = FindElement(&doc, element);
  if (!e) return false;
  for (const Field& f : fields) {
    if (const char* v = e->Attribute(f.name)) ReadField(f, v, rec);
  }
  return true;
}

// The caller owns the returned element until LinkEndChild passes it to a parent, which then frees
// it. Every row is written, including members that are zero.
template <size_t N>
TiXmlElement* MakeElement(const char* element, const Field (&fields)[N], const void* rec) {
  auto* e = new TiXmlElement(element);
  for (const Field& f : fields) e->SetAttribute(f.name, WriteField(f, rec).c_str());
  return e;
}

std::string Print(const TiXmlDocument& doc) {
  TiXmlPrinter printer;
  printer.SetIndent("\t");
  printer.SetLineBreak("\n");
  doc.Accept(&printer);
  return printer.Str();
}

}  // namespace

// Video and audio share the element name "Capture", so the caller must choose the parser; a
// document of the other sort would still return true while matching no attributes.
bool ParseVideoCapture(const std::string& xml, ZQ_NETSDK_VIDEO_CAPTURE* rec) {
  return rec && ParseRecord(xml, "Capture", kVideoFields, rec);
}
bool ParseAudioCapture(const std::string& xml, ZQ_NETSDK_AUDIO_CAPTURE* rec) {
  return rec && ParseRecord(xml, "Capture", kAudioFields, rec);
}
bool ParseLanConfig(const std::string& xml, ZQ_NETSDK_LAN_CONFIG* rec) {
  return rec && ParseRecord(xml, "LANConfig", kLanFields, rec);
}

// The video element sits inside a "Video" root, while audio and LAN elements are roots themselves.
// Printing copies the text out before doc frees the tree.
std::string VideoCaptureToXml(const ZQ_NETSDK_VIDEO_CAPTURE& rec) {
  TiXmlDocument doc;
  auto* video = new TiXmlElement("Video");
  video->LinkEndChild(MakeElement("Capture", kVideoFields, &rec));
  doc.LinkEndChild(video);
  return Print(doc);
}

std::string AudioCaptureToXml(const ZQ_NETSDK_AUDIO_CAPTURE& rec) {
  TiXmlDocument doc;
  doc.LinkEndChild(MakeElement("Capture", kAudioFields, &rec));
  return Print(doc);
}

std::string LanConfigToXml(const ZQ_NETSDK_LAN_CONFIG& rec) {
  TiXmlDocument doc;
  doc.LinkEndChild(MakeElement("LANConfig", kLanFields, &rec));
  return Print(doc);
}

// Members not set here are zero from the initialiser. Only the hours of the night times are set,
// so they print as 18:00:00 and 07:00:00. The white balance is written in decimal, 0x808080 as
// 8421504.
ZQ_NETSDK_VIDEO_CAPTURE DefaultVideoCapture() {
  ZQ_NETSDK_VIDEO_CAPTURE r{};
  r.nBrightness = r.nContrast = r.nSaturation = r.nSharpness = 128;
  r.byTVSystem = 1;
  r.dwWhiteBalance = 0x808080;
  r.nTNF = r.nSNF = 128;
  r.nWDRValue = 128;
  r.nDefogValue = 128;
  r.sShutterSpeedDay = r.sShutterSpeedNight = 25;
  r.nManualGain = 1;
  r.byIrcutSensitivity = 50;
  r.byLedBrightnessValue = 10;
  r.nNightStart[0] = 18;
  r.nNightEnd[0] = 7;
  return r;
}

// The amplify, answer and input type members stay zero from the initialiser.
ZQ_NETSDK_AUDIO_CAPTURE DefaultAudioCapture() {
  ZQ_NETSDK_AUDIO_CAPTURE r{};
  r.nSampleRate = 8000;
  r.nBitWidth = 16;
  r.sVolume = 50;
  r.sVolumePlay = 100;
  return r;
}

}  // namespace netsdk
